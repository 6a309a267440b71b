#include "core/history/file_history.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "core/base/git2.hpp"
#include "core/history/graph.hpp"
#include "core/history/head_walk.hpp"
#include "core/history/history.hpp"
#include "core/formats/oid_map.hpp"
#include "core/workdir/staging.hpp"

namespace tw {

namespace {

// The object id at `path` in `commit`'s tree; nothing when the tree has no
// entry there.
Result<std::optional<git_oid>> libgit2_entry_at(const git_commit* commit, const std::string& path) {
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


// The object at a path in trees, read from the trees' bytes without parsing
// them whole, and remembered by tree (a folder most commits leave alone is
// read once). Only trees in git's canonical form are read this way: entries
// in git's strict order, known modes, no name twice. For any other the caller
// asks libgit2, whose lookup may differ there.
class PathInTrees {
public:
    enum class Outcome { Found, Absent, Unsure };
    struct Known {
        Outcome outcome;
        git_oid id;
    };
    // What is at the path below each tree read, by tree id and depth (0: the
    // root tree). A tree id always names the same entries, so this holds for
    // as long as the path is the same.
    using Memo = std::vector<OidMap<Known>>;

    PathInTrees(RawCommitSource& source, const std::string& path, Memo& memo) : source_(source), memo_(memo) {
        size_t start = 0;
        while (start <= path.size()) {
            size_t end = path.find('/', start);
            if (end == std::string::npos) end = path.size();
            parts_.push_back(path.substr(start, end - start));
            start = end + 1;
        }
        for (const std::string& part : parts_) {
            if (part.empty()) usable_ = false;
        }
        memo_.resize(parts_.size());
    }

    // The id at the path below the root tree `tree`.
    Outcome find(const git_oid& tree, git_oid& out) {
        if (!usable_) return Outcome::Unsure;
        return find_at(0, tree, out);
    }

private:
    Outcome find_at(size_t depth, const git_oid& tree, git_oid& out) {
        // Folders most commits leave alone repeat; a commit's root tree comes
        // again as the next commit's first parent's, and in later calls.
        if (const Known* known = memo_[depth].find(tree)) {
            out = known->id;
            return known->outcome;
        }
        git_oid entry{};
        bool is_tree = false;
        Outcome outcome = entry_in(tree, parts_[depth], entry, is_tree);
        if (outcome == Outcome::Found && depth + 1 < parts_.size()) {
            outcome = is_tree ? find_at(depth + 1, entry, entry) : Outcome::Absent;
        }
        if (outcome != Outcome::Unsure) {
            if (memo_[depth].size() >= kMemoLimit) memo_[depth].clear();
            memo_[depth].insert(tree, Known{outcome, entry});
        }
        out = entry;
        return outcome;
    }

    // One name in one tree, with a check of the whole tree's form.
    Outcome entry_in(const git_oid& tree, std::string_view name, git_oid& out, bool& is_tree) {
        std::string_view bytes;
        if (!source_.read_tree(tree, bytes)) return Outcome::Unsure;
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        std::string_view previous;
        bool previous_dir = false;
        int found = 0;
        while (p < end) {
            // Entries are short: a plain scan beats a call per field.
            const char* space = find_byte(p, end, ' ');
            if (space == nullptr) return Outcome::Unsure;
            const std::string_view mode(p, size_t(space - p));
            const bool dir = mode == "40000";
            if (!dir && mode != "100644" && mode != "100755" && mode != "120000" && mode != "160000") {
                return Outcome::Unsure;
            }
            const char* nul = find_byte(space + 1, end, '\0');
            if (nul == nullptr || nul == space + 1 || size_t(nul - space - 1) > UINT16_MAX ||
                size_t(end - nul - 1) < GIT_OID_RAWSZ) {
                return Outcome::Unsure;
            }
            const std::string_view entry_name(space + 1, size_t(nul - space - 1));
            if (!previous.empty() && git_order(previous, previous_dir, entry_name, dir) >= 0) return Outcome::Unsure;
            if (entry_name == name) {
                ++found;
                std::memcpy(out.id, nul + 1, GIT_OID_RAWSZ);
                is_tree = dir;
            }
            previous = entry_name;
            previous_dir = dir;
            p = nul + 1 + GIT_OID_RAWSZ;
        }
        if (found > 1) return Outcome::Unsure;
        return found == 1 ? Outcome::Found : Outcome::Absent;
    }

    static const char* find_byte(const char* p, const char* end, char c) {
        for (; p < end; ++p) {
            if (*p == c) return p;
        }
        return nullptr;
    }

    // git's order of tree entries: by name, a folder's name read with a
    // trailing "/".
    static int git_order(std::string_view a, bool a_dir, std::string_view b, bool b_dir) {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
            if (ca != cb) return ca < cb ? -1 : 1;
        }
        const unsigned char ca = n < a.size() ? static_cast<unsigned char>(a[n]) : (a_dir ? '/' : 0);
        const unsigned char cb = n < b.size() ? static_cast<unsigned char>(b[n]) : (b_dir ? '/' : 0);
        return ca < cb ? -1 : (ca > cb ? 1 : 0);
    }

    static constexpr size_t kMemoLimit = 1 << 16;

    std::vector<std::string> parts_;
    RawCommitSource& source_;
    bool usable_ = true;
    Memo& memo_;
};

// The object id at `path` in the tree `tree` of commit `commit_id`, from the
// trees' bytes where their form allows, else through libgit2.
Result<std::optional<git_oid>> entry_at(git_repository* repo, const git_oid& commit_id, const git_oid& tree,
                                        const std::string& path, PathInTrees& trees) {
    git_oid id;
    switch (trees.find(tree, id)) {
        case PathInTrees::Outcome::Found: return std::optional<git_oid>(id);
        case PathInTrees::Outcome::Absent: return std::optional<git_oid>();
        case PathInTrees::Outcome::Unsure: break;
    }
    git_commit* raw = nullptr;
    TW_GIT2_TRY(git_commit_lookup(&raw, repo, &commit_id));
    CommitPtr commit(raw);
    return libgit2_entry_at(commit.get(), path);
}

// Walks until `limit` commits that changed `path` are listed in `listed`, or
// the history ends; the failure that stopped it early.
std::optional<CoreError> walk_listing(git_repository* repo, HeadWalk& walk, const std::string& path,
                                      PathInTrees& trees, uint64_t limit, std::vector<git_oid>& listed) {
    while (listed.size() < limit) {
        auto next = walk.next();
        if (!next) return std::move(next).error();
        if (!*next) break;
        const git_oid oid = **next;

        auto now = entry_at(repo, oid, walk.tree(), path, trees);
        if (!now) return std::move(now).error();

        // A root commit has nothing before it. The walk has read every parent
        // of the commits it hands out, so the first parent's tree is known.
        std::optional<git_oid> before;
        const git_oid* parent_id = walk.first_parent();
        if (parent_id != nullptr) {
            if (std::optional<git_oid> tree = walk.tree_of(*parent_id)) {
                auto read = entry_at(repo, *parent_id, *tree, path, trees);
                if (!read) return std::move(read).error();
                before = *read;
            }
        }

        const bool changed = now->has_value() != before.has_value() ||
                             (*now && before && git_oid_equal(&**now, &*before) == 0);
        if (changed) listed.push_back(oid);
    }
    return std::nullopt;
}

// The memos of the last few paths asked for, the latest first.
constexpr size_t kPathsKept = 4;

}  // namespace

struct FileHistoryCache::State {
    CommitHeaderCache headers;
    std::vector<std::pair<std::string, PathInTrees::Memo>> paths;

