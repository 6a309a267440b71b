// The branching model kept in git configuration: its six names (production
// and development branch, feature, release and hotfix prefixes, version tag
// prefix), setting it up, and starting and finishing its short-lived
// branches. The names are read and written in-process through libgit2; every
// change a start or finish makes to branches, tags, HEAD and the working tree
// is made by the git program in the working directory, with plain git
// commands (merge --no-ff, tag -a, branch -d), so hooks, merge drivers and
// the user's identity are git's own.
#pragma once

#include <git2.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/references/gitflow_types.hpp"

namespace tw {

// The six names from the repository's merged configuration (any level
// counts), each unset or unreadable one replaced by its default: "main" when
// a local branch main exists, else "master"; "develop"; "feature/";
// "release/"; "hotfix/"; "v". An empty value is a value. `initialized` says
// whether either branch key is set or the development branch exists locally.
// Writes nothing.
Result<GitFlowConfig> read_gitflow_config(git_repository* repo);

// Writes the six names (not `initialized`) to the repository's local
// configuration, then makes sure the development branch exists: an existing
// one is left as it is, a missing one is created at the production branch's
// commit (HEAD, index and working tree untouched). Keys written before a
// failure stay written.
Status init_gitflow(git_repository* repo, const GitFlowConfig& config);

// "Production branch '<master>' not found to branch '<develop>' from".
CoreError production_branch_missing_error(const GitFlowConfig& config);

// Creates the branch of `kind` ("feature", "release" or "hotfix") named by
// `name` (trimmed; a leading prefix of the kind is taken off) at its base and
// checks it out; answers the branch's full name. A missing development branch
// is set up first as init_gitflow does.
Result<std::string> start_gitflow_branch(git_repository* repo, std::string_view kind, std::string_view name);

// Merges the branch of `kind` named by `name` back with merge commits: a
// feature into the development branch; a release into the production branch,
// tagged, then into the development branch; a hotfix likewise, the second
// merge only when the development branch exists. Then deletes the branch
// unless `keep_branch` is true. The tag message is `tag_message` as given,
// or "Release <tag>" / "Hotfix <tag>". The first failing git step ends the
// finish with git's text; the steps before it stay done (a conflicted merge
// is left for the user to resolve).
Status finish_gitflow_branch(git_repository* repo, std::string_view kind, std::string_view name,
                             const std::optional<std::string>& tag_message, const std::optional<bool>& keep_branch);

}  // namespace tw
