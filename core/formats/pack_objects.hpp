// Objects read straight from the repository's pack files, delta chains
// resolved here. libgit2 reads the same bytes through a lock, a fresh inflate
// state and a fresh buffer per object, and keeps only the bases of a chain;
// for a walk that reads a commit and a few trees per step that is most of its
// time. Only what this reader is sure of is answered: an object kept loose or
// in another store, a pack added after it opened, an index it does not know,
// or bytes that do not hold together answer false, and the caller asks
// libgit2, which reads and reports them as it always did. Like libgit2's own
// object store backends, it does not hash what it reads.
#pragma once

#include <git2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class PackObjects {
public:
    // The packs of the repository's object store as they are now.
    explicit PackObjects(git_repository* repo);
    ~PackObjects();
    PackObjects(PackObjects&&) noexcept;
    PackObjects& operator=(PackObjects&&) noexcept;

    // The type and bytes of object `id`, the bytes valid until the next
    // read; false when it is not read here.
    bool read(const git_oid& id, git_object_t& type, std::string_view& out);
    // Whether one of the packs lists `id`, without reading it.
    bool contains(const git_oid& id) const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace tw