    PathInTrees::Memo& memo_for(const std::string& path) {
        auto it = std::find_if(paths.begin(), paths.end(), [&](const auto& p) { return p.first == path; });
        if (it == paths.end()) {
            if (paths.size() >= kPathsKept) paths.pop_back();
            paths.emplace_back(path, PathInTrees::Memo{});
            it = paths.end() - 1;
        }
        std::rotate(paths.begin(), it, it + 1);
        return paths.front().second;
    }
};

FileHistoryCache::FileHistoryCache() : state_(std::make_unique<State>()) {}
FileHistoryCache::~FileHistoryCache() = default;
FileHistoryCache::FileHistoryCache(FileHistoryCache&&) noexcept = default;
FileHistoryCache& FileHistoryCache::operator=(FileHistoryCache&&) noexcept = default;

Result<std::vector<CommitSummary>> walk_file_history(git_repository* repo, std::string_view file, uint64_t limit,
                                                     FileHistoryCache* cache) {
    FileHistoryCache::State* kept = cache != nullptr ? cache->state_.get() : nullptr;
    // The walk first, then the records of the commits it listed: the walk's
    // own mappings of the pack files are gone before libgit2 reads the listed
    // commits through its mappings of the same files, so the two never add up.
    // A failure of the walk comes after the records of the commits listed
    // before it, as if each had been made as soon as it was found.
    std::vector<git_oid> listed;
    std::optional<CoreError> failure;
    {
        // Nearly every object this reads is a commit or tree read for the
        // walk, so pack files are read by the process's own reader.
        auto walk = HeadWalk::start(repo, kept != nullptr ? &kept->headers : nullptr, /*pack_files=*/true);
        if (!walk) return std::move(walk).error();

        // A path that cannot name a tree entry (empty, absolute, starting with
        // a "." or ".." component, holding a NUL) is in no commit: the answer
        // is an empty list, as for a path that never existed.
        auto path = check_index_path(file);
        if (!path) return std::vector<CommitSummary>{};

        // A first parent's root tree is that commit's own when the walk
        // reaches it: the memo answers it then without reading the tree again.
        PathInTrees::Memo own_memo;
        PathInTrees trees(walk->source(), *path, kept != nullptr ? kept->memo_for(*path) : own_memo);
        failure = walk_listing(repo, *walk, *path, trees, limit, listed);
    }

    std::vector<CommitSummary> list;
    for (const git_oid& id : listed) {
        git_commit* raw = nullptr;
        TW_GIT2_TRY(git_commit_lookup(&raw, repo, &id));
        CommitPtr commit(raw);
        auto summary = summarize_commit(raw);
        if (!summary) return std::move(summary).error();
        list.push_back(std::move(summary).value());
    }
    if (failure) return std::move(*failure);
    return list;
}

}  // namespace tw
