#include "core/history/file_history.hpp"
#include "core/history/graph.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "core/history/search.hpp"
#include "core/session/session.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
namespace fs = std::filesystem;
using tw::test::TestRepo;

namespace {

const char* const empty_tree = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

// A repository whose commits are written object by object, so that each one's
// committer time and parents are exactly what a test needs.
class History {
public:
    History() { repo.git({"mktree"}, ""); }

    // Writes commit `name` with committer time `time`; parents are names of
    // earlier commits or raw 40-digit ids (which may name nothing).
    std::string commit(const std::string& name, int64_t time, const std::vector<std::string>& parents = {},
                       const std::string& extra_header = {}, const std::string& message = {},
                       const std::string& author = "A U Thor") {
        std::string body = "tree " + std::string(empty_tree) + "\n";
        for (const auto& p : parents) body += "parent " + (ids.count(p) ? ids.at(p) : p) + "\n";
        body += "author " + author + " <a@example.com> " + std::to_string(time) + " +0100\n";
        body += "committer C O Mitter <c@example.com> " + std::to_string(time) + " +0100\n";
        body += extra_header;
        body += "\n" + (message.empty() ? name : message) + "\n";
        std::string id = repo.git({"hash-object", "-t", "commit", "-w", "--literally", "--stdin"}, body);
        ids[name] = id;
        return id;
    }
    void ref(const std::string& refname, const std::string& name) const {
        if (ids.count(name)) {
            repo.git({"update-ref", refname, ids.at(name)});
        } else {
            // git refuses to point a reference at a missing object; write it as a file.
            tw::test::write_file(repo.path() / ".git" / refname, name + "\n");
        }
    }
    void head_on(const std::string& refname) const { repo.git({"symbolic-ref", "HEAD", refname}); }
    void detach_at(const std::string& name) const { repo.git({"update-ref", "--no-deref", "HEAD", ids.at(name)}); }

    git_oid oid(const std::string& name) const {
        git_oid o;
        git_oid_fromstr(&o, ids.at(name).c_str());
        return o;
    }
    std::string name_of(const git_oid& o) const {
        std::string hex = oid_hex(o);
        for (const auto& [n, id] : ids)
            if (id == hex) return n;
        return hex;
    }

    RepoPtr open() const { return tw::test::open_git2(repo.path()); }

