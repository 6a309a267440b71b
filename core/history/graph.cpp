#include "core/history/graph.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/formats/commit_graph_file.hpp"
#include "core/formats/commit_reader.hpp"
#include "core/formats/pack_list.hpp"
#include "core/formats/pack_scan.hpp"
#include "core/base/git2.hpp"
#include "core/history/graph_lanes.hpp"
#include "core/base/text.hpp"

namespace tw {

// ---------------------------------------------------------------------------
// CommitTable

uint32_t CommitTable::find(const git_oid& id) const {
    if (buckets_.empty()) return npos;
    const size_t mask = buckets_.size() - 1;
    for (size_t i = OidHash{}(id) & mask;; i = (i + 1) & mask) {
        uint32_t b = buckets_[i];
        if (b == 0) return npos;
        if (std::memcmp(slots_[b - 1].id.id, id.id, GIT_OID_RAWSZ) == 0) return b - 1;
    }
}

void CommitTable::rehash(size_t size) {
    buckets_.assign(size, 0);
    const size_t mask = size - 1;
    for (uint32_t s = 0; s < slots_.size(); ++s) {
        size_t i = OidHash{}(slots_[s].id) & mask;
        while (buckets_[i] != 0) i = (i + 1) & mask;
        buckets_[i] = s + 1;
    }
}

void CommitTable::grow() { rehash(buckets_.empty() ? 1024 : buckets_.size() * 2); }

void CommitTable::reserve(size_t slots) {
    slots_.reserve(slots);
    parents_.reserve(slots + slots / 4);
    size_t size = buckets_.empty() ? 1024 : buckets_.size();
    while (size < slots * 2) size *= 2;
    if (size > buckets_.size()) rehash(size);
}

uint32_t CommitTable::intern(const git_oid& id) {
    // Keep the load at most one half so probes stay short.
    if ((slots_.size() + 1) * 2 > buckets_.size()) grow();
    const size_t mask = buckets_.size() - 1;
    size_t i = OidHash{}(id) & mask;
    for (;; i = (i + 1) & mask) {
        uint32_t b = buckets_[i];
        if (b == 0) break;
        if (std::memcmp(slots_[b - 1].id.id, id.id, GIT_OID_RAWSZ) == 0) return b - 1;
    }
    auto slot = static_cast<uint32_t>(slots_.size());
    slots_.push_back(Slot{id, 0, unread, 0});
    buckets_[i] = slot + 1;
    return slot;
}

void CommitTable::set_commit(uint32_t slot, int64_t time, std::span<const uint32_t> parent_slots) {
    Slot& s = slots_[slot];
    if (s.parent_count != unread) return;
    s.parent_begin = static_cast<uint32_t>(parents_.size());
    s.parent_count = static_cast<uint32_t>(parent_slots.size());
    s.time = time;
    parents_.insert(parents_.end(), parent_slots.begin(), parent_slots.end());
    ++commit_count_;
}

void CommitTable::retain(const std::vector<uint8_t>& keep) {
    std::vector<uint32_t> renumber(slots_.size(), npos);
    std::vector<Slot> slots;
    size_t kept = 0;
    for (uint32_t s = 0; s < slots_.size(); ++s) {
        if (s < keep.size() && keep[s]) renumber[s] = static_cast<uint32_t>(kept++);
    }
    slots.reserve(kept);
    std::vector<uint32_t> parents;
    parents.reserve(parents_.size());
    size_t commits = 0;
    for (uint32_t s = 0; s < slots_.size(); ++s) {
        if (renumber[s] == npos) continue;
        Slot slot = slots_[s];
        if (slot.parent_count != unread) {
            uint32_t begin = static_cast<uint32_t>(parents.size());
            bool whole = true;
            for (uint32_t k = 0; k < slot.parent_count; ++k) {
                uint32_t p = renumber[parents_[slot.parent_begin + k]];
                if (p == npos) whole = false;
                parents.push_back(p);
            }
            if (whole) {
                slot.parent_begin = begin;
                ++commits;
            } else {
                // A parent was dropped: forget the commit so it is read again.
                parents.resize(begin);
                slot.parent_begin = 0;
                slot.parent_count = unread;
            }
        }
        slots.push_back(slot);
    }
    slots_ = std::move(slots);
    parents_ = std::move(parents);
    commit_count_ = commits;
    buckets_.clear();
    if (!slots_.empty()) {
        size_t size = 1024;
        while (size < slots_.size() * 2) size *= 2;
        rehash(size);
    }
}

namespace {

// ---------------------------------------------------------------------------
// Tips

bool has_prefix(const char* s, std::string_view prefix) { return std::strncmp(s, prefix.data(), prefix.size()) == 0; }

bool oid_less(const git_oid& a, const git_oid& b) { return std::memcmp(a.id, b.id, GIT_OID_RAWSZ) < 0; }

// The object a reference names directly, symbolic references resolved. It is
// peeled to a commit later, where the commit would be read anyway.
std::optional<git_oid> reference_target(git_reference* ref) {
    ReferencePtr resolved;
    if (git_reference_type(ref) != GIT_REFERENCE_DIRECT) {
        git_reference* raw = nullptr;
        if (git_reference_resolve(&raw, ref) < 0) {
            git_error_clear();
            return std::nullopt;
        }
        resolved.reset(raw);
        ref = raw;
    }
    const git_oid* target = git_reference_target(ref);
    if (target == nullptr) return std::nullopt;
    return *target;
}

// The objects named by the scope's references and by HEAD; duplicates allowed.
// With `only` (sorted), the references naming one of those objects have
// their names (HEAD's as the reference it stands for) added to `named`
// instead.
Status collect_tip_targets(git_repository* repo, GraphScope scope, std::vector<git_oid>& targets,
                           const std::vector<git_oid>* only = nullptr, std::vector<std::string>* named = nullptr) {
    auto take = [&](git_reference* ref, const git_oid& id) {
        if (only == nullptr) {
            targets.push_back(id);
        } else if (std::binary_search(only->begin(), only->end(), id, oid_less)) {
            const char* name = git_reference_name(ref);
            if (name != nullptr && std::find(named->begin(), named->end(), name) == named->end()) named->push_back(name);
        }
    };
    if (scope != GraphScope::Current) {
        const bool remotes = scope == GraphScope::All;
        git_reference_iterator* raw = nullptr;
        TW_GIT2_TRY(git_reference_iterator_new(&raw, repo));
        ReferenceIteratorPtr it(raw);
        // A reference that fails to load is passed over; the bound only keeps
        // a store that fails the same way forever from stalling the build.
        int failures = 0;
        for (;;) {
            git_reference* ref_raw = nullptr;
            int rc = git_reference_next(&ref_raw, it.get());
            if (rc == GIT_ITEROVER) break;
            if (rc < 0) {
                git_error_clear();
                if (++failures > 100000) break;
                continue;
            }
            ReferencePtr ref(ref_raw);
            const char* name = git_reference_name(ref_raw);
            if (name == nullptr) continue;
            if (!has_prefix(name, "refs/heads/") && !has_prefix(name, "refs/tags/") &&
                !(remotes && has_prefix(name, "refs/remotes/"))) {
                continue;
            }
            if (auto id = reference_target(ref_raw)) take(ref_raw, *id);
        }
    }
    git_reference* head_raw = nullptr;
    if (git_repository_head(&head_raw, repo) == 0) {
        ReferencePtr head(head_raw);
        if (auto id = reference_target(head_raw)) take(head_raw, *id);
    } else {
        git_error_clear();
    }
    return {};
}

// libgit2's peeling of a tip's object to a commit (annotated tags followed).
// A tip that names another kind of object or one the store does not hold is
// passed over (Missing); one that is stored but cannot be read (Unreadable)
// is left out too, and said so: the rest of the history is still shown.
enum class Peeled { Commit, Missing, Unreadable };
Peeled peel_object_to_commit(git_repository* repo, const git_oid& id, git_oid& commit) {
    auto failed = [](int rc) {
        git_error_clear();
        return rc == GIT_ENOTFOUND || rc == GIT_EPEEL || rc == GIT_EINVALIDSPEC ? Peeled::Missing : Peeled::Unreadable;
    };
    git_object* raw = nullptr;
    if (int rc = git_object_lookup(&raw, repo, &id, GIT_OBJECT_ANY); rc < 0) return failed(rc);
    ObjectPtr obj(raw);
    git_object* peeled_raw = nullptr;
    if (int rc = git_object_peel(&peeled_raw, raw, GIT_OBJECT_COMMIT); rc < 0) return failed(rc);
    ObjectPtr peeled(peeled_raw);
    commit = *git_object_id(peeled_raw);
    return Peeled::Commit;
}

// The commits the targets name, sorted and without repeats: a target that
// `is_commit` takes (known, or read as one) stands for itself, any other is
// peeled. The targets that are stored but cannot be read go to `unreadable`.
std::vector<git_oid> peel_tips(git_repository* repo, const std::vector<git_oid>& targets,
                               const std::function<bool(const git_oid&)>& is_commit,
                               std::vector<git_oid>* unreadable = nullptr) {
    std::vector<git_oid> tips;
    tips.reserve(targets.size());
    for (const git_oid& t : targets) {
        if (is_commit(t)) {
            tips.push_back(t);
            continue;
        }
        git_oid commit;
        const Peeled peeled = peel_object_to_commit(repo, t, commit);
        if (peeled == Peeled::Commit) tips.push_back(commit);
        if (peeled == Peeled::Unreadable && unreadable != nullptr) unreadable->push_back(t);
    }
    std::sort(tips.begin(), tips.end(), oid_less);
    tips.erase(std::unique(tips.begin(), tips.end(), OidEqual{}), tips.end());
    return tips;
}

// ---------------------------------------------------------------------------
// Row order: a max-heap of (committer time, id).

struct HeapEntry {
    int64_t time;
    uint64_t prefix;  // the id's first 8 bytes, big-endian, for quick ties
    uint32_t slot;
};

struct CommitHeap {
    const CommitTable* table;
    std::vector<HeapEntry> entries;

