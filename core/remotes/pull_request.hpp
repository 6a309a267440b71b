// Bringing a pull request's (GitHub) or merge request's (GitLab) head commit
// into the repository through git's own transport and credentials: the head
// fetched into "refs/pr/<number>", and a local branch made from it and
// checked out. No hosting API is asked.
#pragma once

#include <git2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/git_runner.hpp"
#include "core/remotes/remote.hpp"

namespace tw::pull_request {

// The repository's remotes with their URLs as the configuration writes them,
// before url.<base>.insteadOf rewrites them: the hosting project is the one
// the user named, whatever route git's transport is sent along.
Result<std::vector<RemoteInfo>> hosting_remotes(git_repository* repo);

// The reference a hosting service publishes for a request's head:
// "refs/merge-requests/<n>/head" on GitLab hosts, "refs/pull/<n>/head" elsewhere.
std::string head_ref(uint64_t number, bool gitlab);
// Where the head is kept locally: "refs/pr/<n>".
std::string local_head_ref(uint64_t number);

// The fetch of a request's head, prepared with the repository at hand so
// that it runs without it: git waits on the network, and the repository's
// other commands must not wait with it.
struct HeadFetch {
    uint64_t number = 0;
    std::string remote;
    // The reference fetched from the remote and the local one it goes into.
    std::string source_ref;
    std::string local_ref;
    GitInvocation run;
};

// Prepares the fetch of the request's head from the preferred remote
// ("origin", else the first by name) into refs/pr/<number>, moving it
// whatever it pointed at (the head may have been force-pushed).
// `gitlab_hosts` are the lower-case hosts whose remotes publish merge-request
// references (the public GitLab host and every self-hosted GitLab instance).
Result<HeadFetch> prepare_head_fetch(git_repository* repo, uint64_t number,
                                     const std::vector<std::string>& gitlab_hosts);

// Runs a prepared head fetch (no repository handle is needed) and answers
// git's own lines ("From ...", " * [new ref] ... -> refs/pr/42"). The run is
// bounded (a silent host ends it); a `background` one, which the user did
// not start, never asks for credentials.
Result<std::string> fetch_head(const HeadFetch& fetch, bool background);

// Refuses a branch name git would read as an option or not take as a branch.
Status check_branch_name(std::string_view name);

// The head fetch of a checkout into `branch`, after the name was checked.
Result<HeadFetch> prepare_checkout(git_repository* repo, uint64_t number, std::string_view branch,
                                   const std::vector<std::string>& gitlab_hosts);

// After the head was fetched (`fetched` is git's answer), points the local
// branch `branch` at it and checks the branch out. A new branch is created;
// an existing one moves only when the head contains it (a fast-forward) and
// it is not checked out anywhere; a branch holding commits the head lacks is
// never moved. Answers a line naming the reference fetched, then git's fetch
// and checkout lines.
Result<std::string> checkout_fetched(git_repository* repo, const HeadFetch& fetch, std::string_view fetched,
                                     std::string_view branch);

}  // namespace tw::pull_request
