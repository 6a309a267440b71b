// File diffs and changed-file lists, computed in-process with libgit2: the
// working tree's staged and unstaged sides, one commit against its first
// parent, and two commits against each other.
#pragma once

#include <git2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/git2.hpp"
#include "core/base/records.hpp"

namespace tw {

// Checks a file path sent by the page and returns its normal form: relative to
// the repository root, "/"-separated, with empty and "." components dropped.
// Refuses an empty path, a NUL byte, an absolute path and any ".." component.
// A backslash is an ordinary file-name character and is kept.
Result<std::string> repo_file_path(std::string_view file);

// Diff options owning their one pathspec entry (the options point into the
// object, so a move re-points them).
class DiffOptions {
public:
    DiffOptions(std::optional<std::string_view> path, bool ignore_whitespace);
    DiffOptions(DiffOptions&& other) noexcept;
    DiffOptions& operator=(DiffOptions&&) = delete;
    DiffOptions(const DiffOptions&) = delete;
    DiffOptions& operator=(const DiffOptions&) = delete;

    git_diff_options* get() { return &opts_; }
    const git_diff_options* get() const { return &opts_; }

private:
    void point_at_path();
    git_diff_options opts_;
    std::string path_;
    char* path_ptr_ = nullptr;
};

// libgit2's initial options (3 context lines), limited to exactly `path` when
// given (matched literally, never as a glob), with the three ignore-whitespace
// flags when asked for.
DiffOptions build_diff_options(std::optional<std::string_view> path, bool ignore_whitespace);

// The path a delta is shown under: its new side's, else its old side's.
std::string delta_display_path(const git_diff_delta& delta);

// Both sides of a small patch read as LFS pointers; more than 8 lines on a side
// gives no pointer on either. Never fails.
struct LfsSides {
    std::optional<LfsPointer> old_side;
    std::optional<LfsPointer> new_side;
};
LfsSides lfs_pointers_of_patch(git_patch* patch);

// The working-tree diff limited to `path` (already checked by repo_file_path):
// HEAD (none on an unborn branch) to index when `staged`, else index to working
// tree with untracked files. Re-reads the index from disk first; no rename
// detection.
Result<DiffPtr> workdir_diff(git_repository* repo, const std::string& path, bool staged, bool ignore_whitespace);

// The index of the delta for `path` (new side first, then old side), or
// FileNotChanged when there is none or its status is not a change.
Result<size_t> find_file_delta(git_diff* diff, const std::string& path);

// A commit's tree against its first parent's (a root commit against no tree),
// followed by rename detection with libgit2's defaults.
Result<DiffPtr> diff_commit_to_parent(git_repository* repo, git_commit* commit, const git_diff_options* opts);

// The FileDiff of `file` out of `diff`.
Result<FileDiff> diff_to_file_diff(git_diff* diff, std::string_view file);

Result<FileDiff> diff_workdir_file(git_repository* repo, std::string_view file, bool staged, bool ignore_whitespace);
Result<FileDiff> commit_file_diff(git_repository* repo, const git_oid& commit, std::string_view file,
                                  bool ignore_whitespace);
Result<FileDiff> compare_file_diff(git_repository* repo, const git_oid& from, const git_oid& to,
                                   std::string_view file, bool ignore_whitespace);

// One ChangedFile per changed delta of `diff`, in the diff's order.
Result<std::vector<ChangedFile>> diff_changed_files(git_diff* diff);
Result<std::vector<ChangedFile>> commit_changed_files(git_repository* repo, const git_oid& commit);
Result<std::vector<ChangedFile>> compare_changed_files(git_repository* repo, const git_oid& from, const git_oid& to);

}  // namespace tw