    bool less(const HeapEntry& a, const HeapEntry& b) const {
        if (a.time != b.time) return a.time < b.time;
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return std::memcmp(table->id(a.slot).id, table->id(b.slot).id, GIT_OID_RAWSZ) < 0;
    }

    void push(uint32_t slot) {
        const git_oid& id = table->id(slot);
        uint64_t prefix = 0;
        for (int i = 0; i < 8; ++i) prefix = prefix << 8 | id.id[i];
        entries.push_back(HeapEntry{table->time(slot), prefix, slot});
        std::push_heap(entries.begin(), entries.end(), [this](const HeapEntry& a, const HeapEntry& b) { return less(a, b); });
    }
};

// Removes and returns the greatest entry's slot, or nothing when empty.
std::optional<uint32_t> commit_heap_pop(CommitHeap& heap) {
    if (heap.entries.empty()) return std::nullopt;
    std::pop_heap(heap.entries.begin(), heap.entries.end(),
                  [&heap](const HeapEntry& a, const HeapEntry& b) { return heap.less(a, b); });
    uint32_t slot = heap.entries.back().slot;
    heap.entries.pop_back();
    return slot;
}

}  // namespace

// ---------------------------------------------------------------------------
// The graph from its first row on

struct GraphPrefix::State {
    static constexpr uint32_t npos = CommitTable::npos;
    static constexpr uint32_t kNoLevel = UINT32_MAX;  // a commit newer than the commit-graph file
    enum : uint8_t { Unread, Read, Gone };
    struct Node {
        git_oid id;
        int64_t time = 0;
        uint32_t level = kNoLevel;
        uint32_t pos = npos;  // in the commit-graph file
        uint32_t parent_begin = 0;
        uint32_t parent_count = 0;
        uint32_t pending = 0;     // read children without a row yet
        uint32_t row = npos;
        uint8_t state = Unread;
        bool parents_from_file = false;
    };