    TestRepo repo;
    std::map<std::string, std::string> ids;
};

// One row as the tests compare it: commit name, lane, (parent row, lane) edges.
struct Row {
    std::string name;
    uint32_t lane;
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
    os << r.name << "@" << r.lane << "[";
    for (auto [row, lane] : r.edges) os << "(" << row << "," << lane << ")";
    return os << "]";
}

std::vector<Row> rows_of(const History& h, const CommitGraph& g) {
    std::vector<Row> rows;
    for (uint32_t i = 0; i < g.row_count(); ++i) {
        Row r{h.name_of(g.nodes[i].id), g.nodes[i].lane, {}};
        auto pr = g.parent_rows_of(i);
        auto pl = g.parent_lanes_of(i);
        for (size_t k = 0; k < pr.size(); ++k) r.edges.emplace_back(pr[k], pl[k]);
        rows.push_back(r);
    }
    return rows;
}

CommitGraph build(const History& h, GraphCache& cache, GraphScope scope = GraphScope::All) {
    RepoPtr repo = h.open();
    auto g = build_commit_graph(repo.get(), cache, scope);
    EXPECT_TRUE(g.ok()) << (g.ok() ? "" : g.error().display());
    return g.ok() ? std::move(*g) : CommitGraph{};
}

// The worked example: root A; B on A; C and D on B; M merges C then D.
void make_example(History& h) {
    h.commit("A", 1);
    h.commit("B", 2, {"A"});
    h.commit("C", 3, {"B"});
    h.commit("D", 4, {"B"});
    h.commit("M", 5, {"C", "D"});
    h.ref("refs/heads/main", "M");
    h.ref("refs/heads/feature", "D");
}

const std::vector<Row> example_rows = {
    {"M", 0, {{2, 0}, {1, 1}}},
    {"D", 1, {{3, 1}}},
    {"C", 0, {{3, 0}}},
    {"B", 0, {{4, 0}}},
    {"A", 0, {}},
};

TEST(GraphBuild, ExampleGivesItsRowsAndLanes) {
    History h;
    make_example(h);
    GraphCache cache;
    CommitGraph g = build(h, cache);
    EXPECT_EQ(rows_of(h, g), example_rows);
    EXPECT_EQ(g.lane_count, 2u);
    EXPECT_FALSE(g.search_index.has_value());
    EXPECT_EQ(cache.lookups_last_build, 5u);
    EXPECT_EQ(cache.commits.commit_count(), 5u);
}

TEST(GraphBuild, OrderAndLaneCases) {
    struct Case {
        const char* what;
        std::function<void(History&)> make;
        std::vector<Row> rows;  // an empty name is filled by `order`
        uint32_t lanes;
    };
    const std::vector<Case> cases = {
        {"linear history stays in lane 0",
         [](History& h) {
             h.commit("A", 1);
             h.commit("B", 2, {"A"});
             h.commit("C", 3, {"B"});
             h.ref("refs/heads/main", "C");
         },
         {{"C", 0, {{1, 0}}}, {"B", 0, {{2, 0}}}, {"A", 0, {}}},
         1},
        {"a child older than its parent still comes first",
         [](History& h) {
             h.commit("A", 10);
             h.commit("B", 5, {"A"});
             h.ref("refs/heads/main", "B");
         },
         {{"B", 0, {{1, 0}}}, {"A", 0, {}}},
         1},
        {"a second parent already awaited joins that lane",
         [](History& h) {
             h.commit("A", 1);
             h.commit("P", 2, {"A"});
             h.commit("Q", 3, {"A"});
             h.commit("X", 6, {"P"});
             h.commit("M", 5, {"Q", "P"});
             h.ref("refs/heads/x", "X");
             h.ref("refs/heads/m", "M");
         },
         {{"X", 0, {{3, 0}}}, {"M", 1, {{2, 1}, {3, 0}}}, {"Q", 1, {{4, 1}}}, {"P", 0, {{4, 0}}}, {"A", 0, {}}},
         2},
        {"a missing first parent frees the lane for the next parent",
         [](History& h) {
             h.commit("B", 1);
             h.commit("C", 2, {"1111111111111111111111111111111111111111", "B"});
             h.ref("refs/heads/main", "C");
             h.ref("refs/heads/gone", "2222222222222222222222222222222222222222");
         },
         {{"C", 0, {{1, 0}}}, {"B", 0, {}}},
         1},
        {"an octopus merge opens one lane per new parent",
         [](History& h) {
             h.commit("A", 1);
             h.commit("P", 2, {"A"});
             h.commit("Q", 3, {"A"});
             h.commit("R", 4, {"A"});
             h.commit("O", 5, {"P", "Q", "R"});
             h.ref("refs/heads/main", "O");
         },
         {{"O", 0, {{3, 0}, {2, 1}, {1, 2}}}, {"R", 2, {{4, 2}}}, {"Q", 1, {{4, 1}}}, {"P", 0, {{4, 0}}}, {"A", 0, {}}},
         3},
        {"two references and a detached HEAD on one commit give one row",
         [](History& h) {
             h.commit("A", 1);
             h.ref("refs/heads/main", "A");
             h.ref("refs/tags/v1", "A");
             h.ref("refs/remotes/origin/main", "A");
             h.repo.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
             h.detach_at("A");
         },
         {{"A", 0, {}}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        History h;
        c.make(h);
        GraphCache cache;
        CommitGraph g = build(h, cache);
        EXPECT_EQ(rows_of(h, g), c.rows);
        EXPECT_EQ(g.lane_count, c.lanes);
    }
}

TEST(GraphBuild, EqualTimesPutTheGreaterIdFirst) {
    History h;
    h.commit("R", 1);
    h.commit("X", 5, {"R"});
    h.commit("Y", 5, {"R"}, "", "another message");
    h.ref("refs/heads/x", "X");
    h.ref("refs/heads/y", "Y");
    GraphCache cache;
    CommitGraph g = build(h, cache);
    ASSERT_EQ(g.row_count(), 3u);
    std::string first = h.ids.at("X") > h.ids.at("Y") ? "X" : "Y";
    std::string second = first == "X" ? "Y" : "X";
    EXPECT_EQ(h.name_of(g.nodes[0].id), first);
    EXPECT_EQ(h.name_of(g.nodes[1].id), second);
    EXPECT_EQ(h.name_of(g.nodes[2].id), "R");
}

TEST(GraphBuild, EmptyRepositoryAndUnbornHeadGiveAnEmptyGraph) {
    History empty;
    for (GraphScope scope : {GraphScope::All, GraphScope::Current, GraphScope::Local}) {
        GraphCache cache;
        CommitGraph g = build(empty, cache, scope);
        EXPECT_EQ(g.row_count(), 0u);
        EXPECT_EQ(g.lane_count, 0u);
    }
    History unborn;
    unborn.commit("A", 1);
    unborn.ref("refs/heads/other", "A");
    unborn.head_on("refs/heads/unborn");
    GraphCache cache;
    EXPECT_EQ(build(unborn, cache, GraphScope::Current).row_count(), 0u);
    EXPECT_EQ(build(unborn, cache, GraphScope::All).row_count(), 1u);
}

TEST(GraphBuild, ScopeChoosesTheTips) {
    History h;
    h.commit("A", 1);
    h.commit("B", 2, {"A"});    // main, HEAD
    h.commit("F", 3, {"A"});    // local branch feature
    h.commit("R", 4, {"A"});    // only a remote-tracking branch
    h.commit("T", 5, {"A"});    // only an annotated tag
    h.commit("S", 6, {"A"});    // only the stash: never a tip
    h.ref("refs/heads/main", "B");
    h.ref("refs/heads/feature", "F");
    h.ref("refs/remotes/origin/r", "R");
    h.repo.git({"tag", "-a", "-m", "annotated", "t1", h.ids.at("T")});
    h.repo.git({"tag", "tree-tag", empty_tree});
    h.ref("refs/stash", "S");
    h.ref("refs/notes/commits", "S");

    auto names = [&](const CommitGraph& g) {
        std::vector<std::string> out;
        for (const auto& n : g.nodes) out.push_back(h.name_of(n.id));
        return out;
    };
    GraphCache cache;
    EXPECT_EQ(names(build(h, cache, GraphScope::All)), (std::vector<std::string>{"T", "R", "F", "B", "A"}));
    EXPECT_EQ(names(build(h, cache, GraphScope::Local)), (std::vector<std::string>{"T", "F", "B", "A"}));
    EXPECT_EQ(names(build(h, cache, GraphScope::Current)), (std::vector<std::string>{"B", "A"}));
    // The cache keeps only what the last build visited.
    EXPECT_EQ(cache.commits.commit_count(), 2u);

    h.detach_at("S");
    EXPECT_EQ(names(build(h, cache, GraphScope::Local)), (std::vector<std::string>{"S", "T", "F", "B", "A"}));
}

TEST(GraphBuild, RebuildLooksUpOnlyNewCommits) {
    History h;
    make_example(h);
    GraphCache cache;
    build(h, cache);
    EXPECT_EQ(cache.lookups_last_build, 5u);
    build(h, cache);
    EXPECT_EQ(cache.lookups_last_build, 0u);

    h.commit("N", 6, {"M"});
    h.ref("refs/heads/main", "N");
    CommitGraph g = build(h, cache);
    EXPECT_EQ(cache.lookups_last_build, 1u);
    EXPECT_EQ(g.row_count(), 6u);

    // A commit that cannot be read is not cached: every build tries it again.
    h.commit("Z", 7, {"3333333333333333333333333333333333333333"});
    h.ref("refs/heads/z", "Z");
    build(h, cache);
    EXPECT_EQ(cache.lookups_last_build, 2u);
    build(h, cache);
    EXPECT_EQ(cache.lookups_last_build, 1u);
}

// The same history read from loose objects, from git's commit-graph file, from
// a split chain of them and from a damaged file gives the same graph.
TEST(GraphBuild, CommitGraphFileGivesTheSameGraph) {
    History h;
    make_example(h);
    h.commit("P", 6, {"A"});
    h.commit("O", 7, {"M", "P", "B"});  // three parents: the file's extra-edge list
    h.commit("Z", 0, {"O"});            // a time the file cannot be trusted with
    h.ref("refs/heads/main", "Z");
    h.repo.git({"repack", "-adq"});
    GraphCache plain_cache;
    const std::vector<Row> expected = rows_of(h, build(h, plain_cache));
    ASSERT_EQ(expected.size(), 8u);

    const fs::path info = h.repo.path() / ".git/objects/info";
    struct Variant {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Variant> variants = {
        {"single file", [&] { h.repo.git({"commit-graph", "write", "--reachable"}); }},
        {"split chain",
         [&] {
             fs::remove(info / "commit-graph");
             h.repo.git({"update-ref", "refs/heads/main", h.ids.at("D")});
             h.repo.git({"commit-graph", "write", "--reachable", "--split=no-merge"});
             h.ref("refs/heads/main", "Z");
             h.repo.git({"commit-graph", "write", "--reachable", "--split=no-merge"});
         }},
        {"damaged file",
         [&] {
             fs::remove_all(info / "commit-graphs");
             h.repo.git({"commit-graph", "write", "--reachable"});
             std::string bytes = tw::test::read_file(info / "commit-graph");
             fs::remove(info / "commit-graph");
             tw::test::write_file(info / "commit-graph", bytes.substr(0, bytes.size() / 2));
         }},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.what);
        v.make();
        GraphCache cache;
        EXPECT_EQ(rows_of(h, build(h, cache)), expected);
        EXPECT_EQ(cache.lookups_last_build, 8u);
    }

    // A commit made after the file was written is read from its object.
    fs::remove(info / "commit-graph");
    h.repo.git({"commit-graph", "write", "--reachable"});
    GraphCache cache;
    build(h, cache);
    h.commit("N", 9, {"Z"});
    h.ref("refs/heads/main", "N");
    CommitGraph g = build(h, cache);
    EXPECT_EQ(cache.lookups_last_build, 1u);
    EXPECT_EQ(h.name_of(g.nodes[0].id), "N");
}

// A commit the file lists but whose object is gone is not in the graph, as
// without the file, and the pages of the rest still answer.
TEST(GraphBuild, CommitGraphFileListingAMissingCommitGivesTheGraphWithoutIt) {
    History h;
    make_example(h);
    h.repo.git({"commit-graph", "write", "--reachable"});
    const std::string gone = h.ids.at("B");
    fs::remove(h.repo.path() / ".git/objects" / gone.substr(0, 2) / gone.substr(2));

    GraphCache with_file_cache;
    const std::vector<Row> with_file = rows_of(h, build(h, with_file_cache));
    auto s = Session::open(h.repo.str());
    ASSERT_TRUE(s.ok());
    auto summary = s->rebuild_graph();
    ASSERT_TRUE(summary.ok()) << summary.error().display();
    auto page = s->graph_page(0, 200);
    EXPECT_TRUE(page.ok()) << (page.ok() ? "" : page.error().display());

    fs::remove(h.repo.path() / ".git/objects/info/commit-graph");
    GraphCache plain_cache;
    const std::vector<Row> without_file = rows_of(h, build(h, plain_cache));
    EXPECT_EQ(with_file, without_file);
    EXPECT_EQ(without_file.size(), 3u);  // M, D and C; A is reached only through B
}

// The rows a prefix walk hands out, drained to the end, in the tests' form.
std::vector<Row> prefix_rows(const History& h, GraphScope scope, uint64_t* reads = nullptr, size_t limit = SIZE_MAX) {
    RepoPtr repo = h.open();
    auto opened = GraphPrefix::open(repo.get(), scope);
    EXPECT_TRUE(opened.ok());
    std::vector<Row> rows;
    if (!opened.ok() || !*opened) return rows;
    GraphPrefix& prefix = **opened;
    std::vector<GraphPrefix::Row> out;
    while (out.size() < limit) {
        auto next = prefix.next();
        if (!next) break;
        EXPECT_EQ(prefix.rows_handed_out(), out.size() + 1);
        out.push_back(std::move(*next));
    }
    for (const auto& r : out) {
        Row row{h.name_of(r.id), r.lane, {}};
        for (size_t k = 0; k < r.parent_nodes.size(); ++k) {
            row.edges.emplace_back(prefix.row_of_node(r.parent_nodes[k]), r.parent_lanes[k]);
        }
        rows.push_back(row);
    }
    if (reads) *reads = prefix.commits_read();
    return rows;
}

// A random history of `count` commits with merges, several roots, branches,
// a remote branch and a tag, equal times now and then (so the id decides) and
// clocks running back by up to three weeks; `message` gives each commit's
// message (its name when empty). Gives the names in commit order.
std::vector<std::string> make_random_history(History& h, std::mt19937& rng, int count = 40,
                                             const std::function<std::string(int)>& message = {}) {
    std::vector<std::string> names;
    std::uniform_int_distribution<int64_t> jitter(0, 21 * 86400);
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> parents;
        if (i > 0 && rng() % 10 != 0) parents.push_back(names[i - 1 - rng() % std::min(i, 5)]);
        if (i > 3 && rng() % 4 == 0) {
            const std::string& other = names[i - 1 - rng() % std::min(i, 12)];
            if (parents.empty() || other != parents[0]) parents.push_back(other);
        }
        names.push_back("c" + std::to_string(i));
        h.commit(names.back(), 1600000000 + (i / 2) * 3600 - jitter(rng) * (rng() % 2), parents, {},
                 message ? message(i) : std::string());
    }
    for (int b = 0; b < 4; ++b) h.ref("refs/heads/b" + std::to_string(b), names[rng() % names.size()]);
    h.ref("refs/remotes/origin/r", names[rng() % names.size()]);
    h.ref("refs/tags/t", names[rng() % names.size()]);
    h.ref("refs/heads/main", names.back());
    h.head_on("refs/heads/main");
    return names;
}

// Random histories (see make_random_history) and commits newer than the
// commit-graph file: the prefix walk hands out the built graph's rows, lanes and edges, in
// every scope, also when the file lists a commit whose object is gone.
TEST(GraphPrefix, HandsOutTheBuiltGraph) {
    TW_SKIP_WITHOUT_OWN_READERS();
    std::mt19937 rng(11);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        History h;
        const std::vector<std::string> names = make_random_history(h, rng);
        h.repo.git({"commit-graph", "write", "--reachable"});
        if (round % 2 == 1) {
            // Newer than the file: a merge of the tip with an old commit.
            h.commit("n1", 1600000000, {names.back(), names[3]});
            h.commit("n2", 1700000000, {"n1"});
            h.ref("refs/heads/main", "n2");
        }
        if (round == 3) {
            const std::string gone = h.ids.at(names[20]);
            fs::remove(h.repo.path() / ".git/objects" / gone.substr(0, 2) / gone.substr(2));
        }
        for (GraphScope scope : {GraphScope::All, GraphScope::Local, GraphScope::Current}) {
            SCOPED_TRACE(static_cast<int>(scope));
            GraphCache cache;
            std::vector<Row> expected = rows_of(h, build(h, cache, scope));
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(prefix_rows(h, scope), expected);
        }
    }
}

// The first rows of a long straight history come without reading it all; a
// repository without a commit-graph file has no prefix walk.
TEST(GraphPrefix, ReadsOnlyAheadOfItsRowsAndNeedsTheFile) {
    TW_SKIP_WITHOUT_OWN_READERS();
    History h;
    h.commit("c0", 1000);
    for (int i = 1; i < 300; ++i) h.commit("c" + std::to_string(i), 1000 + i, {"c" + std::to_string(i - 1)});
    h.ref("refs/heads/main", "c299");
    h.head_on("refs/heads/main");
    RepoPtr repo = h.open();
    auto none = GraphPrefix::open(repo.get(), GraphScope::All);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);

