// The packs of a repository's object store: the one place that finds them,
// opens them and keeps them open for the readers that take objects straight
// from the packs (pack_scan.hpp, pack_objects.hpp, the graph build's check
// that commits are still stored).
#pragma once

#include <git2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/formats/pack_file.hpp"

namespace tw {

// The object store folder of the repository ("<common dir>/objects/"), shared
// by linked worktrees; empty when libgit2 gives no common dir.
std::string objects_dir(git_repository* repo);

// The packs under an object store folder ("<...>/objects/"): each
// "pack/pack-*.idx" whose ".pack" is there too (libgit2 does not count an index
// whose pack is gone either), as its path without the extension.
std::vector<std::string> pack_paths(const std::string& objects_dir);

// The packs of one object store folder that the own readers can read: those
// libgit2 would open too (a pack with an index of version 2 that matches it).
// A list is fixed once made; a pack added later is in the next one.
class PackList {
public:
    // The packs of `objects_dir` as they are now (none for an empty folder
    // name). A pack opened for an earlier list whose two files are untouched
    // since (the same files, sizes and times) is shared with it rather than
    // mapped and checked again; any other is opened anew.
    static std::shared_ptr<const PackList> of(const std::string& objects_dir);
    // The same for the repository's object store.
    static std::shared_ptr<const PackList> of(git_repository* repo);

    const std::vector<std::shared_ptr<const PackFile>>& packs() const { return packs_; }
    // Objects of every kind in those packs.
    uint64_t object_count() const;

private:
    std::vector<std::shared_ptr<const PackFile>> packs_;
};

}  // namespace tw
