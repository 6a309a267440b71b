#include "core/references/tag.hpp"

#include <string>
#include <vector>

#include "core/base/git2.hpp"
#include "core/base/git_args.hpp"
#include "core/base/git_runner.hpp"
#include "core/remotes/remote.hpp"
#include "core/base/text.hpp"

namespace tw::refs {

namespace {

constexpr std::string_view kTagsPrefix = "refs/tags/";

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// libgit2 takes C strings: a NUL would silently cut the name or message short.
CoreError nul_refused() {
    return CoreError::git_text("data contained a nul byte that could not be represented as a string");
}

// An argument list is handed to the child as C strings, where a NUL would cut
// a name short and act on a different reference.
CoreError nul_argument_refused() { return CoreError::message("failed to run git: nul byte found in provided data"); }

Result<CommitPtr> commit_to_tag(git_repository* repo, const std::optional<std::string>& target) {
    if (target) {
        auto oid = parse_object_id(*target);
        if (!oid) return std::move(oid).error();
        git_commit* raw = nullptr;
        TW_GIT2_TRY(git_commit_lookup(&raw, repo, &*oid));
        return CommitPtr(raw);
    }
    git_reference* head_raw = nullptr;
    TW_GIT2_TRY(git_repository_head(&head_raw, repo));
    ReferencePtr head(head_raw);
    git_object* peeled = nullptr;
    TW_GIT2_TRY(git_reference_peel(&peeled, head.get(), GIT_OBJECT_COMMIT));
    return CommitPtr(reinterpret_cast<git_commit*>(peeled));
}

}  // namespace

Status create_tag(git_repository* repo, std::string_view name, const std::optional<std::string>& target,
                  const std::optional<std::string>& message) {
    if (has_nul(name) || (message && has_nul(*message))) return nul_refused();
    const std::string tag_name(name);

    auto commit = commit_to_tag(repo, target);
    if (!commit) return std::move(commit).error();
    const auto* object = reinterpret_cast<const git_object*>(commit->get());

    std::string text = message ? trim_unicode(*message) : std::string();
    git_oid created;
    if (text.empty()) {
        TW_GIT2_TRY(git_tag_create_lightweight(&created, repo, tag_name.c_str(), object, /*force=*/0));
        return {};
    }
    git_signature* sig_raw = nullptr;
    TW_GIT2_TRY(git_signature_default(&sig_raw, repo));
    SignaturePtr tagger(sig_raw);
    TW_GIT2_TRY(git_tag_create(&created, repo, tag_name.c_str(), object, tagger.get(), text.c_str(), /*force=*/0));
    return {};
}

Status delete_tag(git_repository* repo, std::string_view name) {
    if (has_nul(name)) return nul_refused();
    return git2_check(git_tag_delete(repo, std::string(name).c_str()));
}

Result<GitArgList> push_tag_args(std::string_view ref) { return GitArgs{"push", "origin"}.operand(ref).finish(); }

Result<std::string> push_tag(std::string_view workdir, std::string_view name) {
    if (name.substr(0, kTagsPrefix.size()) == kTagsPrefix) name.remove_prefix(kTagsPrefix.size());
    if (has_nul(name)) return nul_argument_refused();
    // git reads a push argument as a refspec: a plain name could force (+v1),
    // delete a remote reference (:v1), push something else (a:b), or be
    // ambiguous with a branch of the same name. A valid tag reference name in
    // full pushes exactly that tag and can never be read as an option.
    std::string ref = std::string(kTagsPrefix) + std::string(name);
    int valid = 0;
    if (git_reference_name_is_valid(&valid, ref.c_str()) < 0 || valid == 0) {
        git_error_clear();
        return CoreError::message("invalid tag name: " + std::string(name));
    }
    auto args = push_tag_args(ref);
    if (!args) return std::move(args).error();
    return run_remote_git(workdir, *args);
}

Result<std::string> push_tags(std::string_view workdir) {
    auto args = GitArgs{"push", "--tags"}.finish();
    if (!args) return std::move(args).error();
    return run_remote_git(workdir, *args);
}

Result<GitArgList> delete_remote_branch_args(std::string_view remote, std::string_view name) {
    return GitArgs{"push", "--delete"}.operand(remote).operand(name).finish();
}

Result<std::string> delete_remote_branch(std::string_view workdir, std::string_view remote, std::string_view name) {
    auto args = delete_remote_branch_args(remote, name);
    if (!args) return std::move(args).error();
    return run_remote_git(workdir, *args);
}

Result<std::string> push_tag_from(git_repository* repo, std::string_view name) {
    auto dir = require_workdir(repo);
    if (!dir) return std::move(dir).error();
    return push_tag(*dir, name);
}

Result<std::string> push_tags_from(git_repository* repo) {
    auto dir = require_workdir(repo);
    if (!dir) return std::move(dir).error();
    return push_tags(*dir);
}

Result<std::string> delete_remote_branch_from(git_repository* repo, std::string_view remote, std::string_view name) {
    auto dir = require_workdir(repo);
    if (!dir) return std::move(dir).error();
    return delete_remote_branch(*dir, remote, name);
}

}  // namespace tw::refs
