// Commits read from the object database: the parsing of a commit's header in
// the plain shape libgit2 reads the same way, the reader that takes the
// objects straight from their stores, and the source the history walks read
// commits and trees from.
#pragma once

#include <git2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/pack_objects.hpp"
#include "core/base/git2.hpp"

namespace tw {

// The parents and committer time (and, when `tree` is given, the tree) of a
// raw commit whose header has the plain shape; false sends the commit to
// libgit2's parser.
bool parse_plain_commit(const char* data, size_t size, std::vector<git_oid>& parents, int64_t& time,
                        git_oid* tree = nullptr);

// Commits read from the object database: the plain ones straight from the
// object stores (and, when asked, from the packs this process reads itself),
// the others through libgit2's parser.
class CommitReader {
public:
    explicit CommitReader(git_repository* repo, bool pack_files = false);
    ~CommitReader();
    CommitReader(CommitReader&&) noexcept;
    CommitReader& operator=(CommitReader&&) noexcept;

    enum class Outcome { Commit, NotCommit, Failed };

    // Whether `id` reads as a commit, its object's bytes read as a graph page
    // reads them: an index listing the id is not enough (a multi-pack index
    // can list an object whose pack libgit2 then refuses to open).
    bool readable(const git_oid& id);

    // Parents and committer time of `id`. NotCommit: the object is of another
    // type; Failed: libgit2 could not look it up as a commit. The plain case
    // reads the object straight from its store, skipping the object cache (the
    // graph keeps what it needs itself).
    // `raw`, when given, also sees the bytes of a plain commit.
    Outcome read(const git_oid& id, std::vector<git_oid>& parents, int64_t& time,
                 const std::function<void(std::string_view)>* raw_sink = nullptr);

    // The bytes of object `id` straight from its store; false when no store
    // holds it as an object of type `want`.
    bool read_raw(const git_oid& id, std::string& out, git_object_t want = GIT_OBJECT_COMMIT);

    bool packed(const git_oid& id);

    // The object's type and bytes (valid until the next read) from the packs
    // this reader maps, else from the first store that holds it; false when
    // none does.
    bool view(const git_oid& id, git_object_t& type, std::string_view& out);

private:
    git_repository* repo_;
    OdbPtr odb_;
    std::vector<git_odb_backend*> backends_;
    std::unique_ptr<PackObjects> packs_;
    std::string bytes_;
    std::vector<git_oid> scratch_;
};

// What a walk needs of a commit: its tree, its parents in order and its
// committer time.
struct CommitHeader {
    git_oid tree;
    std::vector<git_oid> parents;
    int64_t time = 0;
};

// Commits' (and trees') bytes read straight from the repository's object
// stores, past libgit2's caches and its hashing of every object read: a pass
// over a whole history would only fill those, and git does not hash what it
// reads either. With `pack_files`, objects in pack files are read by this
// process's own reader (pack_objects.hpp), far cheaper per object; it
// maps the pack indexes a second time next to libgit2's mapping, which pays
// off only where nearly all reads go through it.
class RawCommitSource {
public:
    explicit RawCommitSource(git_repository* repo, bool pack_files = false);
    ~RawCommitSource();
    // False when no store holds `id` as a commit.
    bool read(const git_oid& id, std::string& out);
    // False when no store holds `id` as a tree; `out` is valid until the
    // next read.
    bool read_tree(const git_oid& id, std::string_view& out);
    // The header of a commit in the plain form libgit2 reads the same way;
    // false for any other (libgit2 reads those).
    bool read_header(const git_oid& id, CommitHeader& out);
    // Whether one of the pack files this source reads itself holds `id`;
    // false without `pack_files`.
    bool packed(const git_oid& id);

private:
    struct Reader;
    std::unique_ptr<Reader> reader_;
};

}  // namespace tw