    h.repo.git({"commit-graph", "write", "--reachable"});
    uint64_t reads = 0;
    std::vector<Row> first = prefix_rows(h, GraphScope::All, &reads, 5);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[0].name, "c299");
    EXPECT_LE(reads, 7u);

    // A file whose levels were left unset (as old versions of git wrote it)
    // gives no order to rely on: the walk stops and says so.
    const fs::path file = h.repo.path() / ".git/objects/info/commit-graph";
    std::string bytes = tw::test::read_file(file);
    const auto chunks = static_cast<unsigned char>(bytes[6]);
    size_t cdat = 0;
    for (size_t k = 0; k < chunks; ++k) {
        const size_t entry = 8 + 12 * k;
        if (bytes.compare(entry, 4, "CDAT") != 0) continue;
        for (int b = 0; b < 8; ++b) cdat = cdat << 8 | static_cast<unsigned char>(bytes[entry + 4 + b]);
    }
    ASSERT_NE(cdat, 0u);
    for (size_t e = 0; e < 300; ++e) {
        // Each entry: tree id, two parents, then 30 bits of level and 34 of time.
        const size_t at = cdat + e * 36 + 28;
        bytes[at] = 0;
        bytes[at + 1] = 0;
        bytes[at + 2] = 0;
        bytes[at + 3] = static_cast<char>(bytes[at + 3] & 3);
    }
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    tw::test::write_file(file, bytes);
    RepoPtr unset_repo = h.open();
    auto unset = GraphPrefix::open(unset_repo.get(), GraphScope::All);
    ASSERT_TRUE(unset.ok() && *unset);
    while ((*unset)->next()) {
    }
    EXPECT_FALSE((*unset)->usable());
}