    explicit State(git_repository* r) : repo(r), reader(r) {}

    git_repository* repo;
    CommitGraphFile file;
    CommitReader reader;
    // The file left a commit's level at 0 (no order can be sure), or the file
    // does not hold together with the objects: the whole graph is built instead.
    bool untrusted = false;
    uint32_t read_nodes = 0;
    std::vector<Node> nodes;
    std::vector<uint32_t> parents;
    // The node of each commit: by position for the commits of the file, by id
    // for the others.
    // Kept in pages made as positions are met: a search reads the newest
    // commits only, and the file's count is only its word.
    static constexpr uint32_t kPageShift = 12;
    std::vector<std::unique_ptr<uint32_t[]>> node_pages;
    std::unordered_map<git_oid, uint32_t, OidHash, OidEqual> index;
    // Unread commits, the highest level first: every unread commit that is not
    // named yet lies below one of them.
    std::vector<uint32_t> unread;
    // Read commits whose children all have rows, newest first, and tips not
    // read yet. Entries that gained a child since are skipped when met.
    std::vector<uint32_t> ready;
    uint32_t rows = 0;
    uint64_t reads = 0;
    std::vector<uint32_t> positions;
    std::vector<git_oid> parent_ids;
    // Lanes, as the build lays them out; commits are keyed by node.
    LaneAssigner lanes;
    std::vector<uint32_t> edge_keys;

    auto by_level() const {
        return [this](uint32_t a, uint32_t b) { return nodes[a].level < nodes[b].level; };
    }
    auto by_row_order() const {
        return [this](uint32_t a, uint32_t b) {
            return row_order_less(nodes[a].time, nodes[a].id, nodes[b].time, nodes[b].id);
        };
    }
    void push_ready(uint32_t n) { node_heap_push(ready, n, by_row_order()); }
    void pop_ready() { node_heap_pop(ready, by_row_order()); }
    void pop_unread() { node_heap_pop(unread, by_level()); }

    uint32_t& node_at(uint32_t pos) {
        const size_t page = pos >> kPageShift;
        if (page >= node_pages.size()) node_pages.resize(page + 1);
        if (!node_pages[page]) {
            node_pages[page] = std::make_unique<uint32_t[]>(size_t(1) << kPageShift);
            std::fill_n(node_pages[page].get(), size_t(1) << kPageShift, npos);
        }
        return node_pages[page][pos & ((uint32_t(1) << kPageShift) - 1)];
    }

    // The node of a commit, named for the first time or again; `pos` is its
    // position in the file when the caller knows it.
    uint32_t node_of(const git_oid& id, uint32_t pos = npos - 1) {
        if (pos == npos - 1) pos = file.find(id);
        uint32_t* slot = nullptr;
        if (pos != npos) {
            slot = &node_at(pos);
        } else {
            slot = &index.try_emplace(id, npos).first->second;
        }
        if (*slot != npos) return *slot;
        const auto n = static_cast<uint32_t>(nodes.size());
        *slot = n;
        Node node;
        node.id = id;
        node.pos = pos;
        if (pos != npos) {
            node.level = file.level(pos);
            if (node.level == 0) untrusted = true;
        }
        nodes.push_back(node);
        node_heap_push(unread, n, by_level());
        return n;
    }

    // Parents and time of an unread commit, from the commit-graph file where
    // the build would take them from it, else from the object; a commit that
    // cannot be read is gone, as in the build.
    void read(uint32_t n) {
        if (nodes[n].state != Unread) return;
        ++reads;
        const git_oid id = nodes[n].id;
        int64_t time = 0;
        const uint32_t pos = nodes[n].pos;
        const auto begin = static_cast<uint32_t>(parents.size());
        bool found = false;
        if (pos != npos) {
            // An entry that does not hold together: the levels cannot be
            // trusted to order the rows either.
            if (!file.read(pos, positions, time)) {
                untrusted = true;
            } else if (plain_graph_time(time) && reader.readable(id)) {
                for (uint32_t q : positions) parents.push_back(node_of(file.oid_at(q), q));  // may move `nodes`
                found = true;
                nodes[n].parents_from_file = true;
            }
        }
        if (!found && reader.read(id, parent_ids, time) == CommitReader::Outcome::Commit) {
            for (const git_oid& p : parent_ids) parents.push_back(node_of(p));
            found = true;
        }
        if (!found) {
            nodes[n].state = Gone;
            return;
        }
        ++read_nodes;
        for (size_t k = begin; k < parents.size(); ++k) ++nodes[parents[k]].pending;
        Node& node = nodes[n];
        node.parent_begin = begin;
        node.parent_count = static_cast<uint32_t>(parents.size() - begin);
        node.time = time;
        node.state = Read;
        if (node.pending == 0) push_ready(n);
    }

