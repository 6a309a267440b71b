#include "core/references/branch.hpp"

#include "core/base/git2.hpp"
#include "core/base/index_lock.hpp"
#include "core/base/path.hpp"
#include "core/base/text.hpp"

#include <vector>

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

// Names the files in the way, as the user would commit or stash them; a long
// list is cut after a few names.
CoreError blocked_by_local_changes(const std::vector<std::string>& paths) {
    constexpr size_t kShown = 5;
    std::string names;
    for (size_t i = 0; i < paths.size() && i < kShown; ++i) names += (i ? ", " : "") + paths[i];
    if (paths.size() > kShown) names += " and " + std::to_string(paths.size() - kShown) + " more";
    return CoreError::message("Checkout would overwrite local changes to " + names +
                              "; commit or stash them, then try again");
}

// Writes `target`'s tree into the index and working tree only where nothing
// local is in the way; otherwise libgit2 reports the conflicts before writing
// anything. Ignored files count as local work too: by default libgit2 would
// replace an ignored file that the target tracks, and its content would be
// gone.
Status safe_checkout(git_repository* repo, const git_object* target) {
    if (auto dir = require_workdir(repo); !dir) return std::move(dir).error();
    // The index is read under its lock, so an update another program makes
    // meanwhile is neither overwritten nor lost.
    return with_locked_index(repo, [&](git_index*) -> Status {
        std::vector<std::string> in_the_way;
        git_checkout_options opts = GIT_CHECKOUT_OPTIONS_INIT;
        opts.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_DONT_OVERWRITE_IGNORED;
        // libgit2 reports every conflict to this callback before it refuses
        // (and before it writes anything); its own text only counts them.
        opts.notify_flags = GIT_CHECKOUT_NOTIFY_CONFLICT;
        opts.notify_cb = [](git_checkout_notify_t, const char* path, const git_diff_file*, const git_diff_file*,
                            const git_diff_file*, void* payload) {
            if (path != nullptr) static_cast<std::vector<std::string>*>(payload)->push_back(utf8_lossy(path));
            return 0;
        };
        opts.notify_payload = &in_the_way;
        int err = git_checkout_tree(repo, target, &opts);
        if (err == GIT_ECONFLICT && !in_the_way.empty()) {
            git_error_clear();
            return blocked_by_local_changes(in_the_way);
        }
        TW_GIT2_TRY(err);
        return {};
    });
}

// The other worktree (the main one or a linked one) that has `full_name`
// (refs/heads/...) checked out, by its path; nothing when none has.
Result<std::optional<std::string>> worktree_holding(git_repository* repo, const char* full_name) {
    const char* own_dir = git_repository_workdir(repo);
    const std::string own = own_dir != nullptr ? normalize_repo_path(utf8_lossy(own_dir)) : std::string();
    if (git_repository_is_worktree(repo) == 1) {
        git_repository* raw_main = nullptr;
        if (git_repository_open(&raw_main, git_repository_commondir(repo)) == 0) {
            RepoPtr main_repo(raw_main);
            git_reference* raw_head = nullptr;
            if (git_reference_lookup(&raw_head, main_repo.get(), "HEAD") == 0) {
                ReferencePtr head(raw_head);
                const char* target = git_reference_symbolic_target(raw_head);
                const char* dir = git_repository_workdir(main_repo.get());
                if (target != nullptr && dir != nullptr && std::string_view(target) == full_name)
                    return std::optional<std::string>(normalize_repo_path(utf8_lossy(dir)));
            }
        }
        git_error_clear();
    }
    Git2StrArray names;
    TW_GIT2_TRY(git_worktree_list(&names.arr, repo));
    for (size_t i = 0; i < names.arr.count; ++i) {
        git_worktree* raw_wt = nullptr;
        if (git_worktree_lookup(&raw_wt, repo, names.arr.strings[i]) < 0) {
            git_error_clear();
            continue;
        }
        WorktreePtr wt(raw_wt);
        if (git_worktree_validate(wt.get()) < 0) {
            git_error_clear();
            continue;
        }
        git_reference* raw_head = nullptr;
        if (git_repository_head_for_worktree(&raw_head, repo, names.arr.strings[i]) < 0) {
            git_error_clear();
            continue;
        }
        ReferencePtr head(raw_head);
        // Symbolic or resolved, the name is that of the branch it stands on.
        const char* name = git_reference_name(raw_head);
        if (name == nullptr || std::string_view(name) != full_name) continue;
        const char* dir = git_worktree_path(wt.get());
        std::string path = normalize_repo_path(dir != nullptr ? utf8_lossy(dir) : std::string());
        if (path != own) return std::optional<std::string>(std::move(path));
    }
    return std::optional<std::string>();
}