// Commits read ahead from the packs give the graph, the lookups and the search
// texts of the ordinary reading of the same history from loose objects: in
// several packs next to loose commits, in one pack, and stored as deltas of
// each other (read the ordinary way). A packed commit that no reference
// reaches stays out of the graph and out of the cache.
TEST(GraphBuild, PackedCommitsGiveTheLooseHistorysGraph) {
    TW_SKIP_WITHOUT_OWN_READERS();
    struct Built {
        std::vector<Row> rows;
        uint64_t lookups = 0;
        std::vector<std::string> texts;
        size_t cached_texts = 0;
        bool operator==(const Built&) const = default;
    };
    std::mt19937 rng(29);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        History h;
        // Long messages that differ in their first line, so that git stores
        // many commits as deltas.
        const std::string body(600, 'x');
        const std::vector<std::string> names =
            make_random_history(h, rng, 60, [&](int i) { return "Change " + std::to_string(i) + "\n\n" + body; });
        h.commit("lost", 1700000000, {names[5]}, {}, "Lost work");
        auto build_all = [&] {
            std::vector<Built> out;
            for (GraphScope scope : {GraphScope::All, GraphScope::Local, GraphScope::Current}) {
                GraphCache cache;
                RepoPtr repo = h.open();
                auto g = build_graph_for_search(repo.get(), cache, scope);
                EXPECT_TRUE(g.ok());
                if (!g.ok()) continue;
                Built b{rows_of(h, *g), cache.lookups_last_build, {}, cache.search_texts.size()};
                EXPECT_TRUE(g->search_index);
                if (g->search_index) {
                    for (const SearchEntry* e : *g->search_index) b.texts.push_back(e->text);
                }
                out.push_back(std::move(b));
            }
            return out;
        };
        const std::vector<Built> expected = build_all();
        ASSERT_EQ(expected.size(), 3u);
        EXPECT_EQ(expected[0].cached_texts, expected[0].rows.size());

        auto pack = [&](size_t from, size_t to, bool lost) {
            std::string ids = lost ? h.ids.at("lost") + "\n" : std::string(empty_tree) + "\n";
            for (size_t i = from; i < to; ++i) ids += h.ids.at(names[i]) + "\n";
            h.repo.git({"pack-objects", "-q", ".git/objects/pack/pack"}, ids);
        };
        struct Variant {
            const char* what;
            std::function<void()> make;
        };
        const std::vector<Variant> variants = {
            {"several packs and loose commits",
             [&] {
                 pack(0, 25, true);
                 pack(25, 45, false);
                 h.repo.git({"prune-packed"});
             }},
            {"one pack", [&] { h.repo.git({"repack", "-adfq"}); }},
            {"commits as deltas",
             [&] {
                 h.repo.git({"repack", "-adfq", "--window=250", "--depth=50"});
                 size_t deltas = 0;
                 for (const auto& o : tw::test::packed_objects(h.repo)) deltas += o.type == "commit" && o.delta;
                 EXPECT_GE(deltas, 10u);
             }},
        };
        for (const Variant& v : variants) {
            SCOPED_TRACE(v.what);
            // Packed while a reference reaches it, then left unreachable.
            h.ref("refs/heads/lost", "lost");
            v.make();
            h.repo.git({"update-ref", "-d", "refs/heads/lost"});
            size_t packed_commits = 0;
            bool lost_packed = false;
            for (const auto& o : tw::test::packed_objects(h.repo)) {
                packed_commits += o.type == "commit";
                lost_packed |= o.id == h.ids.at("lost");
            }
            EXPECT_GE(packed_commits, 25u);
            EXPECT_TRUE(lost_packed);
            EXPECT_EQ(build_all(), expected);
        }
    }
}

