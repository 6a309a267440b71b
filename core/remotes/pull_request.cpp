/*
 * Fetches a review request's head commit under a private reference and turns it into a checked-out
 * local branch, in three steps that the caller runs in order. The prepare step reads the remotes
 * and freezes the reference names and the git arguments in a HeadFetch. The fetch step works from
 * that record alone, and the last step reads the local reference the fetch wrote, so it must come
 * after a successful fetch. Branch changes go through libgit2, while the fetch and the checkout
 * are runs of git.
 */
#include "core/remotes/pull_request.hpp"

#include <algorithm>
#include <optional>

#include "core/base/git2.hpp"
#include "core/base/git_args.hpp"
#include "core/base/text.hpp"
#include "core/remotes/identity.hpp"
#include "core/remotes/remote.hpp"

namespace tw::pull_request {

// Starts from the listed remotes and overwrites the URL and the fields derived from it with what
// the configuration holds. The snapshot is needed because libgit2 hands out string pointers only
// from one, and they live as long as it does.
Result<std::vector<RemoteInfo>> hosting_remotes(git_repository* repo) {
    auto remotes = remote::list_remotes(repo);
    if (!remotes) return remotes;
    git_config* raw = nullptr;
    TW_GIT2_TRY(git_repository_config_snapshot(&raw, repo));
    ConfigPtr config(raw);
    for (RemoteInfo& info : *remotes) {
        const std::string key = "remote." + info.name + ".url";
        const char* written = nullptr;
        // A remote whose URL is absent or not UTF-8 keeps the values from the listing, and the
        // libgit2 error is cleared because the loop goes on.
        if (git_config_get_string(&written, config.get(), key.c_str()) < 0 || written == nullptr ||
            !is_valid_utf8(written)) {
            git_error_clear();
            continue;
        }
        info.url = written;
        RemoteEndpoint endpoint = identity::classify_remote_url(info.url);
        info.scheme = std::move(endpoint.scheme);
        info.host = std::move(endpoint.host);
        info.auth_username.reset();
        // Keeps only the part before the first colon, so "alice:pw" gives "alice"; without a
        // colon, find returns npos and the whole text stays.
        if (endpoint.user) info.auth_username = endpoint.user->substr(0, endpoint.user->find(':'));
    }
    return remotes;
}

std::string head_ref(uint64_t number, bool gitlab) {
    return (gitlab ? "refs/merge-requests/" : "refs/pull/") + std::to_string(number) + "/head";
}

std::string local_head_ref(uint64_t number) { return "refs/pr/" + std::to_string(number); }

Result<HeadFetch> prepare_head_fetch(git_repository* repo, uint64_t number,
                                     const std::vector<std::string>& gitlab_hosts) {
    auto remotes = hosting_remotes(repo);
    if (!remotes) return std::move(remotes).error();
    if (remotes->empty()) return CoreError::message("no remote configured in this repository");
    // Points into the list, so the list must outlive it; the result takes copies.
    const RemoteInfo* chosen = &remotes->front();
    for (const RemoteInfo& r : *remotes) {
        if (r.name == "origin") {
            chosen = &r;
            break;
        }
    }
    // A URL that does not parse gives no project and so counts as not GitLab.
    const std::optional<RemoteRepoPath> project = parse_remote_url(chosen->url);
    const bool gitlab = project && std::find(gitlab_hosts.begin(), gitlab_hosts.end(), project->host) !=
                                       gitlab_hosts.end();

    // For request 42 outside GitLab the refspec becomes "+refs/pull/42/head:refs/pr/42".
    const std::string source_ref = head_ref(number, gitlab);
    const std::string local_ref = local_head_ref(number);
    // Forced: a force-pushed head moves the local copy too; it is ours alone.
    auto args = GitArgs{"fetch", "--no-tags"}
                    .operand(chosen->name)
                    .operand("+" + source_ref + ":" + local_ref)
                    .finish();
    if (!args) return std::move(args).error();
    return HeadFetch{number, chosen->name, source_ref, local_ref, GitInvocation{git_run_dir(repo), std::move(*args)}};
}

Result<std::string> fetch_head(const HeadFetch& fetch, bool background) {
    return run_remote_git(fetch.run.workdir, fetch.run.args, {}, {}, GitRunRules{background, /*bounded=*/true});
}

Status check_branch_name(std::string_view name) {
    if (name.empty()) return CoreError::message("Branch name cannot be empty");
    if (name.front() == '-') return CoreError::message("Branch name must not start with \"-\": " + utf8_lossy(name));
    const std::string text(name);
    int valid = 0;
    // The NUL test comes first because c_str() would end the name there, and "main" followed by
    // NUL and more text would be judged as "main".
    if (text.find('\0') != std::string::npos || git_branch_name_is_valid(&valid, text.c_str()) < 0 || !valid) {
        git_error_clear();
        return CoreError::message("'" + utf8_lossy(name) + "' is not a valid branch name");
    }
    return {};
}

Result<HeadFetch> prepare_checkout(git_repository* repo, uint64_t number, std::string_view branch,
                                   const std::vector<std::string>& gitlab_hosts) {
    // Checked before anything is prepared, so a bad name is refused without a fetch.
    if (Status st = check_branch_name(branch); !st) return std::move(st).error();
    return prepare_head_fetch(repo, number, gitlab_hosts);
}

Result<std::string> checkout_fetched(git_repository* repo, const HeadFetch& fetch, std::string_view fetched,
                                     std::string_view branch) {
    git_oid head{};
    TW_GIT2_TRY(git_reference_name_to_id(&head, repo, fetch.local_ref.c_str()));
    const std::string name(branch);
    const std::string full = "refs/heads/" + name;
    const std::string subject = "pull request #" + std::to_string(fetch.number);

    git_reference* raw = nullptr;
    int rc = git_branch_lookup(&raw, repo, name.c_str(), GIT_BRANCH_LOCAL);
    if (rc == GIT_ENOTFOUND) {
        git_error_clear();
        git_commit* commit = nullptr;
        TW_GIT2_TRY(git_commit_lookup(&commit, repo, &head));
        CommitPtr owned(commit);
        git_reference* created = nullptr;
        // Without force, a branch that appeared since the lookup makes this fail instead of being
        // overwritten.
        TW_GIT2_TRY(git_branch_create(&created, repo, name.c_str(), commit, /*force=*/0));
        ReferencePtr keep(created);
    } else if (rc < 0) {
        return CoreError::from_libgit2(rc);
    } else {
        ReferencePtr existing(raw);
        // Null for a symbolic reference, which has no commit of its own to compare.
        const git_oid* tip = git_reference_target(existing.get());
        if (tip == nullptr) return CoreError::message("Branch '" + name + "' does not point at a commit");
        // Equal commits must skip this block: libgit2 does not count a commit as its own
        // descendant, so an up-to-date branch would be refused.
        if (!git_oid_equal(tip, &head)) {
            // With history A-B-C and head C, a tip at A gives 1 and may move; a tip D built on A
            // gives 0.
            const int contains = git_graph_descendant_of(repo, &head, tip);
            if (contains < 0) return CoreError::from_libgit2(contains);
            if (contains == 0) {
                return CoreError::message("Branch '" + name + "' has commits that the head of " + subject +
                                          " does not have; it was left as it is. Choose another branch name.");
            }
            // Moving a checked-out branch would leave its index and files at the old commit,
            // showing as changes nobody made.
            if (git_branch_is_checked_out(existing.get()) == 1) {
                return CoreError::message("Branch '" + name + "' is checked out; check out another branch before " +
                                          "moving it to the head of " + subject + ".");
            }
            git_reference* moved = nullptr;
            const std::string log = "pull request: fast-forward to " + fetch.local_ref;
            // Force allows replacing the existing reference, and passing the old tip makes the
            // update fail if the branch moved after it was read.
            TW_GIT2_TRY(git_reference_create_matching(&moved, repo, full.c_str(), &head, /*force=*/1, tip,
                                                      log.c_str()));
            ReferencePtr keep(moved);
        }
    }

    auto args = GitArgs{"checkout"}.bare(name, "branch name").end_revisions().finish();
    if (!args) return std::move(args).error();
    // The branch is already in place here, so after a failed checkout a repeated call with the
    // same head finds the tips equal and goes straight to this step.
    auto switched = run_git(git_run_dir(repo), *args);
    if (!switched) return std::move(switched).error();
    // The first line names what was fetched, also when git had nothing to say
    // (the head was fetched before): the activity log shows this answer.
    const std::string fetch_line = "Fetched " + fetch.source_ref + " from " + fetch.remote + " into " +
                                   fetch.local_ref;
    std::string out = fetch_line;
    for (std::string_view part : {fetched, std::string_view(*switched)}) {
        // Blank answers add no empty line.
        if (!trim_unicode(part).empty()) out += "\n" + trim_unicode(part);
    }
    return out;
}

}  // namespace tw::pull_request
