/*
 * Builds the reference records and writes them as JSON. list_refs resolves HEAD once, then walks
 * libgit2's iterator: each reference is given a kind or passed over, peeled to a commit and, if it
 * is a local branch, completed by read_upstream. A failure on a single reference clears libgit2's
 * error and costs only that record or its upstream fields.
 */
#include "core/refs.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace tw {

const char* to_string(RefKind kind) {
    switch (kind) {
        case RefKind::LocalBranch: return "localBranch";
        case RefKind::RemoteBranch: return "remoteBranch";
        case RefKind::Tag: return "tag";
    }
    // Reached only by a value outside the enumerators; the switch answers each named kind itself.
    return "localBranch";
}

void write_json(std::string& out, const RefInfo& v) {
    JsonObject o(out);
    o.field("name", v.name)
        .field("shortName", v.short_name)
        .field("kind", v.kind)
        .field("targetId", v.target_id)
        .field("isHead", v.is_head)
        .field("upstream", v.upstream)
        .field("ahead", v.ahead)
        .field("behind", v.behind);
}

namespace {

// The full name HEAD resolves to ("HEAD" itself when detached); nothing for an
// unborn or unreadable HEAD.
std::optional<std::string> head_name(git_repository* repo) {
    git_reference* raw = nullptr;
    if (git_repository_head(&raw, repo) < 0) {
        git_error_clear();
        return std::nullopt;
    }
    ReferencePtr head(raw);
    const char* name = git_reference_name(raw);
    if (name == nullptr || !is_valid_utf8(name)) return std::nullopt;
    return std::string(name);
}

// Upstream name and ahead/behind counts of a local branch whose commit is `local`.
void read_upstream(git_repository* repo, git_reference* branch, const git_oid& local, RefInfo& info) {
    git_reference* raw = nullptr;
    // A branch with no upstream configured also ends here; that is an ordinary case, so the fields
    // stay unset and no error is passed on.
    if (git_branch_upstream(&raw, branch) < 0) {
        git_error_clear();
        return;
    }
    ReferencePtr upstream(raw);
    const char* short_name = git_reference_shorthand(raw);
    if (short_name != nullptr && is_valid_utf8(short_name)) info.upstream = short_name;
    const git_oid* target = git_reference_target(raw);
    if (target == nullptr) return;  // a symbolic upstream has no counts
    size_t ahead = 0, behind = 0;
    if (git_graph_ahead_behind(&ahead, &behind, repo, &local, target) < 0) {
        git_error_clear();
        return;
    }
    // Written only after the count succeeded, so the two are set together. If the branch has 2
    // commits its upstream lacks and the upstream has 3 the branch lacks, ahead is 2 and behind is
    // 3.
    info.ahead = static_cast<uint32_t>(ahead);
    info.behind = static_cast<uint32_t>(behind);
}

}  // namespace

Result<std::vector<RefInfo>> list_refs(git_repository* repo) {
    const std::optional<std::string> head = head_name(repo);
    git_reference_iterator* it_raw = nullptr;
    TW_GIT2_TRY(git_reference_iterator_new(&it_raw, repo));
    ReferenceIteratorPtr it(it_raw);

    std::vector<RefInfo> refs;
    int failures = 0;
    for (;;) {
        git_reference* raw = nullptr;
        int rc = git_reference_next(&raw, it.get());
        if (rc == GIT_ITEROVER) break;
        if (rc < 0) {
            // An unreadable reference is passed over; the bound only keeps a
            // store that fails the same way forever from stalling the call.
            git_error_clear();
            // The count runs over the whole walk and is not reset by a success. Failure 100001
            // ends the loop, and the records gathered so far are still sorted and returned.
            if (++failures > 100000) break;
            continue;
        }
        ReferencePtr ref(raw);
        RefKind kind;
        if (git_reference_is_branch(raw)) {
            kind = RefKind::LocalBranch;
        } else if (git_reference_is_remote(raw)) {
            if (git_reference_type(raw) == GIT_REFERENCE_SYMBOLIC) continue;  // e.g. refs/remotes/origin/HEAD
            kind = RefKind::RemoteBranch;
        } else if (git_reference_is_tag(raw)) {
            kind = RefKind::Tag;
        } else {
            continue;  // stash, notes, anything else
        }

        git_object* peeled_raw = nullptr;
        // Peeling follows an annotated tag to its commit. A tag on a tree or a blob has none,
        // fails here and is left out.
        if (git_reference_peel(&peeled_raw, raw, GIT_OBJECT_COMMIT) < 0) {
            git_error_clear();
            continue;
        }
        ObjectPtr peeled(peeled_raw);
        const char* name = git_reference_name(raw);
        if (name == nullptr || !is_valid_utf8(name)) continue;

        RefInfo info;
        info.name = name;
        const char* short_name = git_reference_shorthand(raw);
        info.short_name = (short_name != nullptr && is_valid_utf8(short_name)) ? std::string(short_name) : info.name;
        info.kind = kind;
        // A detached HEAD gives "HEAD", which equals no full name under refs/, so no record is
        // marked then, nor when HEAD is unborn.
        info.is_head = head && *head == info.name;
        const git_oid commit_id = *git_object_id(peeled_raw);
        if (kind == RefKind::LocalBranch) read_upstream(repo, raw, commit_id, info);
        info.target_id = oid_to_string(commit_id);
        refs.push_back(std::move(info));
    }
    // Byte order also groups the kinds, since "refs/heads/" sorts before "refs/remotes/" and that
    // before "refs/tags/". Upper case comes first: "refs/heads/Z" precedes "refs/heads/a".
    std::stable_sort(refs.begin(), refs.end(), [](const RefInfo& a, const RefInfo& b) { return a.name < b.name; });
    return refs;
}

}  // namespace tw
