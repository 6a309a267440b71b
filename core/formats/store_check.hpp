// The check every repository command passes before libgit2 reads the
// repository's files: the files libgit2 opens as they stand, and trusts, are
// refused here with a clear text where they would hang the process, crash it
// or cost it gigabytes, or where libgit2 would pass them over without a word.
//
// - The index file, the alternates file, the multi-pack index and each pack
//   index must be regular files: libgit2 opens them blocking, so a named pipe
//   in their place holds the command forever.
// - The index file's entry count must fit its size: libgit2 makes room for
//   the count before it reads an entry.
// - Each pack index must hold together as libgit2 and git read it, its pack
//   must go with it, and every offset it gives must lie inside the pack's
//   entries: libgit2 reads from an offset beyond the pack's end and crashes.
//
// This runs whether or not the own readers are on (routes.hpp): it guards
// libgit2 itself. It costs a few stats per command; a pack is checked in full
// (one pass over its offsets) only when met for the first time, or again once
// its files change.
#pragma once

#include <string>

#include "core/base/error.hpp"

namespace tw {

// Checks the files of the repository whose git directory is `git_dir` and
// whose common directory (the one holding "objects/") is `common_dir`, both
// ending in "/". The object folders its alternates name are checked alike.
Status check_repository_files(const std::string& git_dir, const std::string& common_dir);

}  // namespace tw