    // True when no commit still unread can be a child of `n`: an unread
    // commit's level is at most the highest unread level, and a child's level
    // is above its parent's. A commit newer than the file is read before any
    // commit of the file, and no commit of the file has a parent outside it.
    bool sure_of(uint32_t n) {
        while (!unread.empty() && nodes[unread.front()].state != Unread) pop_unread();
        if (unread.empty()) return true;
        const uint32_t top = nodes[unread.front()].level;
        return top != kNoLevel && nodes[n].level >= top;
    }

    // A parent the file named for `n` that is not stored is either lost (the
    // commit's object names it too, and the build leaves it out the same way)
    // or its id in the file is damaged, after which the file is not trusted.
    void confirm_gone_parents(uint32_t n) {
        if (!nodes[n].parents_from_file) return;
        const std::span<const uint32_t> own(parents.data() + nodes[n].parent_begin, nodes[n].parent_count);
        if (std::none_of(own.begin(), own.end(), [this](uint32_t p) { return nodes[p].state == Gone; })) return;
        int64_t time = 0;
        if (reader.read(nodes[n].id, parent_ids, time) != CommitReader::Outcome::Commit) {
            untrusted = true;
            return;
        }
        for (uint32_t p : own) {
            if (nodes[p].state == Gone &&
                std::none_of(parent_ids.begin(), parent_ids.end(), [&](const git_oid& id) { return OidEqual{}(id, nodes[p].id); })) {
                untrusted = true;
            }
        }
    }