// A pack that libgit2 refuses, or a commit in it whose data is damaged, is
// not read ahead: the graph is the one libgit2's reading gives, as if the
// commits it cannot read were gone.
TEST(GraphBuild, DamagedPackGivesTheGraphLibgit2Reads) {
    History h;
    make_example(h);
    const fs::path c_object = h.repo.path() / ".git/objects" / h.ids.at("C").substr(0, 2) / h.ids.at("C").substr(2);
    const std::string c_bytes = tw::test::read_file(c_object);
    fs::remove(c_object);
    GraphCache loose_cache;
    const std::vector<Row> without_c = rows_of(h, build(h, loose_cache));
    ASSERT_EQ(without_c.size(), 4u);
    fs::create_directories(c_object.parent_path());
    tw::test::write_file(c_object, c_bytes);

    struct Case {
        const char* what;
        std::function<void(const fs::path& pack, uint64_t c_offset)> damage;
        std::vector<Row> rows;
    };
    const std::vector<Case> cases = {
        {"truncated pack", [](const fs::path& pack, uint64_t) { fs::resize_file(pack, fs::file_size(pack) - 1); }, {}},
        {"damaged commit data",
         [](const fs::path& pack, uint64_t c_offset) {
             std::string bytes = tw::test::read_file(pack);
             // Past the entry's header and the zlib header: the compressed data.
             bytes[c_offset + 6] = static_cast<char>(bytes[c_offset + 6] ^ 0x55);
             tw::test::write_file(pack, bytes);
         },
         without_c},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.repo.git({"repack", "-adfq"});
        fs::path pack;
        for (const auto& e : fs::directory_iterator(h.repo.path() / ".git/objects/pack")) {
            if (e.path().extension() == ".pack") pack = e.path();
        }
        ASSERT_FALSE(pack.empty());
        // "<offset> <id> (<crc>)" for each object of the pack.
        std::istringstream index(h.repo.git({"show-index"}, tw::test::read_file(fs::path(pack).replace_extension(".idx"))));
        uint64_t c_offset = 0;
        for (std::string line; std::getline(index, line);) {
            if (line.find(h.ids.at("C")) != std::string::npos) c_offset = std::stoull(line);
        }
        ASSERT_NE(c_offset, 0u);
        fs::permissions(pack, fs::perms::owner_write, fs::perm_options::add);
        c.damage(pack, c_offset);
        GraphCache cache;
        EXPECT_EQ(rows_of(h, build(h, cache)), c.rows);
        // Put the history back for the next case.
        fs::remove_all(h.repo.path() / ".git/objects/pack");
        fs::create_directories(h.repo.path() / ".git/objects/pack");
        make_example(h);
    }
}

TEST(GraphBuild, BrokenReferenceStoreFailsTheBuild) {
    History h;
    make_example(h);
    tw::test::write_file(h.repo.path() / ".git/packed-refs", "not a packed-refs file\n");
    GraphCache cache;
    RepoPtr repo = h.open();
    auto g = build_commit_graph(repo.get(), cache, GraphScope::All);
    ASSERT_FALSE(g.ok());
    EXPECT_EQ(g.error().kind(), CoreError::Kind::Git);
    // Scope current lists no references, so it still builds.
    auto current = build_commit_graph(repo.get(), cache, GraphScope::Current);
    ASSERT_TRUE(current.ok());
}

// ---------------------------------------------------------------------------
// Pages

std::string page_json(Session& s, uint32_t start, uint32_t count) {
    auto p = s.graph_page(start, count);
    EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error().display());
    return p.ok() ? to_json(*p) : std::string();
}

std::string incoming_json(Session& s, uint32_t start, uint32_t count) {
    auto p = s.graph_page(start, count);
    EXPECT_TRUE(p.ok());
    std::string rows;
    for (const auto& r : p->rows) rows += std::to_string(r.index) + " ";
    return rows + to_json(p->incoming);
}

Session open_session(const History& h) {
    auto s = Session::open(h.repo.str());
    EXPECT_TRUE(s.ok());
    return std::move(*s);
}

TEST(GraphPage, ExamplePages) {
    History h;
    make_example(h);
    Session s = open_session(h);
    auto summary = s.rebuild_graph();
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(to_json(*summary), R"({"rowCount":5,"laneCount":2})");

    const std::vector<std::tuple<uint32_t, uint32_t, std::string>> cases = {
        {0, 200, "0 1 2 3 4 []"},
        {2, 2, R"(2 3 [{"lane":0,"parentIndex":2},{"lane":1,"parentIndex":3}])"},
        {1, 1, R"(1 [{"lane":0,"parentIndex":2},{"lane":1,"parentIndex":1}])"},
        {2, 0, R"([{"lane":0,"parentIndex":2},{"lane":1,"parentIndex":3}])"},
        {5, 10, "[]"},
        {4000000000u, 4000000000u, "[]"},
    };
    for (const auto& [start, count, want] : cases) {
        SCOPED_TRACE(std::to_string(start) + "+" + std::to_string(count));
        EXPECT_EQ(incoming_json(s, start, count), want);
    }

    std::string first = page_json(s, 0, 1);
    EXPECT_EQ(first, R"({"rows":[{"index":0,"id":")" + h.ids.at("M") +
                         R"(","summary":"M","authorName":"A U Thor","time":5,"lane":0,"parentIndices":[2,1],)"
                         R"("parentLanes":[0,1],"isSigned":false}],"incoming":[]})");
}

TEST(GraphPage, IncomingEdgesAreDeduplicatedInFirstSeenOrder) {
    History h;
    h.commit("A", 1);
    h.commit("P", 2, {"A"});
    h.commit("Q", 3, {"A"});
    h.commit("X", 6, {"P"});
    h.commit("M", 5, {"Q", "P"});
    h.ref("refs/heads/x", "X");
    h.ref("refs/heads/m", "M");
    Session s = open_session(h);
    // X and M both reach P (row 3) in lane 0.
    EXPECT_EQ(incoming_json(s, 2, 3), R"(2 3 4 [{"lane":0,"parentIndex":3},{"lane":1,"parentIndex":2}])");
}

TEST(GraphPage, RowTexts) {
    History h;
    h.commit("A", 1, {}, "", "first line\nsecond line\n\nbody text");
    h.commit("B", 2, {"A"},
             "gpgsig -----BEGIN PGP SIGNATURE-----\n \n iQEzBAABCAAdFiEE\n -----END PGP SIGNATURE-----\n", "signed");
    h.commit("C", 3, {"B"}, "", "bad name", "Bad \xff Name");
    h.ref("refs/heads/main", "C");
    Session s = open_session(h);
    auto p = s.graph_page(0, 3);
    ASSERT_TRUE(p.ok());
    ASSERT_EQ(p->rows.size(), 3u);
    EXPECT_EQ(p->rows[2].summary, "first line second line");
    EXPECT_FALSE(p->rows[2].is_signed);
    EXPECT_TRUE(p->rows[1].is_signed);
    EXPECT_EQ(p->rows[0].author_name, "");
    EXPECT_EQ(p->rows[0].summary, "bad name");
    EXPECT_EQ(p->rows[0].time, 3);
}

