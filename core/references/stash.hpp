// Stash operations: saving (everything through libgit2 or, with untracked
// files, `git stash push -u`; chosen paths through `git stash push`),
// applying, popping and dropping entries, and what one entry holds (its
// changed files and one file's diff, against the HEAD it was made on).
// Entries are named by their position in the stash list (core/references/stash_list.hpp);
// the repository holds all stash state.
#pragma once

#include <git2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/git_args.hpp"
#include "core/base/records.hpp"

namespace tw {

struct StashSaveOptions {
    std::optional<std::string> message;  // none: "WIP" through libgit2, no "-m" through git
    bool include_untracked = true;
    bool keep_index = false;
};

// Saves every change with the repository's default signature: through
// libgit2, or through `git stash push -u` when untracked files are included
// (libgit2 would delete ignored files inside untracked folders). An empty
// message is kept as it is on the libgit2 road (git gives its own "WIP on"
// message then); a NUL in it is refused before anything is saved.
Status stash_save_all(git_repository* repo, const StashSaveOptions& options);

// The git arguments of a save of chosen paths: stash push [-m msg] [-u]
// [--keep-index] -- paths...
Result<GitArgList> stash_push_args(const StashSaveOptions& options, const std::vector<std::string>& paths);

// Saves the changes of the given paths with `git stash push`, the paths taken
// literally (no glob or pathspec magic). Each path must be repository-relative
// and stay inside the working tree.
Status stash_push_paths(git_repository* repo, const StashSaveOptions& options, const std::vector<std::string>& paths);

// Applies entry `index` with libgit2's default apply options (the index state
// of the entry is not restored). Conflicting changes of the entry against the
// current HEAD are written as conflicts and count as success. When the apply
// fails after libgit2 restored untracked files of the entry, the answer names
// those files.
Status stash_apply_entry(git_repository* repo, uint32_t index);

// Applies entry `index` and drops it when the apply left no conflicts. When it
// did, the entry is kept (it is the only clean copy of the saved changes) and
// the answer says so.
Status stash_pop_entry(git_repository* repo, uint32_t index);

Status stash_drop_entry(git_repository* repo, uint32_t index);

// The files entry `index` changes, against the first parent of its stash
// commit (the HEAD it was made on), staged and unstaged changes together.
Result<std::vector<ChangedFile>> stash_changed_files(git_repository* repo, uint32_t index);

// The diff of one file of entry `index`; FileNotChanged when the entry does
// not change it.
Result<FileDiff> stash_entry_file_diff(git_repository* repo, uint32_t index, std::string_view file,
                                       bool ignore_whitespace);

}  // namespace tw
