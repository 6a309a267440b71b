#include "core/history/head_walk.hpp"

#include <algorithm>
#include <vector>

#include "core/base/git2.hpp"
#include "core/history/graph.hpp"

namespace tw {

namespace {

constexpr uint32_t kNoLevel = UINT32_MAX;  // a commit newer than the commit-graph file

struct Node {
    git_oid id;
    git_oid tree;
    std::vector<git_oid> parent_ids;  // dropped once expanded
    CommitPtr commit;  // read by libgit2 when the plain reading could not, or when asked for
    int64_t time = 0;
    uint32_t level = kNoLevel;
    std::vector<uint32_t> parents;  // known once expanded
    uint32_t pending = 0;           // expanded children not handed out yet
    uint32_t painted = 0;           // the check that found it below its candidate
    bool expanded = false;
    bool emitted = false;
    bool covers = false;            // every unexpanded commit is below it, for good
};

}  // namespace

struct HeadWalk::State {
    State(git_repository* r, CommitHeaderCache* h, bool p) : repo(r), headers(h), pack_files(p), source(r, p) {}

    git_repository* repo = nullptr;
    CommitHeaderCache* headers = nullptr;
    bool pack_files = false;
    RawCommitSource source;
    CommitHeader header;
    CommitLevels levels;
    bool exhaustive = false;  // proofs grew costly: read everything first
    std::vector<Node> nodes;
    OidMap<uint32_t> index;
    // Read commits whose parents are not read yet, the one reaching furthest
    // first. Entries of commits expanded meanwhile are skipped when met.
    std::vector<uint32_t> unexpanded;
    // Commits whose children have all been handed out, newest first. Entries
    // that gained a child since are skipped when met.
    std::vector<uint32_t> ready;
    // Read commits whose children have all been handed out but whose parents
    // are still to be read.
    std::vector<uint32_t> to_expand;
    uint64_t reads = 0;
    uint32_t last = UINT32_MAX;  // the commit handed out last
    size_t unexpanded_count = 0;  // live entries of `unexpanded`

    // The proof that a commit has no unread child (see covers()): the
    // commit being checked, the check's mark, whether a commit known to
    // cover was found below it, how many unexpanded commits lie below it,
    // and the nodes visited by all checks (bounded against the reads).
    uint32_t candidate = UINT32_MAX;
    uint32_t check = 0;
    bool found_cover = false;
    size_t painted_unexpanded = 0;
    uint64_t paint_work = 0;
    std::vector<uint32_t> stack;
    std::vector<uint32_t> line;

    // How far an unexpanded commit can reach: its level, else its time.
    bool reach_less(uint32_t a, uint32_t b) const {
        const Node& x = nodes[a];
        const Node& y = nodes[b];
        if (!levels.empty() && x.level != y.level) return x.level < y.level;
        if (x.time != y.time) return x.time < y.time;
        return std::memcmp(x.id.id, y.id.id, GIT_OID_RAWSZ) < 0;
    }
    auto by_reach() const {
        return [this](uint32_t a, uint32_t b) { return reach_less(a, b); };
    }
    auto by_row_order() const {
        return [this](uint32_t a, uint32_t b) {
            return row_order_less(nodes[a].time, nodes[a].id, nodes[b].time, nodes[b].id);
        };
    }
    void push_unexpanded(uint32_t n) { node_heap_push(unexpanded, n, by_reach()); }
    void pop_unexpanded() { node_heap_pop(unexpanded, by_reach()); }
    void push_ready(uint32_t n) { node_heap_push(ready, n, by_row_order()); }
    void pop_ready() { node_heap_pop(ready, by_row_order()); }

    // Reads a commit's time (and level) once; its index.
    Result<uint32_t> load(const git_oid& id) {
        if (const uint32_t* known = index.find(id)) return *known;
        Node n;
        n.id = id;
        // git's commit-graph file answers for a commit a pack holds (as the
        // graph build trusts it), without reading the commit.
        if ((headers != nullptr && headers->find(id, header)) ||
            (pack_files && !levels.empty() && source.packed(id) && levels.header(id, header))) {
            n.tree = header.tree;
            n.parent_ids = header.parents;
            n.time = header.time;
        } else if (source.read_header(id, header)) {
            n.tree = header.tree;
            n.parent_ids = header.parents;
            n.time = header.time;
            if (headers != nullptr) headers->add(id, header);
        } else {
            git_commit* raw = nullptr;
            TW_GIT2_TRY(git_commit_lookup(&raw, repo, &id));
            n.commit.reset(raw);
            n.tree = *git_commit_tree_id(raw);
            unsigned count = git_commit_parentcount(raw);
            for (unsigned i = 0; i < count; ++i) n.parent_ids.push_back(*git_commit_parent_id(raw, i));
            n.time = static_cast<int64_t>(git_commit_time(raw));
        }
        ++reads;
        if (!levels.empty()) {
            uint32_t level = levels.of(id);
            n.level = level == 0 ? kNoLevel : level;
        }
        auto at = static_cast<uint32_t>(nodes.size());
        nodes.push_back(std::move(n));
        index.insert(id, at);
        push_unexpanded(at);
        ++unexpanded_count;
        return at;
    }

