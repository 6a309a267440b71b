// The working-tree status list: for every path that differs between HEAD, the
// index and the working directory, its index-side and work-tree-side change.
#pragma once

#include <git2.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/records.hpp"

namespace tw {

// How `list_status` finds the work tree's changes.
enum class StatusRoute {
    // Narrowed for a large index whenever the quick look allows, else general.
    Automatic,
    // libgit2 compares the whole work tree with the index (split into pieces
    // for a large index).
    General,
    // libgit2 compares only the paths that a quick look at the work tree
    // (`find_status_candidates`) could not vouch for; fails when that look
    // cannot be used. Any index size: for comparing the routes.
    Narrowed,
};

// Reads the status of `repo`, sorted by path bytes. Re-reads the index from
// disk first and never writes it. Fails (with libgit2's text) in a bare
// repository. Every route gives the same list.
Result<std::vector<StatusEntry>> list_status(git_repository* repo, StatusRoute route = StatusRoute::Automatic);

// A file or folder of the working tree with the number of index entries below
// it (at least 1).
struct WorkTreePart {
    std::string path;
    size_t weight = 1;
};

// Splits the work-tree scan into at most `count` lists of paths that together
// cover the whole tree and share no file, each about as heavy: `inside(dir)`
// names the parts directly inside a folder ("" for the top), and a folder that
// alone weighs more than a share of `total` is opened into its own parts.
std::vector<std::vector<std::string>> split_work_tree(
    const std::function<std::vector<WorkTreePart>(const std::string&)>& inside, size_t total, size_t count);

}  // namespace tw
