// Read-modify-write of the index under git's own lock file.
//
// libgit2 reads the index without a lock and takes "index.lock" only to write
// it, so a git (or another window) that updates the index between our read and
// our write loses its update while both report success. Here the lock comes
// first: the index is read only while we hold it, and the new index replaces
// the old one when the lock is committed, exactly as git does its own updates.
#pragma once

#include <git2.h>

#include <functional>

#include "core/base/error.hpp"

namespace tw {

// The text of a refused lock: libgit2's own words, class and code.
CoreError index_locked_error();

// Takes "<git dir>/index.lock", waiting a short while for another program that
// holds it, then runs `update` with the repository's index freshly read from
// disk. Inside `update` the repository's index is that locked copy: libgit2's
// own writes (an explicit `git_index_write`, or those inside a checkout or a
// reset) land in the lock file, which replaces the index when `update`
// succeeds. When `update` fails, or the lock cannot be had, the index file is
// left exactly as it was; a lock still held by someone else after the wait
// answers `index_locked_error()`.
Status with_locked_index(git_repository* repo, const std::function<Status(git_index*)>& update);

}  // namespace tw
