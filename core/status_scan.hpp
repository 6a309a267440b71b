// A quick look at the work tree beside the index file, done without libgit2 so
// that it can run while libgit2 parses the same index: it names the paths whose
// status only a full comparison can tell, and vouches for every other tracked
// file being unchanged.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

struct StatusCandidates {
    // The trailing checksum of the index file that was read: the candidates
    // hold for the index with this checksum only.
    std::array<unsigned char, 20> index_checksum{};
    // Repository-relative paths, sorted by bytes, no duplicates. A folder
    // stands for everything below it.
    std::vector<std::string> paths;
    // Some path is a folder or a submodule whose name libgit2 would read as a
    // pattern rather than literally when it matches folder entries against
    // a path list (see `literal_pathspec`); such a list must not restrict a
    // status.
    bool has_pattern_name = false;
};

// Reads the index file at `index_path` and compares each tracked file's
// recorded file-system data with the work tree under `workdir` (ending in
// "/"), using up to `threads` threads. A tracked file is left out only when
// it is an ordinary stage-0 file or symbolic link without special flags whose
// type, size, times, inode, owner and group are exactly as recorded, and
// whose recorded time is older than the index file (an entry written in the
// same second as the index could hide a later change). Everything else in
// the work tree or the index is named: changed and missing files, conflicts,
// submodules, flagged entries, and every name that is not tracked (untracked
// and ignored files and folders alike; the full comparison sorts them out).
// Nothing when the index file cannot be read or uses a form this reader does
// not take (split or sparse index, unsorted entries, unknown version).
std::optional<StatusCandidates> find_status_candidates(const std::string& workdir, const std::string& index_path,
                                                       unsigned threads);

// Whether libgit2 matches `path` literally when it checks a folder or
// submodule entry against a path list given with pathspec matching turned off
// (it still parses the list as patterns for those: a leading "!" or "#",
// wildcards, backslashes and blanks change what a name matches).
bool literal_pathspec(std::string_view path);

}  // namespace tw