// Checks out `target` and then moves HEAD with `move_head`. When HEAD cannot
// be moved, the files and the index go back to HEAD's commit, so a refusal
// never leaves the work tree on the other content under the old HEAD.
template <typename MoveHead>
Status checkout_then_move_head(git_repository* repo, const git_object* target, MoveHead move_head) {
    auto before = head_commit(repo);
    if (Status st = safe_checkout(repo, target); !st) return st;
    int err = move_head();
    if (err >= 0) return {};
    CoreError failure = CoreError::from_libgit2(err);
    if (before) (void)safe_checkout(repo, before->get());
    git_error_clear();
    return failure;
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

Result<uint32_t> count_unmerged_commits(git_repository* repo, std::string_view name) {
    if (Status st = refuse_nul(name); !st) return std::move(st).error();
    auto branch = lookup_branch(repo, local_name(name), GIT_BRANCH_LOCAL);
    if (!branch) return std::move(branch).error();
    const std::string own = git_reference_name(branch->get());
    auto tip = peel_to_commit(branch->get());
    if (!tip) return std::move(tip).error();

    git_revwalk* raw_walk = nullptr;
    TW_GIT2_TRY(git_revwalk_new(&raw_walk, repo));
    RevwalkPtr walk(raw_walk);
    TW_GIT2_TRY(git_revwalk_push(walk.get(), git_object_id(tip->get())));

    // Every other reference keeps its commits: branches, remote branches,
    // tags, the stash, and a detached HEAD. A reference that names no commit
    // (a tag of a blob, a dangling one) keeps nothing.
    git_reference_iterator* raw_it = nullptr;
    TW_GIT2_TRY(git_reference_iterator_new(&raw_it, repo));
    ReferenceIteratorPtr it(raw_it);
    auto hide = [&](git_reference* ref) {
        git_object* raw_target = nullptr;
        if (git_reference_peel(&raw_target, ref, GIT_OBJECT_COMMIT) < 0) {
            git_error_clear();
            return 0;
        }
        ObjectPtr target(raw_target);
        return git_revwalk_hide(walk.get(), git_object_id(raw_target));
    };
    git_reference* raw_ref = nullptr;
    int err = 0;
    while ((err = git_reference_next(&raw_ref, it.get())) == 0) {
        ReferencePtr ref(raw_ref);
        if (own == git_reference_name(raw_ref)) continue;
        TW_GIT2_TRY(hide(raw_ref));
    }
    if (err != GIT_ITEROVER) return CoreError::from_libgit2(err);
    git_error_clear();
    if (git_repository_head_detached(repo) == 1) {
        git_reference* raw_head = nullptr;
        TW_GIT2_TRY(git_repository_head(&raw_head, repo));
        ReferencePtr head(raw_head);
        TW_GIT2_TRY(hide(raw_head));
    }
    git_error_clear();

    uint32_t count = 0;
    git_oid oid;
    while ((err = git_revwalk_next(&oid, walk.get())) == 0) ++count;
    if (err != GIT_ITEROVER) return CoreError::from_libgit2(err);
    git_error_clear();
    return count;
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
    // git refuses to check out a branch another worktree stands on; so does
    // setting HEAD, but only after the files were written.
    auto holder = worktree_holding(repo, full_name);
    if (!holder) return std::move(holder).error();
    if (*holder)
        return CoreError::message("branch '" + local_name(name) + "' is already checked out in the worktree at " +
                                  **holder);
    auto commit = peel_to_commit(branch->get());
    if (!commit) return std::move(commit).error();
    return checkout_then_move_head(repo, commit->get(), [&] { return git_repository_set_head(repo, full_name); });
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

    // Nothing to check the branch out into: no branch is made for it either.
    if (auto dir = require_workdir(repo); !dir) return std::move(dir).error();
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
    return checkout_then_move_head(repo, commit->get(),
                                   [&] { return git_repository_set_head_detached(repo, git_object_id(commit->get())); });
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
    // A soft reset moves the branch only, as git allows without a work tree.
    if (kind != GIT_RESET_SOFT) {
        if (auto dir = require_workdir(repo); !dir) return std::move(dir).error();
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
