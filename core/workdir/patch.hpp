// Patches: the changes of a commit, of a comparison of two commits or of the
// working tree written out as patch text, and a patch text checked against or
// applied to the working tree. git does the work; the page reads and writes
// the files, so these functions never open one.
//
// An exported patch is git's output byte for byte: `git apply` refuses a patch
// whose final newline was trimmed away, a warning git prints while it writes
// the patch is not part of it, and the lines of a file in an encoding other
// than UTF-8 (Latin-1, say) must reach the patch file, and come back to git,
// as they are: patches cross to the page and back as Bytes. A comparison or
// working-tree patch carries binary changes in git's binary form (as
// format-patch does by default), so that every export applies again.
#pragma once

#include <git2.h>

#include <string>

#include "core/base/bytes.hpp"
#include "core/base/error.hpp"

namespace tw {

// `git format-patch -1 --stdout` of one commit. An id starting with "-" is
// refused before git runs.
Result<Bytes> format_commit_patch(git_repository* repo, const std::string& commit_id);
// `git diff --binary from..to`; either id starting with "-" is refused.
Result<Bytes> format_comparison_patch(git_repository* repo, const std::string& from_id, const std::string& to_id);
// The staged changes (`git diff --cached`), or every change of tracked files
// against HEAD (against the index while HEAD names no commit yet). Empty when
// there is nothing to export.
Result<Bytes> format_workdir_patch(git_repository* repo, bool staged_only);

// Whether `patch` applies cleanly to the working tree: success, or git's
// reason why not. Changes nothing.
Status check_patch(git_repository* repo, const Bytes& patch);
// Applies `patch` to the working tree (three-way: falling back to a merge with
// the blobs the patch names, leaving conflicts to resolve); answers git's
// output. NoWorkdir for a bare repository, before git runs.
Result<std::string> apply_patch(git_repository* repo, const Bytes& patch, bool three_way);

}  // namespace tw