    // Gives `n` the next row and lays out its lanes.
    Row emit(uint32_t n) {
        nodes[n].row = rows++;
        // Whether a parent is in the graph is known only once it is read.
        for (uint32_t k = 0; k < nodes[n].parent_count; ++k) read(parents[nodes[n].parent_begin + k]);
        confirm_gone_parents(n);
        Row out;
        out.id = nodes[n].id;
        out.node = n;
        edge_keys.clear();
        for (uint32_t k = 0; k < nodes[n].parent_count; ++k) {
            const uint32_t p = parents[nodes[n].parent_begin + k];
            Node& parent = nodes[p];
            if (--parent.pending == 0 && parent.state == Read) push_ready(p);
            const bool in_graph = parent.state != Gone;
            edge_keys.push_back(in_graph ? p : LaneAssigner::npos);
            if (in_graph) out.parent_nodes.push_back(p);
        }
        out.lane = lanes.place(n, edge_keys, out.parent_lanes);
        return out;
    }
};

GraphPrefix::GraphPrefix(std::unique_ptr<State> s) : s_(std::move(s)) {}
GraphPrefix::~GraphPrefix() = default;

Result<std::unique_ptr<GraphPrefix>> GraphPrefix::open(git_repository* repo, GraphScope scope) {
    auto state = std::make_unique<State>(repo);
    state->file = CommitGraphFile::load(repo);
    if (state->file.empty()) return std::unique_ptr<GraphPrefix>();
    std::vector<git_oid> targets;
    if (Status st = collect_tip_targets(repo, scope, targets); !st) return std::move(st).error();
    std::sort(targets.begin(), targets.end(), oid_less);
    targets.erase(std::unique(targets.begin(), targets.end(), OidEqual{}), targets.end());
    // Tips: each target peeled to a commit, as the build peels them.
    std::vector<git_oid> parent_ids;
    const std::vector<git_oid> tips = peel_tips(repo, targets, [&](const git_oid& t) {
        int64_t time = 0;
        return state->file.find(t) != CommitTable::npos ||
               state->reader.read(t, parent_ids, time) == CommitReader::Outcome::Commit;
    });
    // Tips compete for the first rows by their time. The file gives that
    // time; the tip itself is read (its object confirmed, its parents
    // counted) only once it comes first among the commits whose children
    // all have rows, which a tip deep in the history seldom does.
    for (const git_oid& t : tips) {
        const uint32_t n = state->node_of(t);
        State::Node& node = state->nodes[n];
        int64_t time = 0;
        if (node.pos != CommitTable::npos && state->file.read(node.pos, state->positions, time) &&
            plain_graph_time(time)) {
            node.time = time;
            state->push_ready(n);
        } else {
            state->read(n);
        }
    }
    return std::unique_ptr<GraphPrefix>(new GraphPrefix(std::move(state)));
}

std::optional<GraphPrefix::Row> GraphPrefix::next() {
    State& s = *s_;
    for (;;) {
        if (s.untrusted) return std::nullopt;
        while (!s.ready.empty()) {
            const State::Node& top = s.nodes[s.ready.front()];
            if (top.pending == 0 && top.row == CommitTable::npos && top.state != State::Gone) break;
            s.pop_ready();
        }
        if (!s.ready.empty() && s.nodes[s.ready.front()].state == State::Unread) {
            const uint32_t tip = s.ready.front();
            s.pop_ready();
            s.read(tip);  // back among the ready ones unless it is gone or has children
            continue;
        }
        if (!s.ready.empty() && s.sure_of(s.ready.front())) {
            uint32_t n = s.ready.front();
            s.pop_ready();
            return s.emit(n);
        }
        while (!s.unread.empty() && s.nodes[s.unread.front()].state != State::Unread) s.pop_unread();
        if (s.unread.empty()) {
            if (s.ready.empty()) {
                // Commits read but never handed out wait for each other:
                // parents that loop.
                if (s.rows != s.read_nodes) s.untrusted = true;
                return std::nullopt;
            }
            continue;
        }
        uint32_t n = s.unread.front();
        s.pop_unread();
        s.read(n);
    }
}

uint32_t GraphPrefix::row_of_node(uint32_t node) const {
    return node < s_->nodes.size() ? s_->nodes[node].row : CommitTable::npos;
}
uint32_t GraphPrefix::rows_handed_out() const { return s_->rows; }
bool GraphPrefix::usable() const { return !s_->untrusted; }
uint64_t GraphPrefix::commits_read() const { return s_->reads; }

namespace {

// Records in `table` the parents and committer time of every commit stored
// whole in `packs` whose header has the plain shape, read on several threads,
// and gives their slots; `texts`, when given, receives the search text
// `text_of` takes of each (by slot). Commits the cache knows already
// keep their record.
std::vector<uint32_t> scan_packed_commits(const PackScan& packs, CommitTable& table, const BuildTexts* text_of,
                                          std::vector<std::pair<uint32_t, SearchEntry>>* texts) {
    // Each thread's results, kept compact: the parents of all its commits in
    // one array.
    struct Found {
        git_oid id;
        int64_t time;
        uint32_t parent_begin;
        uint32_t parent_count;
        uint32_t text;  // in `texts`, or npos
    };
    struct alignas(64) Worker {  // apart from its neighbours' cache lines
        std::vector<Found> found;
        std::vector<git_oid> parents;
        std::vector<SearchEntry> texts;
        std::vector<git_oid> scratch;
    };
    const unsigned threads = pack_scan_threads();
    std::vector<Worker> workers(threads);
    packs.scan(threads, [&](unsigned w, const git_oid& id, std::string_view bytes) {
        Worker& k = workers[w];
        int64_t time = 0;
        if (!parse_plain_commit(bytes.data(), bytes.size(), k.scratch, time)) return;
        uint32_t text = CommitTable::npos;
        if (texts != nullptr) {
            if (std::optional<SearchEntry> entry = text_of->text_of(bytes)) {
                text = static_cast<uint32_t>(k.texts.size());
                k.texts.push_back(std::move(*entry));
            }
        }
        const auto parent_begin = static_cast<uint32_t>(k.parents.size());
        k.parents.insert(k.parents.end(), k.scratch.begin(), k.scratch.end());
        k.found.push_back(Found{id, time, parent_begin, static_cast<uint32_t>(k.scratch.size()), text});
    });
    size_t total = 0;
    for (const Worker& k : workers) total += k.found.size();
    table.reserve(size_t(table.slot_count()) + total + total / 8);
    std::vector<uint32_t> parent_slots;
    std::vector<uint32_t> slots;
    slots.reserve(total);
    for (Worker& k : workers) {
        for (const Found& f : k.found) {
            const uint32_t slot = table.intern(f.id);
            if (table.known(slot)) continue;
            slots.push_back(slot);
            parent_slots.clear();
            for (uint32_t i = 0; i < f.parent_count; ++i) parent_slots.push_back(table.intern(k.parents[f.parent_begin + i]));
            table.set_commit(slot, f.time, parent_slots);
            if (f.text != CommitTable::npos) texts->emplace_back(slot, std::move(k.texts[f.text]));
        }
        k = Worker{};
    }
    return slots;
}

// ---------------------------------------------------------------------------
// The build

// The graph of the commits `targets` name, its parents taken from
// `graph_file` where it lists them. Sets `file_damaged` (and answers nothing
// of use) when the file disagrees with the objects: a parent it names is not
// stored, or the parents it gives loop.
Result<CommitGraph> build_graph_from(git_repository* repo, GraphCache& cache, const std::vector<git_oid>& targets,
                                     BuildTexts* texts, const CommitGraphFile& graph_file,
                                     bool& file_damaged, std::vector<git_oid>& unreadable) {
    // The commit-graph file can list commits whose objects are gone (pruned,
    // or lost in a damaged repository), or stored where they cannot be read
    // (a pack whose index libgit2 refuses, though a multi-pack index lists
    // it); such a commit is not in the graph, as without the file. The file's
    // parents are taken for the commits that packs with a sound index and
    // data hold; any other commit is read from its object, as the pages read
    // it. Which commits those packs hold is found once, when the file first
    // gives a commit (a rebuild that reads only new commits never needs it).
    std::vector<uint8_t> packed;
    bool packed_known = false;
    CommitReader reader(repo);
    auto in_sound_pack = [&](uint32_t pos) {
        if (!packed_known) {
            std::vector<IdTable> tables;
            const std::shared_ptr<const PackList> packs = PackList::of(repo);
            for (const auto& pack : packs->packs()) tables.push_back(pack->index.id_table());
            packed = graph_file.mark_listed_in(tables);
            packed_known = true;
        }
        return pos < packed.size() && packed[pos];
    };
    CommitTable& table = cache.commits;
    // A build for a search keeps the search text of every commit it reads
    // anyway, so that the index needs no second pass over the history.
    cache.search_reads_by_build = 0;
    // The commit being read, and its slot when it has one yet.
    git_oid reading{};
    uint32_t reading_slot = CommitTable::npos;
    // The texts read, by the slot of their commit (npos when it has none
    // yet); the slot becomes the row once rows are known.
    std::vector<FreshText> fresh_texts;
    const std::function<void(std::string_view)> keep_text = [&](std::string_view raw) {
        if (!cache.search_texts.empty() && cache.search_texts.count(reading) != 0) return;
        // A commit the plain reading cannot take is left to the index build.
        if (std::optional<SearchEntry> entry = texts->text_of(raw)) {
            fresh_texts.push_back(FreshText{reading, reading_slot, std::move(*entry)});
        }
    };
    const std::function<void(std::string_view)>* text_sink = texts != nullptr ? &keep_text : nullptr;
    constexpr uint32_t npos = CommitTable::npos;
    uint64_t lookups = 0;

    // Per-slot state of this build; grown as reading commits adds slots.
    std::vector<uint8_t> visited;
    std::vector<uint32_t> child_count;
    std::vector<uint32_t> graph_pos;  // position in the commit-graph file, when known
    auto fit = [&] {
        size_t n = table.slot_count();
        if (visited.size() < n) {
            visited.resize(n, 0);
            child_count.resize(n, 0);
            graph_pos.resize(n, npos);
        }
    };

    if (!graph_file.empty()) {
        // Room for the commits the file lists, up to a bound: beyond it the
        // table grows with the commits actually read, not on the file's word.
        size_t expected = size_t(table.slot_count()) + std::min<size_t>(graph_file.total(), size_t(1) << 20);
        table.reserve(expected);
        visited.reserve(expected);
        child_count.reserve(expected);
        graph_pos.reserve(expected);
    }

    // Without the commit-graph file every reachable commit has to be read.
    // When the cache knows few of them (fewer than one for every 32 packed
    // objects, where commits are commonly a tenth or more), the commits stored
    // whole in the packs are read first, on several threads, and the walk
    // below reads only the others. Commits the walk does not reach are dropped
    // with their texts.
    std::vector<uint32_t> scanned;
    std::vector<std::pair<uint32_t, SearchEntry>> scanned_texts;
    if (graph_file.empty()) {
        const PackScan packs = PackScan::open(objects_dir(repo));
        if (table.commit_count() * 32 < packs.object_count()) {
            scanned = scan_packed_commits(packs, table, texts, texts != nullptr ? &scanned_texts : nullptr);
            fit();
        }
    }

    std::vector<uint32_t> positions;
    std::vector<git_oid> parent_ids;
    std::vector<uint32_t> parent_slots;
    auto record = [&](const git_oid& id, int64_t time) {
        uint32_t slot = table.intern(id);
        parent_slots.clear();
        for (const git_oid& p : parent_ids) parent_slots.push_back(table.intern(p));
        fit();
        table.set_commit(slot, time, parent_slots);
    };
    // Reads the parents and time of a commit the cache does not know; false
    // when it cannot be looked up.
    auto read_commit = [&](uint32_t slot) -> bool {
        const git_oid id = table.id(slot);
        int64_t time = 0;
        if (!graph_file.empty()) {
            uint32_t pos = graph_pos[slot];
            if (pos == npos) pos = graph_file.find(id);
            if (pos != npos && graph_file.read(pos, positions, time) && plain_graph_time(time) && in_sound_pack(pos)) {
                parent_slots.clear();
                for (uint32_t q : positions) {
                    uint32_t ps = table.intern(graph_file.oid_at(q));
                    fit();
                    graph_pos[ps] = q;
                    parent_slots.push_back(ps);
                }
                table.set_commit(slot, time, parent_slots);
                return true;
            }
        }
        reading = id;
        reading_slot = slot;
        if (reader.read(id, parent_ids, time, text_sink) != CommitReader::Outcome::Commit) return false;
        record(id, time);
        return true;
    };

    // Tips: each target peeled to a commit. A commit already known (cached, or
    // listed in the commit-graph file) needs no read; any other target is read
    // once, which also records it when it is a commit.
    unreadable.clear();
    const std::vector<git_oid> tips = peel_tips(
        repo, targets,
        [&](const git_oid& t) {
            uint32_t s = table.find(t);
            if ((s != npos && table.known(s)) || (!graph_file.empty() && graph_file.find(t) != npos)) return true;
            int64_t time = 0;
            reading = t;
            reading_slot = CommitTable::npos;
            if (reader.read(t, parent_ids, time, text_sink) != CommitReader::Outcome::Commit) return false;
            ++lookups;
            record(t, time);
            return true;
        },
        &unreadable);

    cache.lookups_last_build = lookups;
    CommitGraph graph;
    if (tips.empty()) return graph;

    std::vector<uint32_t> tip_slots;
    tip_slots.reserve(tips.size());
    for (const git_oid& t : tips) tip_slots.push_back(table.intern(t));
    fit();

    // Walk: every commit reachable from the tips once; count the parent edges
    // pointing at each commit from the commits that could be read.
    uint32_t visited_count = 0;
    uint32_t known_count = 0;
    std::vector<uint32_t> stack(tip_slots.begin(), tip_slots.end());
    while (!stack.empty()) {
        uint32_t s = stack.back();
        stack.pop_back();
        if (visited[s]) continue;
        visited[s] = 1;
        ++visited_count;
        if (!table.known(s)) {
            ++lookups;
            if (!read_commit(s)) {
                // A parent the file named is not stored: its id in the file
                // is damaged, more likely than the commit lost.
                if (graph_pos[s] != npos) {
                    file_damaged = true;
                    return CommitGraph{};
                }
                continue;
            }
        }
        ++known_count;
        for (uint32_t p : table.parents(s)) {
            ++child_count[p];
            if (!visited[p]) stack.push_back(p);
        }
    }
    // A tip taken on the commit-graph file's word whose object then could not
    // be read is said so, as one that failed to peel above.
    for (uint32_t s : tip_slots) {
        git_oid commit;
        if (!table.known(s) && peel_object_to_commit(repo, table.id(s), commit) == Peeled::Unreadable) {
            unreadable.push_back(table.id(s));
        }
    }
    // The commits read ahead from the packs count as looked up where the walk
    // reached them.
    for (uint32_t slot : scanned) lookups += visited[slot];
    scanned = {};
    cache.lookups_last_build = lookups;

    // Row order: among the commits whose children all have rows, the newest
    // committer time first, the greater id on equal times.
    std::vector<uint32_t> order;
    order.reserve(visited_count);
    std::vector<uint32_t> row_of(table.slot_count(), npos);
    CommitHeap heap{&table, {}};
    for (uint32_t s : tip_slots) {
        if (child_count[s] == 0 && table.known(s)) heap.push(s);
    }
    while (auto next = commit_heap_pop(heap)) {
        uint32_t s = *next;
        row_of[s] = static_cast<uint32_t>(order.size());
        order.push_back(s);
        for (uint32_t p : table.parents(s)) {
            if (--child_count[p] == 0 && table.known(p)) heap.push(p);
        }
    }

    // Commits read but left without a row wait for each other: their parents
    // loop, which no sound history does.
    if (order.size() != known_count) {
        if (!graph_file.empty()) {
            file_damaged = true;
            return CommitGraph{};
        }
        uint32_t looped = 0;
        while (looped < row_of.size() && (!visited[looped] || !table.known(looped) || row_of[looped] != npos)) ++looped;
        return CoreError::message("the history is damaged: commit " + oid_hex(table.id(looped)) +
                                  " is its own ancestor");
    }

    // Lanes, from each row's parents (npos for a parent outside the graph).
    const auto rows = static_cast<uint32_t>(order.size());
    std::vector<uint32_t> row_begin;
    row_begin.reserve(size_t(rows) + 1);
    std::vector<uint32_t> parent_rows;
    for (uint32_t s : order) {
        row_begin.push_back(static_cast<uint32_t>(parent_rows.size()));
        for (uint32_t p : table.parents(s)) parent_rows.push_back(row_of[p]);
    }
    row_begin.push_back(static_cast<uint32_t>(parent_rows.size()));
    LaneLayout layout = layout_lanes(row_begin, parent_rows);

    graph.nodes.reserve(rows);
    graph.parent_rows.reserve(layout.parent_lanes.size());
    for (uint32_t r = 0; r < rows; ++r) {
        GraphNode node;
        node.id = table.id(order[r]);
        node.lane = layout.lanes[r];
        node.parent_begin = static_cast<uint32_t>(graph.parent_rows.size());
        for (uint32_t k = row_begin[r]; k < row_begin[r + 1]; ++k) {
            if (parent_rows[k] != npos) graph.parent_rows.push_back(parent_rows[k]);
        }
        node.parent_count = static_cast<uint32_t>(graph.parent_rows.size()) - node.parent_begin;
        graph.nodes.push_back(node);
    }
    graph.parent_lanes = std::move(layout.parent_lanes);
    graph.lane_count = layout.lane_count;

    // The texts read ahead, of the commits the walk reached.
    for (auto& [slot, entry] : scanned_texts) {
        if (!visited[slot]) continue;
        const git_oid& id = table.id(slot);
        if (cache.search_texts.empty() || cache.search_texts.count(id) == 0) {
            fresh_texts.push_back(FreshText{id, slot, std::move(entry)});
        }
    }
    scanned_texts = {};

    // Keep in the cache only what this build visited.
    if (!cache.search_texts.empty()) {
        for (auto it = cache.search_texts.begin(); it != cache.search_texts.end();) {
            uint32_t s = table.find(it->first);
            if (s == npos || !visited[s]) {
                it = cache.search_texts.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (visited_count != table.slot_count()) table.retain(visited);

    // The texts read on the way, each with its row (slots are numbered as
    // before the pruning, like row_of).
    if (texts != nullptr) {
        for (FreshText& f : fresh_texts) {
            f.row = f.row != npos && f.row < row_of.size() ? row_of[f.row] : npos;
        }
        texts->finish(graph, cache, std::move(fresh_texts));
    }
    return graph;
}

}  // namespace

Result<std::vector<git_oid>> graph_tip_targets(git_repository* repo, GraphScope scope) {
    std::vector<git_oid> targets;
    if (Status st = collect_tip_targets(repo, scope, targets); !st) return std::move(st).error();
    std::sort(targets.begin(), targets.end(), oid_less);
    targets.erase(std::unique(targets.begin(), targets.end(), OidEqual{}), targets.end());
    return targets;
}

Result<CommitGraph> build_commit_graph(git_repository* repo, GraphCache& cache, GraphScope scope,
                                       BuildTexts* texts) {
    std::vector<git_oid> targets;
    if (Status st = collect_tip_targets(repo, scope, targets); !st) return std::move(st).error();
    std::sort(targets.begin(), targets.end(), oid_less);
    targets.erase(std::unique(targets.begin(), targets.end(), OidEqual{}), targets.end());

    bool file_damaged = false;
    std::vector<git_oid> unreadable;
    auto built = build_graph_from(repo, cache, targets, texts, CommitGraphFile::load(repo), file_damaged, unreadable);
    if (file_damaged) {
        // The commit-graph file disagrees with the objects: the history is
        // read from the objects alone, and what the cache took from the file
        // goes too.
        cache.commits = CommitTable{};
        built = build_graph_from(repo, cache, targets, texts, CommitGraphFile{}, file_damaged, unreadable);
    }
    if (!built) return built;
    // The references left out for a tip that cannot be read, by name.
    if (!unreadable.empty()) {
        std::sort(unreadable.begin(), unreadable.end(), oid_less);
        std::vector<git_oid> none;
        if (Status st = collect_tip_targets(repo, scope, none, &unreadable, &built->unreadable_refs); !st) {
            return std::move(st).error();
        }
        std::sort(built->unreadable_refs.begin(), built->unreadable_refs.end());
    }
    return built;
}

// ---------------------------------------------------------------------------
// Pages

void write_json(std::string& out, const GraphSummary& v) {
    JsonObject o(out);
    o.field("rowCount", v.row_count).field("laneCount", v.lane_count);
    if (!v.unreadable_refs.empty()) o.field("unreadableRefs", v.unreadable_refs);
}

void write_json(std::string& out, const GraphRow& v) {
    JsonObject o(out);
    o.field("index", v.index)
        .field("id", v.id)
        .field("summary", v.summary)
        .field("authorName", v.author_name)
        .field("time", v.time)
        .field("lane", v.lane);
    o.field("parentIndices", v.parent_indices).field("parentLanes", v.parent_lanes).field("isSigned", v.is_signed);
}

void write_json(std::string& out, const IncomingLane& v) {
    JsonObject o(out);
    o.field("lane", v.lane).field("parentIndex", v.parent_index);
}

void write_json(std::string& out, const GraphPage& v) {
    JsonObject o(out);
    o.field("rows", v.rows).field("incoming", v.incoming);
}

Result<GraphRow> make_graph_row(git_repository* repo, const CommitGraph& graph, uint32_t row) {
    const GraphNode& node = graph.nodes.at(row);
    return make_graph_row(repo, node.id, row, node.lane, graph.parent_rows_of(row), graph.parent_lanes_of(row));
}

Result<GraphRow> make_graph_row(git_repository* repo, const git_oid& id, uint32_t row, uint32_t lane,
                                std::span<const uint32_t> parent_rows, std::span<const uint32_t> parent_lanes) {
    git_commit* raw = nullptr;
    TW_GIT2_TRY(git_commit_lookup(&raw, repo, &id));
    CommitPtr commit(raw);
    GraphRow r;
    r.index = row;
    r.id = oid_hex(id);
    const char* summary = git_commit_summary(raw);
    if (summary != nullptr && is_valid_utf8(summary)) r.summary = summary;
    const git_signature* author = git_commit_author(raw);
    if (author != nullptr && author->name != nullptr && is_valid_utf8(author->name)) r.author_name = author->name;
    r.time = git_commit_time(raw);
    r.lane = lane;
    r.parent_indices.assign(parent_rows.begin(), parent_rows.end());
    r.parent_lanes.assign(parent_lanes.begin(), parent_lanes.end());
    Git2Buf signature, signed_data;
    git_oid signed_id = id;
    r.is_signed = git_commit_extract_signature(&signature.buf, &signed_data.buf, repo, &signed_id, nullptr) == 0;
    git_error_clear();
    return r;
}

Result<GraphPage> graph_rows(const CommitGraph& graph, git_repository* repo, uint32_t start, uint32_t count) {
    const uint32_t total = graph.row_count();
    const auto end = static_cast<uint32_t>(std::min<uint64_t>(total, uint64_t(start) + count));
    GraphPage page;
    if (start < end) page.rows.reserve(end - start);
    for (uint32_t i = start; i < end; ++i) {
        auto row = make_graph_row(repo, graph, i);
        if (!row) return std::move(row).error();
        page.rows.push_back(std::move(*row));
    }
    std::unordered_set<uint64_t> seen;
    const uint32_t above = std::min(start, total);
    for (uint32_t i = 0; i < above; ++i) {
        const GraphNode& n = graph.nodes[i];
        for (uint32_t k = 0; k < n.parent_count; ++k) {
            uint32_t parent = graph.parent_rows[n.parent_begin + k];
            if (parent < start) continue;
            uint32_t lane = graph.parent_lanes[n.parent_begin + k];
            if (seen.insert(uint64_t(lane) << 32 | parent).second) page.incoming.push_back(IncomingLane{lane, parent});
        }
    }
    return page;
}

std::optional<uint32_t> find_graph_row(const CommitGraph& graph, const git_oid& id) {
    for (uint32_t i = 0; i < graph.row_count(); ++i) {
        if (std::memcmp(graph.nodes[i].id.id, id.id, GIT_OID_RAWSZ) == 0) return i;
    }
    return std::nullopt;
}

}  // namespace tw
