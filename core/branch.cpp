#include "core/branch.hpp"

#include "core/git2.hpp"
#include "core/index_lock.hpp"
#include "core/text.hpp"

namespace tw::refs {

namespace {

constexpr std::string_view kHeadsPrefix = "refs/heads/";

// libgit2 takes names as C strings, where a NUL would silently cut the name
// short and act on a different branch; such a name is refused whole.
Status refuse_nul(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        return CoreError::git_text("data contained a nul byte that could not be represented as a string");
    return {};
}

// The name of an existing local branch given short or full: one leading
// "refs/heads/" is dropped.
std::string local_name(std::string_view name) {
    if (name.substr(0, kHeadsPrefix.size()) == kHeadsPrefix) name.remove_prefix(kHeadsPrefix.size());
    return std::string(name);
}

Result<ReferencePtr> lookup_branch(git_repository* repo, const std::string& name, git_branch_t type) {
    git_reference* raw = nullptr;
    TW_GIT2_TRY(git_branch_lookup(&raw, repo, name.c_str(), type));
    return ReferencePtr(raw);
}

Result<ObjectPtr> peel_to_commit(git_reference* ref) {
    git_object* raw = nullptr;
    TW_GIT2_TRY(git_reference_peel(&raw, ref, GIT_OBJECT_COMMIT));
    return ObjectPtr(raw);
}

Result<ObjectPtr> head_commit(git_repository* repo) {
    git_reference* raw = nullptr;
    TW_GIT2_TRY(git_repository_head(&raw, repo));
    ReferencePtr head(raw);
    return peel_to_commit(raw);
}

// A full object id over the whole text, looked up as a commit; an
// abbreviation names no commit here.
Result<ObjectPtr> commit_by_id(git_repository* repo, std::string_view id) {
    auto oid = parse_object_id(id);
    if (!oid) return std::move(oid).error();
    git_commit* raw = nullptr;
    TW_GIT2_TRY(git_commit_lookup(&raw, repo, &*oid));
    return ObjectPtr(reinterpret_cast<git_object*>(raw));
}

// A revision expression resolved and peeled to a commit.
Result<ObjectPtr> commit_of_revision(git_repository* repo, const std::string& revision) {
    git_object* raw = nullptr;
    TW_GIT2_TRY(git_revparse_single(&raw, repo, revision.c_str()));
    ObjectPtr object(raw);
    git_object* peeled = nullptr;
    TW_GIT2_TRY(git_object_peel(&peeled, raw, GIT_OBJECT_COMMIT));
    return ObjectPtr(peeled);
}

// Writes `target`'s tree into the index and working tree only where nothing
// local is in the way; otherwise libgit2 reports the conflicts before writing
// anything. Ignored files count as local work too: by default libgit2 would
// replace an ignored file that the target tracks, and its content would be
// gone.
Status safe_checkout(git_repository* repo, const git_object* target) {
    // The index is read under its lock, so an update another program makes
    // meanwhile is neither overwritten nor lost.
    return with_locked_index(repo, [&](git_index*) -> Status {
        git_checkout_options opts = GIT_CHECKOUT_OPTIONS_INIT;
        opts.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_DONT_OVERWRITE_IGNORED;
        TW_GIT2_TRY(git_checkout_tree(repo, target, &opts));
        return {};
    });
}

CoreError invalid_branch_name(const std::string& name) {
    return CoreError::git({"'" + name + "' is not a valid branch name", GIT_ERROR_REFERENCE, GIT_ERROR});
}

}  // namespace

Status create_branch(git_repository* repo, std::string_view name, const std::optional<std::string>& target) {
    if (Status st = refuse_nul(name); !st) return st;
    auto start = target ? commit_by_id(repo, *target) : head_commit(repo);
    if (!start) return std::move(start).error();
    git_reference* raw = nullptr;
    // libgit2 judges the name (also a leading "-" and "HEAD") and, with force
    // off, never moves an existing branch.
    TW_GIT2_TRY(git_branch_create(&raw, repo, std::string(name).c_str(),
                                  reinterpret_cast<const git_commit*>(start->get()), /*force=*/0));
    ReferencePtr created(raw);
    return {};
}

Status delete_branch(git_repository* repo, std::string_view name) {
    if (Status st = refuse_nul(name); !st) return st;
    auto branch = lookup_branch(repo, local_name(name), GIT_BRANCH_LOCAL);
    if (!branch) return std::move(branch).error();
    int is_head = git_branch_is_head(branch->get());
    if (is_head < 0) return CoreError::from_libgit2(is_head);
    if (is_head == 1) return CoreError::cannot_delete_current_branch();
    // A branch checked out in another worktree is refused by libgit2 here.
    TW_GIT2_TRY(git_branch_delete(branch->get()));
    return {};
}

Status rename_branch(git_repository* repo, std::string_view name, std::string_view new_name) {
    if (Status st = refuse_nul(name); !st) return st;
    if (Status st = refuse_nul(new_name); !st) return st;
    auto branch = lookup_branch(repo, local_name(name), GIT_BRANCH_LOCAL);
    if (!branch) return std::move(branch).error();
    const std::string target_name = local_name(new_name);
    // Creation refuses these names, but a move does not check them: a branch
    // named "-x" would read as an option to every later git run that names
    // it, and one named "HEAD" makes "HEAD" ambiguous.
    int valid = 0;
    TW_GIT2_TRY(git_branch_name_is_valid(&valid, target_name.c_str()));
    if (!valid) return invalid_branch_name(target_name);
    git_reference* raw = nullptr;
    TW_GIT2_TRY(git_branch_move(&raw, branch->get(), target_name.c_str(), /*force=*/0));
    ReferencePtr moved(raw);
    return {};
}

Status checkout_branch(git_repository* repo, std::string_view name) {
    if (Status st = refuse_nul(name); !st) return st;
    auto branch = lookup_branch(repo, local_name(name), GIT_BRANCH_LOCAL);
    if (!branch) return std::move(branch).error();
    const char* full_name = git_reference_name(branch->get());
    if (full_name == nullptr || !is_valid_utf8(full_name)) return CoreError::git_text("invalid branch name");
    auto commit = peel_to_commit(branch->get());
    if (!commit) return std::move(commit).error();
    if (Status st = safe_checkout(repo, commit->get()); !st) return st;
    TW_GIT2_TRY(git_repository_set_head(repo, full_name));
    return {};
}

Status checkout_remote_branch(git_repository* repo, std::string_view name) {
    if (Status st = refuse_nul(name); !st) return st;
    const size_t slash = name.find('/');
    if (slash == std::string_view::npos) return CoreError::message("not a remote branch: " + std::string(name));
    const std::string local(name.substr(slash + 1));

    if (auto existing = lookup_branch(repo, local, GIT_BRANCH_LOCAL)) {
        // An existing local branch is used as it stands: neither moved to the
        // remote branch nor re-pointed at it.
        existing->reset();
        return checkout_branch(repo, local);
    }

    const std::string remote_name(name);
    auto remote = lookup_branch(repo, remote_name, GIT_BRANCH_REMOTE);
    if (!remote) return std::move(remote).error();
    auto commit = peel_to_commit(remote->get());
    if (!commit) return std::move(commit).error();
    git_reference* raw = nullptr;
    TW_GIT2_TRY(git_branch_create(&raw, repo, local.c_str(), reinterpret_cast<const git_commit*>(commit->get()),
                                  /*force=*/0));
    ReferencePtr created(raw);
    TW_GIT2_TRY(git_branch_set_upstream(created.get(), remote_name.c_str()));
    // A branch created above stays when the checkout is blocked: a second try
    // after the local changes are put away finds it and checks it out.
    return checkout_branch(repo, local);
}

Status checkout_commit(git_repository* repo, std::string_view id) {
    auto commit = commit_by_id(repo, id);
    if (!commit) return std::move(commit).error();
    if (Status st = safe_checkout(repo, commit->get()); !st) return st;
    TW_GIT2_TRY(git_repository_set_head_detached(repo, git_object_id(commit->get())));
    return {};
}

Status reset_to_commit(git_repository* repo, std::string_view id, std::string_view mode) {
    git_reset_t kind;
    if (mode == "soft") {
        kind = GIT_RESET_SOFT;
    } else if (mode == "mixed") {
        kind = GIT_RESET_MIXED;
    } else if (mode == "hard") {
        kind = GIT_RESET_HARD;
    } else {
        return CoreError::message("unknown reset mode: " + std::string(mode));
    }
    auto oid = parse_object_id(id);
    if (!oid) return std::move(oid).error();
    git_object* raw = nullptr;
    // Any object type: libgit2 peels an annotated tag to its commit.
    TW_GIT2_TRY(git_object_lookup(&raw, repo, &*oid, GIT_OBJECT_ANY));
    ObjectPtr object(raw);
    return with_locked_index(repo, [&](git_index*) -> Status {
        git_checkout_options opts = GIT_CHECKOUT_OPTIONS_INIT;
        opts.checkout_strategy = GIT_CHECKOUT_FORCE;
        TW_GIT2_TRY(git_reset(repo, raw, kind, &opts));
        return {};
    });
}

Status fast_forward_branch(git_repository* repo, std::string_view branch_name,
                           const std::optional<std::string>& target) {
    if (Status st = refuse_nul(branch_name); !st) return st;
    const std::string name = local_name(branch_name);
    auto branch = lookup_branch(repo, name, GIT_BRANCH_LOCAL);
    if (!branch) return std::move(branch).error();
    // Moving a branch under a working tree that has it checked out would leave
    // that tree's index and files behind its HEAD (the new commits would show
    // as changes undoing them). That holds for this repository's HEAD and for
    // every linked worktree alike.
    int is_head = git_branch_is_head(branch->get());
    if (is_head < 0) return CoreError::from_libgit2(is_head);
    if (is_head == 1 || git_branch_is_checked_out(branch->get()) == 1) {
        git_error_clear();
        return CoreError::message("branch '" + name + "' is currently checked out; use pull or merge instead");
    }
    auto current = peel_to_commit(branch->get());
    if (!current) return std::move(current).error();
    const git_oid from = *git_object_id(current->get());

    std::string label;
    ObjectPtr to_commit;
    if (target) {
        if (Status st = refuse_nul(*target); !st) return st;
        auto resolved = commit_of_revision(repo, *target);
        if (!resolved) return std::move(resolved).error();
        to_commit = std::move(*resolved);
        label = *target;
    } else {
        git_reference* raw = nullptr;
        TW_GIT2_TRY(git_branch_upstream(&raw, branch->get()));
        ReferencePtr upstream(raw);
        const char* shorthand = git_reference_shorthand(raw);
        label = (shorthand != nullptr && is_valid_utf8(shorthand)) ? std::string(shorthand) : "upstream";
        auto resolved = peel_to_commit(raw);
        if (!resolved) return std::move(resolved).error();
        to_commit = std::move(*resolved);
    }
    const git_oid to = *git_object_id(to_commit.get());
    if (git_oid_equal(&to, &from)) return {};

    int descends = git_graph_descendant_of(repo, &to, &from);
    if (descends < 0) return CoreError::from_libgit2(descends);
    if (descends == 0)
        return CoreError::message("cannot fast-forward branch '" + std::string(branch_name) + "' to '" + label +
                                  "': not a descendant");
    const std::string reflog = "branch: fast-forward to " + label;
    git_reference* raw = nullptr;
    TW_GIT2_TRY(git_reference_set_target(&raw, branch->get(), &to, reflog.c_str()));
    ReferencePtr moved(raw);
    return {};
}

Result<bool> is_merged_into_head(git_repository* repo, std::string_view revision) {
    if (Status st = refuse_nul(revision); !st) return std::move(st).error();
    auto commit = commit_of_revision(repo, std::string(revision));
    if (!commit) return std::move(commit).error();
    auto head = head_commit(repo);
    if (!head) return std::move(head).error();
    const git_oid* c = git_object_id(commit->get());
    const git_oid* h = git_object_id(head->get());
    if (git_oid_equal(c, h)) return true;
    int descends = git_graph_descendant_of(repo, h, c);
    if (descends < 0) return CoreError::from_libgit2(descends);
    return descends == 1;
}

}  // namespace tw::refs