    // Reads the parents of a read commit and counts it as their child.
    Status expand(uint32_t n) {
        if (nodes[n].expanded) return {};
        const std::vector<git_oid> ids = std::move(nodes[n].parent_ids);
        nodes[n].parent_ids = {};
        std::vector<uint32_t> parents;
        parents.reserve(ids.size());
        for (const git_oid& id : ids) {
            auto p = load(id);  // may move `nodes`
            if (!p) return std::move(p).error();
            parents.push_back(*p);
        }
        for (uint32_t p : parents) ++nodes[p].pending;
        nodes[n].parents = std::move(parents);
        nodes[n].expanded = true;
        --unexpanded_count;
        if (candidate != UINT32_MAX && nodes[n].painted == check) {
            // Below the candidate: so are its parents now.
            --painted_unexpanded;
            for (uint32_t p : nodes[n].parents) paint(p);
        }
        if (nodes[n].pending == 0) push_ready(n);
        return {};
    }

    // Marks `from` and the read commits below it as below the candidate.
    void paint(uint32_t from) {
        stack.push_back(from);
        while (!stack.empty()) {
            uint32_t n = stack.back();
            stack.pop_back();
            Node& node = nodes[n];
            if (node.painted == check) continue;
            node.painted = check;
            ++paint_work;
            if (node.covers && n != candidate) {
                // Everything unexpanded is below that one, hence below this.
                found_cover = true;
                stack.clear();
                return;
            }
            if (!node.expanded) {
                ++painted_unexpanded;
                continue;
            }
            for (uint32_t p : node.parents) {
                if (nodes[p].painted != check) stack.push_back(p);
            }
        }
    }

    // True when every unexpanded commit is an ancestor of `n`: then no unread
    // commit can be a child of `n` (it would lie below an unexpanded commit
    // that `n` reaches), whatever the clocks say. Once true it stays true: a
    // walk expands only unexpanded commits, and their parents are below `n`
    // too. So does any commit that reaches one known to cover. Kept up to
    // date as the walk expands commits below the candidate, so reading ahead
    // for one candidate costs no repeated search.
    bool covers(uint32_t n) {
        if (nodes[n].covers) return true;
        if (candidate != n) {
            // Reading ahead marks no new commit as covering, so this is
            // worth looking at once per candidate.
            if (covered_by_first_parents(n)) return true;
            candidate = n;
            new_check();
            paint(n);
        }
        if (!found_cover && painted_unexpanded != unexpanded_count) {
            // A history whose branches part long before they meet could make
            // every commit search far below it: past a bound proportional to
            // what was read, reading everything first is cheaper.
            if (paint_work > 64 * reads + (uint64_t(1) << 20)) exhaustive = true;
            return false;
        }
        nodes[n].covers = true;
        mark_lowest_cover_below(n);
        return true;
    }

    void new_check() {
        if (++check == 0) {
            for (Node& node : nodes) node.painted = 0;
            check = 1;
        }
        found_cover = false;
        painted_unexpanded = 0;
    }

    // The commits of `n`'s first-parent line read so far, `n` first.
    std::vector<uint32_t>& first_parent_line(uint32_t n) {
        line.clear();
        for (uint32_t x = n;; x = nodes[x].parents.front()) {
            line.push_back(x);
            if (!nodes[x].expanded || nodes[x].parents.empty()) break;
        }
        return line;
    }

    // A commit whose first-parent line reaches one known to cover covers too,
    // and so does every commit on the way: the next candidates are mostly
    // those, so most answers take no search at all.
    bool covered_by_first_parents(uint32_t n) {
        line.clear();
        for (uint32_t x = n;; x = nodes[x].parents.front()) {
            if (nodes[x].covers) {
                for (uint32_t y : line) nodes[y].covers = true;
                return true;
            }
            line.push_back(x);
            ++paint_work;
            if (!nodes[x].expanded || nodes[x].parents.empty()) return false;
        }
    }

    // Once `n` is proven to cover, finds the lowest commit of its
    // first-parent line that covers too (every commit above it on the line
    // does, as it reaches that one) and marks the line down to it, so that
    // the candidates coming down the line need no search of their own. Each
    // probe is one search; covering only ever holds for a top part of the
    // line, so a binary search finds its end.
    void mark_lowest_cover_below(uint32_t n) {
        candidate = UINT32_MAX;  // the searches below reuse the marks
        std::vector<uint32_t> way = first_parent_line(n);
        size_t known = 0;  // way[known] covers
        size_t beyond = way.size();  // way[beyond] does not (or is past the end)
        while (beyond - known > 1) {
            size_t mid = known + (beyond - known) / 2;
            new_check();
            paint(way[mid]);
            if (found_cover || painted_unexpanded == unexpanded_count) {
                known = mid;
            } else {
                beyond = mid;
            }
        }
        for (size_t i = 0; i <= known; ++i) nodes[way[i]].covers = true;
    }

