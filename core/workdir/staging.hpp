// Whole-file staging, unstaging and discarding, in-process through libgit2.
// Every path names exactly one file: it is matched literally, never as a
// pattern, so a file called "[ab].txt" or "*.c" never drags its namesakes
// along.
#pragma once

#include <git2.h>

#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/base/git2.hpp"

namespace tw {

// The repository's index, re-read from disk with force so that changes made
// by git or other programs are seen and unsaved in-memory changes dropped.
Result<IndexPtr> open_fresh_index(git_repository* repo);

// Checks a file path from the page and returns it as the index names it.
// Refuses (with a library error made from the text alone) an empty path, a NUL
// byte, an absolute path, a first component "." or "..", any ".." component,
// and any path inside a ".git" folder. A backslash is an ordinary file-name
// character and is kept.
Result<std::string> check_index_path(std::string_view file);

// Refuses `rel` when one of its parent folders inside `workdir` is a symbolic
// link: following it would act on a file outside the working tree.
Status check_no_symlinked_parent(std::string_view workdir, std::string_view rel, std::string_view file);

// Stages the working file's content, or its deletion when it is gone (the link
// itself counts: a dangling link is staged as a link).
Status stage_path(git_repository* repo, std::string_view file);

// Gives the path's index entry HEAD's version again; a path HEAD lacks (or an
// unborn HEAD) leaves the index. The working file is not touched.
Status unstage_path(git_repository* repo, std::string_view file);

// Stages every work-tree change and every conflicted path of the status list.
Status stage_all_changes(git_repository* repo);

// The whole index becomes HEAD's tree (emptied on an unborn branch).
Status unstage_all_changes(git_repository* repo);

// Throws away the path's unstaged change: an untracked file (or link) is
// deleted, a tracked one gets its index version back.
Status discard_path(git_repository* repo, std::string_view file);

// Deletes every untracked file of the status list, then checks out the whole
// index. Staged changes survive; folders are never deleted.
Status discard_all_changes(git_repository* repo);

}  // namespace tw
