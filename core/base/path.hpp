// The canonical text form of a repository path: the same text names a
// repository in commands, events, tabs and the recent list.
#pragma once

#include <string>
#include <string_view>

namespace tw {

// Collapses runs of "/" and removes trailing "/" (except for "/" itself).
// A pure text function: it neither resolves links nor touches the file system.
// A backslash is an ordinary file-name character here and is kept.
std::string normalize_repo_path(std::string_view path);

}  // namespace tw
