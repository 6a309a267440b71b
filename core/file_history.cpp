#include "core/file_history.hpp"

#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/git2.hpp"
#include "core/head_walk.hpp"
#include "core/history.hpp"
#include "core/staging.hpp"

namespace tw {

namespace {

// The object id at `path` in `commit`'s tree; nothing when the tree has no
// entry there.
Result<std::optional<git_oid>> entry_at(const git_commit* commit, const std::string& path) {
    git_tree* tree_raw = nullptr;
    TW_GIT2_TRY(git_commit_tree(&tree_raw, commit));
    TreePtr tree(tree_raw);
    git_tree_entry* entry_raw = nullptr;
    // Every lookup failure means "not there": a missing component, a file
    // where a folder was expected, and so on.
    if (git_tree_entry_bypath(&entry_raw, tree.get(), path.c_str()) < 0) {
        git_error_clear();
        return std::optional<git_oid>();
    }
    TreeEntryPtr entry(entry_raw);
    return std::optional<git_oid>(*git_tree_entry_id(entry.get()));
}

struct OidHash {
    size_t operator()(const git_oid& oid) const {
        size_t h;
        static_assert(sizeof(h) <= GIT_OID_RAWSZ);
        std::memcpy(&h, oid.id, sizeof(h));
        return h;
    }
};
struct OidEq {
    bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_equal(&a, &b) != 0; }
};

}  // namespace

Result<std::vector<CommitSummary>> walk_file_history(git_repository* repo, std::string_view file, uint64_t limit) {
    auto walk = HeadWalk::start(repo);
    if (!walk) return std::move(walk).error();

    // A path that cannot name a tree entry (empty, absolute, starting with a
    // "." or ".." component, holding a NUL) is in no commit: the answer is an
    // empty list, as for a path that never existed.
    auto path = check_index_path(file);
    if (!path) return std::vector<CommitSummary>{};

    // The entry read for a first parent is that commit's own "entry now" when
    // the walk reaches it; the topological order visits every child first, so
    // an entry is taken out when its commit is visited and never needed again.
    std::unordered_map<git_oid, std::optional<git_oid>, OidHash, OidEq> parent_entries;

    std::vector<CommitSummary> list;
    while (list.size() < limit) {
        auto next = walk->next();
        if (!next) return std::move(next).error();
        if (!*next) break;
        const git_oid oid = **next;
        git_commit* commit = walk->commit();

        std::optional<git_oid> now;
        if (auto known = parent_entries.find(oid); known != parent_entries.end()) {
            now = known->second;
            parent_entries.erase(known);
        } else {
            auto read = entry_at(commit, *path);
            if (!read) return std::move(read).error();
            now = *read;
        }

        std::optional<git_oid> before;
        const git_oid* parent_id = git_commit_parentcount(commit) > 0 ? git_commit_parent_id(commit, 0) : nullptr;
        if (auto known = parent_id ? parent_entries.find(*parent_id) : parent_entries.end();
            known != parent_entries.end()) {
            before = known->second;
        } else if (git_commit* parent_raw = nullptr; git_commit_parent(&parent_raw, commit, 0) == 0) {
            CommitPtr parent(parent_raw);
            auto read = entry_at(parent.get(), *path);
            if (!read) return std::move(read).error();
            before = *read;
            parent_entries.emplace(*git_commit_id(parent.get()), before);
        } else {
            // A root commit (or a parent that cannot be read, as in a shallow
            // clone): the path counts as absent before it.
            git_error_clear();
        }

        bool changed = now.has_value() != before.has_value() ||
                       (now && before && git_oid_equal(&*now, &*before) == 0);
        if (!changed) continue;
        auto summary = summarize_commit(commit);
        if (!summary) return std::move(summary).error();
        list.push_back(std::move(summary).value());
    }
    return list;
}

}  // namespace tw