TEST(GraphPage, UnreadableCommitFailsThePageAndKeepsTheGraph) {
    TW_SKIP_WITHOUT_OWN_READERS();
    History h;
    h.commit("A", 1);
    h.ref("refs/heads/main", "A");
    Session s = open_session(h);
    ASSERT_TRUE(s.rebuild_graph().ok());
    std::string hex = h.ids.at("A");
    fs::remove(h.repo.path() / ".git/objects" / hex.substr(0, 2) / hex.substr(2));
    auto p = s.graph_page(0, 10);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().kind(), CoreError::Kind::Git);
    EXPECT_TRUE(s.graph != nullptr);
    EXPECT_EQ(incoming_json(s, 1, 10), "[]");  // rows past the failing one still answer
}

TEST(GraphRowOf, ParsesLikeLibgit2AndAnswersNullOutsideTheScope) {
    History h;
    make_example(h);
    h.commit("R", 9, {"M"});
    h.ref("refs/remotes/origin/r", "R");
    Session s = open_session(h);
    ASSERT_TRUE(s.set_graph_scope(GraphScope::Local).ok());

    std::string upper = h.ids.at("C");
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string id;
        std::optional<uint32_t> row;
        std::string error;
    };
    const std::vector<Case> cases = {
        {h.ids.at("C"), 2u, ""},
        {upper, 2u, ""},
        {h.ids.at("R"), std::nullopt, ""},
        {h.ids.at("C").substr(0, 7), std::nullopt, ""},
        {h.ids.at("C") + "0", std::nullopt, "unable to parse OID - too long"},
        {"", std::nullopt, "unable to parse OID - too short"},
        {"xyz", std::nullopt, "unable to parse OID - contains invalid characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto r = s.graph_row_of(c.id);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << r.error().display();
            EXPECT_EQ(*r, c.row);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().git_record().message, c.error);
        }
    }
    // A malformed id never builds.
    s.invalidate(SessionCache::Graph);
    EXPECT_FALSE(s.graph_row_of("zz").ok());
    EXPECT_TRUE(s.graph == nullptr);
}

// ---------------------------------------------------------------------------
// Session lifecycle

TEST(GraphSession, FailedBuildsFollowTheGraphRules) {
    History h;
    make_example(h);
    Session s = open_session(h);
    EXPECT_EQ(s.get_graph_scope(), GraphScope::All);
    ASSERT_TRUE(s.rebuild_graph().ok());

    tw::test::write_file(h.repo.path() / ".git/packed-refs", "not a packed-refs file\n");
    // build_graph fails and the earlier graph is still served.
    EXPECT_FALSE(s.rebuild_graph().ok());
    ASSERT_TRUE(s.graph != nullptr);
    EXPECT_EQ(incoming_json(s, 0, 5), "0 1 2 3 4 []");

    // set_graph_scope fails: the new scope stays, the graph is gone, and the
    // next reader tries again. (libgit2 reports a damaged file once per change.)
    tw::test::write_file(h.repo.path() / ".git/packed-refs", "still not a packed-refs file\n");
    EXPECT_FALSE(s.set_graph_scope(GraphScope::Local).ok());
    EXPECT_EQ(s.get_graph_scope(), GraphScope::Local);
    EXPECT_TRUE(s.graph == nullptr);
    tw::test::write_file(h.repo.path() / ".git/packed-refs", "neither is this one\n");
    EXPECT_FALSE(s.graph_page(0, 5).ok());

    fs::remove(h.repo.path() / ".git/packed-refs");
    auto again = s.graph_page(0, 5);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->rows.size(), 5u);

    // The same scope again still rebuilds; the cache spares every lookup.
    auto summary = s.set_graph_scope(GraphScope::Local);
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(to_json(*summary), R"({"rowCount":5,"laneCount":2})");
    EXPECT_EQ(s.graph_cache->lookups_last_build, 0u);
}

TEST(GraphSession, EmptyRepository) {
    History h;
    Session s = open_session(h);
    auto summary = s.rebuild_graph();
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(to_json(*summary), R"({"rowCount":0,"laneCount":0})");
    EXPECT_EQ(page_json(s, 0, 100), R"({"rows":[],"incoming":[]})");
    auto row = s.graph_row_of("4b825dc642cb6eb9a060e54bf8d69288fbee4904");
    ASSERT_TRUE(row.ok());
    EXPECT_FALSE(row->has_value());
}

}  // namespace

namespace {

// The chunks of a commit-graph file held in `bytes`: id to (offset, length).
std::map<std::string, std::pair<size_t, size_t>> graph_chunks(const std::string& bytes) {
    auto be64_at = [&](size_t at) {
        uint64_t v = 0;
        for (int b = 0; b < 8; ++b) v = v << 8 | static_cast<unsigned char>(bytes[at + b]);
        return static_cast<size_t>(v);
    };
    std::map<std::string, std::pair<size_t, size_t>> chunks;
    const auto count = static_cast<unsigned char>(bytes[6]);
    for (size_t k = 0; k < count; ++k) {
        const size_t entry = 8 + 12 * k;
        chunks[bytes.substr(entry, 4)] = {be64_at(entry + 4), be64_at(entry + 16) - be64_at(entry + 4)};
    }
    return chunks;
}

void put_be32(std::string& bytes, size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<char>(v >> (24 - 8 * b));
}

void rewrite(const fs::path& file, const std::string& bytes) {
    fs::remove(file);
    tw::test::write_file(file, bytes);
}

// A straight history c0 <- c1 <- ... <- c(n-1) on main, HEAD on main.
void make_line(History& h, int n) {
    h.commit("c0", 1000);
    for (int i = 1; i < n; ++i) h.commit("c" + std::to_string(i), 1000 + i, {"c" + std::to_string(i - 1)});
    h.ref("refs/heads/main", "c" + std::to_string(n - 1));
    h.head_on("refs/heads/main");
}

// The rows a fresh session's search for `query` answers, as "index name".
std::vector<std::string> searched(const History& h, const std::string& query) {
    Session s = tw::test::open_ok(h.repo.path());
    auto rows = s.search_commits(query, 100);
    EXPECT_TRUE(rows.ok()) << (rows.ok() ? "" : rows.error().display());
    std::vector<std::string> out;
    if (!rows.ok()) return out;
    for (const GraphRow& r : *rows) {
        git_oid id;
        git_oid_fromstr(&id, r.id.c_str());
        out.push_back(std::to_string(r.index) + " " + h.name_of(id));
    }
    return out;
}

}  // namespace

