#include "core/head_walk.hpp"

#include <algorithm>
#include <vector>

#include "core/git2.hpp"
#include "core/graph.hpp"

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
    bool expanded = false;
    bool emitted = false;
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
    bool exhaustive = false;  // a clock ran back too far: read everything first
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
        for (uint32_t p : parents) {
            ++nodes[p].pending;
            if (levels.empty() && nodes[p].time > nodes[n].time + kClockSkewAllowance) exhaustive = true;
        }
        nodes[n].parents = std::move(parents);
        nodes[n].expanded = true;
        if (nodes[n].pending == 0) push_ready(n);
        return {};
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
        const Node& c = nodes[n];
        if (!levels.empty()) return top.level != kNoLevel && c.level >= top.level;
        return c.time > top.time + kClockSkewAllowance;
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
