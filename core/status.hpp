// The working-tree status list: for every path that differs between HEAD, the
// index and the working directory, its index-side and work-tree-side change.
#pragma once

#include <git2.h>

#include <vector>

#include "core/error.hpp"
#include "core/records.hpp"

namespace tw {

// Reads the status of `repo`, sorted by path bytes. Re-reads the index from
// disk first and never writes it. Fails (with libgit2's text) in a bare
// repository.
Result<std::vector<StatusEntry>> list_status(git_repository* repo);

}  // namespace tw