// A named pipe in place of a pack, beside an index copied from a real one, is
// passed over as git passes it over: no command that reads the packs waits on
// it, with or without the commit-graph file.
TEST(GraphReaders, NamedPipeInPlaceOfAPackHoldsNoCommand) {
    TestRepo repo;
    repo.commit("first", {{"a.txt", "one\n"}});
    repo.commit("second", {{"a.txt", "two\n"}});
    repo.git({"repack", "-adq"});
    const fs::path packs = repo.path() / ".git/objects/pack";
    for (const auto& e : fs::directory_iterator(packs)) {
        if (e.path().extension() == ".idx") fs::copy_file(e.path(), packs / "pack-x.idx");
    }
    const fs::path pipe = packs / "pack-x.pack";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    for (bool graph_file : {false, true}) {
        SCOPED_TRACE(graph_file);
        if (graph_file) repo.git({"commit-graph", "write", "--reachable"});
        EXPECT_TRUE(tw::test::returns_in_time(
            [&] {
                Session searching = tw::test::open_ok(repo.path());
                auto found = searching.search_commits("second", 10);
                EXPECT_TRUE(found.ok() && found->size() == 1u);
                Session s = tw::test::open_ok(repo.path());
                auto history = walk_file_history(s.raw(), "a.txt", 10, s.history_cache.get());
                EXPECT_TRUE(history.ok() && history->size() == 2u);
                auto summary = s.rebuild_graph();
                EXPECT_TRUE(summary.ok() && summary->row_count == 2u);
                EXPECT_TRUE(s.graph_page(0, 10).ok());
                auto code = s.search_code(std::nullopt, "two", 10);
                EXPECT_TRUE(code.ok() && code->size() == 1u);
            },
            [&] { tw::test::release_pipe(pipe); }));
    }
}

// A branch whose tip commit is stored but cannot be read is left out of the
// graph and named in the build's answer, while the rest of the history is
// shown, paged and searched, also where the commit-graph file still lists the
// commit; a tip that names no commit (a tag of a tree, a missing object) is
// still passed over without a word.
TEST(GraphBuild, UnreadableTipIsLeftOutAndNamed) {
    auto deflate_all = [](const std::string& raw) {
        uLongf size = compressBound(raw.size());
        std::string out(size, '\0');
        compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
        out.resize(size);
        return out;
    };
    struct Case {
        const char* what;
        std::function<std::string(const std::string& loose, const std::string& body)> bytes;
    };
    const std::vector<Case> damaged = {
        {"wrong size in header", [&](const std::string&, const std::string& body) {
             return deflate_all("commit " + std::to_string(body.size() - 7) + std::string(1, '\0') + body);
         }},
        {"empty", [](const std::string&, const std::string&) { return std::string(); }},
        {"zeroed", [](const std::string& loose, const std::string&) { return std::string(loose.size(), '\0'); }},
        {"garbage", [](const std::string& loose, const std::string&) { return std::string(loose.size(), '\x5a'); }},
    };
    for (const auto& [c, graph_file] : std::vector<std::pair<Case, bool>>{
             {damaged[0], false}, {damaged[1], false}, {damaged[2], false}, {damaged[3], false}, {damaged[0], true}}) {
        SCOPED_TRACE(std::string(c.what) + (graph_file ? ", with the commit-graph file" : ""));
        History h;
        make_example(h);
        if (graph_file) h.repo.git({"commit-graph", "write", "--reachable"});
        const std::string hex = h.ids.at("M");
        const fs::path loose = h.repo.path() / ".git/objects" / hex.substr(0, 2) / hex.substr(2);
        const std::string body = h.repo.git({"cat-file", "commit", hex});
        rewrite(loose, c.bytes(tw::test::read_file(loose), body + "\n"));

        // M and C, reached only through M, are left out.
        const std::vector<Row> rest = {{"D", 0, {{1, 0}}}, {"B", 0, {{2, 0}}}, {"A", 0, {}}};
        GraphCache cache;
        CommitGraph g = build(h, cache);
        EXPECT_EQ(rows_of(h, g), rest);
        EXPECT_EQ(g.unreadable_refs, std::vector<std::string>{"refs/heads/main"});
        Session searching = tw::test::open_ok(h.repo.path());
        auto found = searching.search_commits("b\na u thor", 10);
        ASSERT_TRUE(found.ok()) << found.error().display();
        EXPECT_EQ(found->size(), 1u);
        Session s = tw::test::open_ok(h.repo.path());
        auto summary = s.rebuild_graph();
        ASSERT_TRUE(summary.ok()) << summary.error().display();
        EXPECT_EQ(to_json(*summary), "{\"rowCount\":3,\"laneCount\":1,\"unreadableRefs\":[\"refs/heads/main\"]}");
        auto page = s.graph_page(0, 10);
        ASSERT_TRUE(page.ok()) << page.error().display();
        EXPECT_EQ(page->rows.size(), 3u);
    }

    History h;
    make_example(h);
    h.repo.git({"tag", "tree-tag", std::string(empty_tree)});
    h.ref("refs/heads/gone", "0123456789012345678901234567890123456789");
    GraphCache cache;
    CommitGraph g = build(h, cache);
    EXPECT_EQ(rows_of(h, g), example_rows);
    EXPECT_TRUE(g.unreadable_refs.empty());
}

// A pack whose index libgit2 refuses (its counts go down), in a repository
// whose multi-pack index and commit-graph file still list the pack's commits:
// the build takes only the commits the pages can read, the graph it gives
// without those files, and every page answers.
TEST(GraphBuild, CommitsListedButUnreadableAreLeftOutAsWithoutTheFiles) {
    History h;
    h.commit("A", 1);
    h.commit("B", 2, {"A"});
    h.commit("C", 3, {"B"});
    h.ref("refs/heads/old", "C");
    h.repo.git({"repack", "-adq"});
    const fs::path old_pack = tw::test::pack_index_of(h.repo.path());
    h.commit("D", 4, {"B"});
    h.commit("M", 5, {"C", "D"});
    h.ref("refs/heads/main", "M");
    h.ref("refs/heads/feature", "D");
    h.repo.git({"update-ref", "-d", "refs/heads/old"});
    h.repo.git({"repack", "-dq"});
    h.repo.git({"multi-pack-index", "write"});
    h.repo.git({"commit-graph", "write", "--reachable"});
    tw::test::overwrite(old_pack, 8, tw::test::be32_bytes(1000));

    GraphCache cache;
    const std::vector<Row> with_files = rows_of(h, build(h, cache));
    Session s = tw::test::open_ok(h.repo.path());
    auto summary = s.rebuild_graph();
    ASSERT_TRUE(summary.ok()) << summary.error().display();
    EXPECT_EQ(summary->row_count, with_files.size());
    for (uint32_t row = 0; row < summary->row_count; ++row) {
        auto page = s.graph_page(row, 1);
        EXPECT_TRUE(page.ok()) << row << ": " << (page.ok() ? "" : page.error().display());
    }
    auto found = s.search_commits("m", 10);
    EXPECT_TRUE(found.ok()) << found.error().display();

    fs::remove(h.repo.path() / ".git/objects/pack/multi-pack-index");
    fs::remove(h.repo.path() / ".git/objects/info/commit-graph");
    GraphCache plain_cache;
    const std::vector<Row> without_files = rows_of(h, build(h, plain_cache));
    EXPECT_EQ(with_files, without_files);
    EXPECT_EQ(without_files.size(), 2u);  // M and D: A, B and C are in the refused pack
}

