// Submodules of a repository: the list with each one's state (read
// in-process), and adding, updating and syncing them through git's own
// "submodule" commands, answering git's output text.
#pragma once

#include <git2.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/git_args.hpp"

namespace tw {

struct SubmoduleInfo {
    // libgit2's name; the path text when the name is not UTF-8.
    std::string name;
    // Relative to the working directory, "/"-separated.
    std::string path;
    // The configured URL without user-info; none when unset or not UTF-8.
    std::optional<std::string> url;
    // The commit the superproject's HEAD records.
    std::optional<std::string> head_id;
    // The commit checked out in the submodule (its HEAD).
    std::optional<std::string> workdir_id;
    // "uninitialized", "missing", "modified", "clean" or "dirty".
    std::string status;
};
void write_json(std::string& out, const SubmoduleInfo& s);

// Every submodule, sorted by the bytes of `path` (stable); the state of a
// submodule that cannot be opened or read is decided from what could be read,
// never reported as an error.
Result<std::vector<SubmoduleInfo>> collect_submodules(git_repository* repo);

// Runs "git submodule add -- url path". Refuses a blank URL or path ("submodule
// needs a URL and a path") and a URL that starts with "-" before anything else.
// Whether git may clone over the file transport (local paths, file:// URLs) is
// git's own protocol policy, left as the user configured it.
// The argument lists of the add and the update (see core/base/git_args.hpp).
Result<GitArgList> submodule_add_args(const std::string& url, const std::string& path);
Result<GitArgList> submodule_update_args(const std::optional<std::string>& path);

Result<std::string> run_submodule_add(git_repository* repo, const std::string& url, const std::string& path);

// Initialises and checks out all submodules recursively, or only the one at
// `path` (given even when empty). The path is matched literally, never as a
// pattern.
Result<std::string> run_submodule_update(git_repository* repo, const std::optional<std::string>& path);

// Copies the submodule URLs from .gitmodules into the configuration, recursively.
Result<std::string> run_submodule_sync(git_repository* repo);

}  // namespace tw