    // True when no commit still unread can be a child of `n`: every unread
    // commit lies below an unexpanded one, so it is enough that `n` cannot be
    // an ancestor of any of those.
    bool sure_of(uint32_t n) {
        // The start commit: every other commit is reachable from it, so none
        // is its child.
        if (n == 0) return true;
        while (!unexpanded.empty() && nodes[unexpanded.front()].expanded) pop_unexpanded();
        if (unexpanded.empty()) return true;
        if (exhaustive) return false;
        const Node& top = nodes[unexpanded.front()];
        // A commit is never an ancestor of one of lower or equal level; a
        // commit the file lists has all its ancestors listed, so one newer
        // than the file is no ancestor of those.
        if (!levels.empty() && top.level != kNoLevel) return nodes[n].level >= top.level;
        return covers(n);
    }
};

HeadWalk::HeadWalk(std::unique_ptr<State> state) : s_(std::move(state)) {}
HeadWalk::HeadWalk(HeadWalk&&) noexcept = default;
HeadWalk& HeadWalk::operator=(HeadWalk&&) noexcept = default;
HeadWalk::~HeadWalk() = default;

uint64_t HeadWalk::commits_read() const { return s_->reads; }
RawCommitSource& HeadWalk::source() { return s_->source; }

Result<HeadWalk> HeadWalk::start(git_repository* repo, CommitHeaderCache* headers, bool pack_files) {
    // As libgit2's own walk starts: HEAD resolved (its failure reported as a
    // plain error) and peeled to a commit.
    git_oid head;
    if (git_reference_name_to_id(&head, repo, "HEAD") < 0) return CoreError::from_libgit2(-1);
    git_object* raw = nullptr;
    TW_GIT2_TRY(git_object_lookup(&raw, repo, &head, GIT_OBJECT_ANY));
    ObjectPtr object(raw);
    git_object* peeled_raw = nullptr;
    TW_GIT2_TRY(git_object_peel(&peeled_raw, raw, GIT_OBJECT_COMMIT));
    ObjectPtr peeled(peeled_raw);
    head = *git_object_id(peeled_raw);
    auto state = std::make_unique<State>(repo, headers, pack_files);
    state->levels = CommitLevels::load(repo);
    state->index.reserve(4096);
    auto first = state->load(head);
    if (!first) return std::move(first).error();
    state->to_expand.push_back(*first);
    return HeadWalk(std::move(state));
}

Result<git_commit*> HeadWalk::commit() {
    if (s_->last == UINT32_MAX) return static_cast<git_commit*>(nullptr);
    Node& node = s_->nodes[s_->last];
    if (!node.commit) {
        git_commit* raw = nullptr;
        TW_GIT2_TRY(git_commit_lookup(&raw, s_->repo, &node.id));
        node.commit.reset(raw);
    }
    return node.commit.get();
}

const git_oid& HeadWalk::tree() const { return s_->nodes[s_->last].tree; }

const git_oid* HeadWalk::first_parent() const {
    const Node& node = s_->nodes[s_->last];
    return node.parents.empty() ? nullptr : &s_->nodes[node.parents.front()].id;
}

std::optional<git_oid> HeadWalk::tree_of(const git_oid& id) const {
    const uint32_t* at = s_->index.find(id);
    if (at == nullptr) return std::nullopt;
    return s_->nodes[*at].tree;
}

Result<std::optional<git_oid>> HeadWalk::next() {
    State& s = *s_;
    if (s.last != UINT32_MAX) {
        s.nodes[s.last].commit.reset();
        s.last = UINT32_MAX;
    }
    for (;;) {
        // A commit whose children have all been handed out competes for the
        // next place only once its parents are read.
        while (!s.to_expand.empty()) {
            uint32_t n = s.to_expand.back();
            s.to_expand.pop_back();
            if (Status st = s.expand(n); !st) return std::move(st).error();
        }
        while (!s.ready.empty()) {
            const Node& top = s.nodes[s.ready.front()];
            if (top.pending == 0 && !top.emitted) break;
            s.pop_ready();
        }
        if (!s.ready.empty() && s.sure_of(s.ready.front())) {
            uint32_t n = s.ready.front();
            s.pop_ready();
            Node& node = s.nodes[n];
            node.emitted = true;
            s.last = n;
            for (uint32_t p : node.parents) {
                Node& parent = s.nodes[p];
                if (--parent.pending != 0) continue;
                if (parent.expanded) {
                    s.push_ready(p);
                } else {
                    s.to_expand.push_back(p);
                }
            }
            return std::optional<git_oid>(node.id);
        }
        while (!s.unexpanded.empty() && s.nodes[s.unexpanded.front()].expanded) s.pop_unexpanded();
        if (s.unexpanded.empty()) {
            if (s.ready.empty()) return std::optional<git_oid>();
            continue;
        }
        uint32_t n = s.unexpanded.front();
        s.pop_unexpanded();
        if (Status st = s.expand(n); !st) return std::move(st).error();
    }
}

}  // namespace tw