// Damage done in place to git's commit-graph file, where it is cheap to see
// (parents that loop or that are dropped, an id of the file changed, chunk
// bounds), sends the build and the search to the objects: the graph is the
// one the objects give, and a search answers only rows of it.
TEST(GraphBuild, CommitGraphFileDamagedInPlaceFallsBackToTheObjects) {
    History h;
    make_line(h, 6);
    h.commit("side", 1010, {"c2"});
    h.commit("merge", 1011, {"c5", "side"});
    h.ref("refs/heads/main", "merge");
    h.repo.git({"repack", "-adq"});
    GraphCache plain_cache;
    const std::vector<Row> expected = rows_of(h, build(h, plain_cache));
    ASSERT_EQ(expected.size(), 8u);
    const std::vector<std::string> expected_search = searched(h, "c");

    h.repo.git({"commit-graph", "write", "--reachable"});
    const fs::path file = h.repo.path() / ".git/objects/info/commit-graph";
    const std::string good = tw::test::read_file(file);
    const auto chunks = graph_chunks(good);
    const size_t oidl = chunks.at("OIDL").first;
    const size_t cdat = chunks.at("CDAT").first;
    // The file's position of a commit (the ids are sorted).
    auto pos_of = [&](const std::string& name) {
        std::vector<std::string> ids;
        for (const auto& [n, id] : h.ids) ids.push_back(id);
        std::sort(ids.begin(), ids.end());
        return static_cast<uint32_t>(std::find(ids.begin(), ids.end(), h.ids.at(name)) - ids.begin());
    };
    auto parent_at = [&](const std::string& name, int k) { return cdat + pos_of(name) * 36 + 20 + 4 * k; };
    auto level_at = [&](const std::string& name) { return cdat + pos_of(name) * 36 + 28; };
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    const std::vector<Case> cases = {
        {"parents that loop", [&](std::string& b) { put_be32(b, parent_at("c2", 0), pos_of("c4")); }},
        {"parents that loop, levels unset",
         [&](std::string& b) {
             put_be32(b, parent_at("c2", 0), pos_of("c4"));
             for (const auto& [n, id] : h.ids) {
                 for (int i = 0; i < 3; ++i) b[level_at(n) + i] = 0;
                 b[level_at(n) + 3] = static_cast<char>(b[level_at(n) + 3] & 3);
             }
         }},
        {"a parent dropped", [&](std::string& b) { put_be32(b, parent_at("c3", 0), 0x70000000u); }},
        {"a parent's id changed", [&](std::string& b) { b[oidl + pos_of("c1") * 20 + 19] ^= 1; }},
        {"a chunk past the end", [&](std::string& b) { b[8 + 12 + 4 + 2] = 0x7f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        c.damage(bytes);
        rewrite(file, bytes);
        GraphCache cache;
        EXPECT_EQ(rows_of(h, build(h, cache)), expected);
        EXPECT_EQ(searched(h, "c"), expected_search);
    }
}

// A commit-graph file whose fanout claims 300 million commits (a sparse file
// of that length) takes no memory on its word: the graph and the search are
// the objects' ones.
TEST(GraphBuild, CommitGraphFileClaimingHugeCountsTakesNoMemoryOnItsWord) {
    History h;
    make_example(h);
    GraphCache plain_cache;
    const std::vector<Row> expected = rows_of(h, build(h, plain_cache));
    const std::vector<std::string> expected_search = searched(h, "b");

    const uint64_t claimed = 300'000'000;
    std::string head = "CGPH";
    head += std::string{1, 1, 3, 0};
    const uint64_t table = 8 + 4 * 12;
    const std::pair<const char*, uint64_t> chunks[] = {
        {"OIDF", 1024}, {"OIDL", claimed * 20}, {"CDAT", claimed * 36}, {"\0\0\0\0", 0}};
    uint64_t at = table;
    for (const auto& [id, length] : chunks) {
        head.append(id, 4);
        for (int b = 7; b >= 0; --b) head += static_cast<char>(at >> (8 * b));
        at += length;
    }
    for (uint32_t b = 0; b < 256; ++b) {
        head += std::string(4, '\0');
        put_be32(head, head.size() - 4, static_cast<uint32_t>(claimed * (b + 1) / 256));
    }
    const fs::path file = h.repo.path() / ".git/objects/info/commit-graph";
    fs::create_directories(file.parent_path());
    tw::test::write_file(file, head);
    fs::resize_file(file, at + 20);

    const auto peak = tw::test::peak_kib_in_child([&] {
        GraphCache cache;
        RepoPtr repo = h.open();
        auto built = build_commit_graph(repo.get(), cache, GraphScope::All);
        return built.ok() && rows_of(h, *built) == expected && searched(h, "b") == expected_search;
    });
    ASSERT_TRUE(peak) << "the build failed or took too much memory";
    EXPECT_LT(*peak, 128 * 1024) << "KiB at the peak";
}

// Commits no reference reaches, with huge messages, cost the first search
// and the build nothing: only what the walk reaches is read whole.
TEST(GraphBuild, UnreachableHugeCommitsCostNoMemory) {
    History h;
    make_example(h);
    const std::string message(12 << 20, 'x');
    for (int i = 0; i < 24; ++i) h.commit("u" + std::to_string(i), 100 + i, {"A"}, {}, message + std::to_string(i));
    // Every object, reachable or not, in one pack.
    const std::string all = h.repo.git({"cat-file", "--batch-all-objects", "--batch-check=%(objectname)"});
    h.repo.git({"pack-objects", "-q", "--window=0", ".git/objects/pack/pack"}, all + "\n");
    h.repo.git({"prune-packed"});
    ASSERT_FALSE(fs::exists(h.repo.path() / ".git/objects" / h.ids.at("u0").substr(0, 2) / h.ids.at("u0").substr(2)));
    const auto peak = tw::test::peak_kib_in_child([&] {
        Session s = tw::test::open_ok(h.repo.path());
        auto found = s.search_commits("b", 10);
        return found.ok() && found->size() == 1u && s.graph && s.graph->row_count() == 5u;
    });
    ASSERT_TRUE(peak) << "the search failed or took too much memory";
    EXPECT_LT(*peak, 128 * 1024) << "KiB at the peak";
}
