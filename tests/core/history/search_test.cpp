#include "core/history/search.hpp"
#include "core/base/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "core/session/session.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
namespace fs = std::filesystem;
using tw::test::TestRepo;

namespace {

const char* const empty_tree = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

Session open_session(const fs::path& path) {
    auto s = Session::open(path.string());
    EXPECT_TRUE(s.ok()) << (s ? "" : s.error().display());
    return std::move(s).value();
}

// Commits written object by object, so each has exactly the committer time,
// summary and author a test needs.
struct Commits {
    TestRepo repo;
    std::map<std::string, std::string> ids;

    std::string add(const std::string& name, int64_t time, const std::vector<std::string>& parents,
                    const std::string& summary, const std::string& author) {
        std::string body = "tree " + std::string(empty_tree) + "\n";
        for (const auto& p : parents) body += "parent " + ids.at(p) + "\n";
        body += "author " + author + " " + std::to_string(time) + " +0000\n";
        body += "committer C <c@example.com> " + std::to_string(time) + " +0000\n\n" + summary + "\n";
        return ids[name] = repo.git({"hash-object", "-t", "commit", "-w", "--literally", "--stdin"}, body);
    }
    std::string name_of(const std::string& id) const {
        for (const auto& [n, i] : ids)
            if (i == id) return n;
        return id;
    }
    std::vector<std::string> names(const std::vector<GraphRow>& rows) const {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(name_of(r.id));
        return out;
    }
    void remove_object(const std::string& name) const {
        const std::string& id = ids.at(name);
        fs::remove(repo.path() / ".git" / "objects" / id.substr(0, 2) / id.substr(2));
    }
};

// Rows (scope all): s1, c4, c3, c2, c1. c3's author name is not valid UTF-8.
Commits search_fixture() {
    Commits c;
    c.add("c1", 1, {}, "Initial import", "Zo\xC3\xAB \xC3\x9Cnal <zoe@example.com>");
    c.add("c2", 2, {"c1"}, "Fix PARSER crash", "Bob Stone <bob@work.org>");
    c.add("c3", 3, {"c2"}, "Docs", "J\xF6rg <j@example.com>");
    c.add("c4", 4, {"c3"}, "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 release", "Ann <ann@example.com>");
    c.add("s1", 5, {"c2"}, "side parser work", "Bob Stone <bob@work.org>");
    c.repo.git({"update-ref", "refs/heads/main", c.ids.at("c4")});
    c.repo.git({"update-ref", "refs/heads/side", c.ids.at("s1")});
    return c;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(UnicodeLower, FullMappingAndFinalSigma) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"MiXeD 42", "mixed 42"},
        {"\xC3\x80\xC3\x89", "\xC3\xA0\xC3\xA9"},                               // ÀÉ -> àé
        {"\xC4\xB0", "i\xCC\x87"},                                              // İ -> i + combining dot
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ -> οδος (final ς)
        {"\xCE\xA3", "\xCF\x83"},                                               // a lone Σ -> σ
        {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                               // ΣΑ -> σα
        {"\xCE\x91\xCE\xA3'\xCE\x91", "\xCE\xB1\xCF\x83'\xCE\xB1"},             // Σ inside a word -> σ
        {"\xE1\xBA\x9E", "\xC3\x9F"},                                           // ẞ -> ß
    };
    for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.in), c.out) << c.in;
}

TEST(CommitSearch, MatchesSummaryAuthorAndIdWhateverTheCase) {
    Commits c = search_fixture();
    Session s = open_session(c.repo.path());
    std::string c2 = c.ids.at("c2");
    std::string c2_upper = c2.substr(0, 7);
    std::transform(c2_upper.begin(), c2_upper.end(), c2_upper.begin(), ::toupper);

    struct Case {
        std::string query;
        Names expected;
    } cases[] = {
        {"parser", {"s1", "c2"}},
        {"PARSER", {"s1", "c2"}},
        {"zo\xC3\xAB \xC3\x9Cnal", {"c1"}},                        // "zoë Ünal"
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", {"c4"}},              // ΟΔΟΣ
        {"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82 ", {"c4"}},             // "οδος " with its space
        {"BOB@WORK", {"s1", "c2"}},
        {" ", {"s1", "c4", "c2", "c1"}},                           // "Docs", no name: no space
        {"\xEF\xBF\xBDrg", {}},  // the invalid name counts as empty, not as "\uFFFDrg"
        {"import\nzo", {"c1"}},                                    // across summary and name
        {c2.substr(0, 7), {"c2"}},
        {c2_upper, {"c2"}},
        {c2 + "0", {}},                                            // 41 digits: only texts could match
        {"nothing like this", {}},
    };
    for (const auto& k : cases) {
        auto rows = s.search_commits(k.query, 100);
        ASSERT_TRUE(rows.ok()) << rows.error().display();
        EXPECT_EQ(c.names(*rows), k.expected) << k.query;
    }

    // A row is the graph's row, index and lanes included.
    auto rows = s.search_commits("fix parser", 100);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 1u);
    auto page = s.graph_page(3, 1);
    ASSERT_TRUE(page.ok());
    const GraphRow& a = rows->front();
    const GraphRow& b = page->rows.front();
    EXPECT_EQ(a.index, 3u);
    EXPECT_EQ(std::tie(a.index, a.id, a.summary, a.author_name, a.time, a.lane, a.parent_indices, a.parent_lanes),
              std::tie(b.index, b.id, b.summary, b.author_name, b.time, b.lane, b.parent_indices, b.parent_lanes));
}

TEST(CommitSearch, LimitEmptyQueryAndScope) {
    Commits c = search_fixture();
    Session s = open_session(c.repo.path());

    auto none = s.search_commits("", 10);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    ASSERT_TRUE(s.graph);  // the graph is built, the index is not
    EXPECT_FALSE(s.graph->search_index);

    auto zero = s.search_commits("parser", 0);
    ASSERT_TRUE(zero.ok());
    EXPECT_TRUE(zero->empty());
    ASSERT_TRUE(s.graph->search_index);
    EXPECT_EQ(s.graph->search_index->size(), 5u);

    auto two = s.search_commits(" ", 2);
    ASSERT_TRUE(two.ok());
    EXPECT_EQ(c.names(*two), (Names{"s1", "c4"}));

    ASSERT_TRUE(s.set_graph_scope(GraphScope::Current).ok());
    auto current = s.search_commits("parser", 10);
    ASSERT_TRUE(current.ok());
    EXPECT_EQ(c.names(*current), (Names{"c2"}));
}

TEST(CommitSearch, IndexTextsSurviveARebuild) {
    Commits c = search_fixture();
    Session s = open_session(c.repo.path());
    ASSERT_TRUE(s.search_commits("x", 10).ok());
    EXPECT_EQ(s.graph_cache->search_reads_last_index, 5u);

    c.add("c5", 6, {"c4"}, "Parser again", "Ann <ann@example.com>");
    c.repo.git({"update-ref", "refs/heads/main", c.ids.at("c5")});
    s.invalidate(SessionCache::Graph);
    auto rows = s.search_commits("parser", 10);
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(c.names(*rows), (Names{"c5", "s1", "c2"}));
    EXPECT_EQ(s.graph_cache->search_reads_last_index, 1u);  // only the new commit was read
}

// The texts read ahead in steps, stepping aside when asked, leave the index
// the first search would make: that search then reads no commit to match.
TEST(CommitSearch, TextsFilledAheadInStepsMakeTheIndex) {
    Commits c = search_fixture();
    Session s = open_session(c.repo.path());
    ASSERT_TRUE(s.rebuild_graph().ok());
    uint32_t row = 0;
    int steps = 0;
    while (row < s.graph->row_count()) {
        // Each step stands aside after two rows, as for a waiting command.
        int asked = 0;
        auto next = fill_search_texts(*s.graph, s.raw(), *s.graph_cache, row, [&] { return ++asked > 2; });
        ASSERT_TRUE(next.ok()) << next.error().display();
        EXPECT_GT(*next, row);
        row = *next;
        ++steps;
    }
    EXPECT_EQ(steps, 3);
    ASSERT_TRUE(s.graph->search_index.has_value());
    auto rows = s.search_commits("parser", 10);
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(c.names(*rows), (Names{"s1", "c2"}));
    // A step on a graph with its index reads nothing.
    auto again = fill_search_texts(*s.graph, s.raw(), *s.graph_cache, 0, [] { return true; });
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, s.graph->row_count());
}

// With git's commit-graph file and no graph built yet, a search walks the
// rows only as far as it needs; its rows are those of the built graph's
// search, whatever the limit, and it leaves no graph behind.
TEST(CommitSearch, FirstSearchWithTheCommitGraphFileGivesTheBuiltGraphsRows) {
    TW_SKIP_WITHOUT_OWN_READERS();
    Commits c = search_fixture();
    c.add("m1", 6, {"c4", "s1"}, "Merge side parser", "Ann <ann@example.com>");
    c.add("t1", 7, {"m1"}, "Tip", "Bob Stone <bob@work.org>");
    c.repo.git({"update-ref", "refs/heads/main", c.ids.at("t1")});
    c.repo.git({"commit-graph", "write", "--reachable"});
    c.add("n1", 8, {"t1"}, "Parser after the file", "Ann <ann@example.com>");
    c.repo.git({"update-ref", "refs/heads/main", c.ids.at("n1")});
    const std::string c2 = c.ids.at("c2").substr(0, 6);
    const std::string queries[] = {"parser", "BOB", " ", "ann@", c2, "nothing like this"};
    for (const std::string& q : queries) {
        for (uint32_t limit : {0u, 1u, 2u, 100u}) {
            SCOPED_TRACE(q + " / " + std::to_string(limit));
            Session built = open_session(c.repo.path());
            ASSERT_TRUE(built.rebuild_graph().ok());
            auto expected = built.search_commits(q, limit);
            Session fresh = open_session(c.repo.path());
            auto rows = fresh.search_commits(q, limit);
            ASSERT_TRUE(expected.ok() && rows.ok());
            EXPECT_FALSE(fresh.graph);
            ASSERT_EQ(rows->size(), expected->size());
            for (size_t i = 0; i < rows->size(); ++i) {
                const GraphRow& a = (*rows)[i];
                const GraphRow& b = (*expected)[i];
                EXPECT_EQ(std::tie(a.index, a.id, a.summary, a.author_name, a.time, a.lane, a.parent_indices,
                                   a.parent_lanes, a.is_signed),
                          std::tie(b.index, b.id, b.summary, b.author_name, b.time, b.lane, b.parent_indices,
                                   b.parent_lanes, b.is_signed));
            }
        }
    }
}

TEST(CommitSearch, UnreadableCommitsFailWithoutAPartialAnswer) {
    Commits c = search_fixture();
    RepoPtr builder = tw::test::open_git2(c.repo.path());
    GraphCache cache;
    auto graph = build_commit_graph(builder.get(), cache, GraphScope::All);
    ASSERT_TRUE(graph.ok());

    // c3 (row 2) disappears while the index is built: nothing is indexed, but
    // the texts read before it stay in the cache.
    c.remove_object("c3");
    RepoPtr repo = tw::test::open_git2(c.repo.path());
    auto failed = search_graph_commits(*graph, repo.get(), cache, "parser", 10);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), CoreError::Kind::Git);
    EXPECT_FALSE(graph->search_index);
    EXPECT_EQ(cache.search_texts.size(), 2u);

    // With an index in place, a matching row whose commit is gone fails too.
    SearchEntry docs{"docs\n\nj@example.com"};
    git_oid c3;
    git_oid_fromstr(&c3, c.ids.at("c3").c_str());
    cache.search_texts.emplace(c3, docs);
    ASSERT_TRUE(search_graph_commits(*graph, repo.get(), cache, "parser", 10).ok());
    auto gone = search_graph_commits(*graph, repo.get(), cache, "docs", 10);
    EXPECT_FALSE(gone.ok());
}

// ---------------------------------------------------------------------------
// Code search

namespace {

struct CodeRepo {
    TestRepo repo;
    std::string k1, k2, k4;
    CodeRepo() {
        k1 = repo.commit("add app", {{"src/app.c", "int fooobar = 1;\n"}, {"a.txt", "a\n"}});
        k2 = repo.commit("add needle", {{"src/app.c", "int fooobar = 1;\nneedle here\n"}});
        repo.git({"checkout", "-q", "-b", "side"});
        k4 = repo.commit("side needle", {{"side.c", "needle\n"}});
        repo.checkout("main");
    }
};

std::vector<std::string> sorted_ids(const std::vector<GraphRow>& rows) {
    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST(CodeSearch, ModesQueriesAndLimit) {
    CodeRepo r;
    Session s = open_session(r.repo.path());
    fs::path trap = tw::test::make_temp_dir("trap") / "out";
    using Mode = std::optional<std::string>;
    struct Case {
        Mode mode;
        std::string query;
        std::vector<std::string> expected;
    } cases[] = {
        {std::nullopt, "needle", {r.k2, r.k4}},
        {"code", "needle", {r.k2, r.k4}},
        {"-S", "needle", {r.k2, r.k4}},
        {"", "needle", {r.k2, r.k4}},
        {std::nullopt, " \t needle \n", {r.k2, r.k4}},
        {"Regex", "fo+bar", {}},  // plain text: no commit adds "fo+bar"
        {"regex", "fo+bar", {r.k1}},
        {"-G", "fo+bar", {r.k1}},
        {"regex", "(", {}},  // git refuses the expression
        {"path", "src/app.c", {r.k1, r.k2}},
        {"path", "src", {r.k1, r.k2}},
        {"path", "*.c", {}},  // a path is literal, never a glob
        {std::nullopt, "--output=" + trap.string(), {}},
        {"regex", "--output=" + trap.string(), {}},
    };
    for (const auto& k : cases) {
        auto rows = s.search_code(k.mode, k.query, 50);
        ASSERT_TRUE(rows.ok()) << rows.error().display();
        EXPECT_EQ(sorted_ids(*rows), sorted(k.expected)) << k.mode.value_or("(null)") << " " << k.query;
    }
    EXPECT_FALSE(fs::exists(trap));

    auto zero = s.search_code(std::nullopt, "needle", 0);
    ASSERT_TRUE(zero.ok());
    EXPECT_TRUE(zero->empty());

    // Each row is the graph's own row for that commit.
    auto one = s.search_code("regex", "fo+bar", 5);
    ASSERT_TRUE(one.ok());
    ASSERT_EQ(one->size(), 1u);
    git_oid k1;
    git_oid_fromstr(&k1, r.k1.c_str());
    EXPECT_EQ(std::optional<uint32_t>(one->front().index), find_graph_row(*s.graph, k1));
}

TEST(CodeSearch, BlankQueryScopeAndBareRepository) {
    CodeRepo r;
    Session s = open_session(r.repo.path());
    auto blank = s.search_code(std::nullopt, " \t ", 10);
    ASSERT_TRUE(blank.ok());
    EXPECT_TRUE(blank->empty());
    EXPECT_TRUE(s.graph);  // built even though git never ran

    ASSERT_TRUE(s.set_graph_scope(GraphScope::Current).ok());
    auto current = s.search_code(std::nullopt, "needle", 10);
    ASSERT_TRUE(current.ok());
    EXPECT_EQ(sorted_ids(*current), (std::vector<std::string>{r.k2}));

    // A bare repository has no working directory; git runs in the repository itself.
    fs::path bare = tw::test::make_temp_dir("bare") / "code.git";
    tw::test::sh(r.repo.path(), {"git", "clone", "-q", "--bare", r.repo.str(), bare.string()});
    Session b = open_session(bare);
    auto rows = b.search_code(std::nullopt, "needle", 10);
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(sorted_ids(*rows), sorted({r.k2, r.k4}));
    EXPECT_EQ(code_search_files(b.raw(), r.k2, "needle"), (std::vector<std::string>{"src/app.c"}));
}

TEST(CodeSearch, FilesOfACommit) {
    CodeRepo r;
    r.repo.checkout("side");
    std::string k5 = r.repo.commit("two files", {{"x.txt", "needle\n"}, {"y.txt", "other\n"}, {"side.c", ""}});
    Session s = open_session(r.repo.path());
    fs::path trap = tw::test::make_temp_dir("trap") / "out";
    struct Case {
        std::string id;
        std::string query;
        std::vector<std::string> expected;
    } cases[] = {
        {r.k2, "needle", {"src/app.c"}},
        {r.k1, "fooobar", {"src/app.c"}},  // a root commit's files are its changes too
        {r.k2, "  needle ", {"src/app.c"}},
        {k5, "needle", {"side.c", "x.txt"}},  // added in one, removed in the other
        {r.k2, "absent", {}},
        {r.k2, "   ", {}},
        {std::string(40, '0'), "needle", {}},
        {"--output=" + trap.string(), "needle", {}},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(code_search_files(s.raw(), k.id, k.query), k.expected) << k.id << " " << k.query;
    }
    EXPECT_FALSE(fs::exists(trap));
    EXPECT_FALSE(s.graph);  // the file search never builds the graph
}

// A commit's search text read from its bytes is the one libgit2's parser
// gives, or none where the plain reading steps aside (libgit2 then reads it).
TEST(CommitSearch, TextFromBytesIsLibgit2s) {
    TestRepo repo;
    repo.commit("base", {{"f", "x\n"}});
    const std::string tree = repo.git({"rev-parse", "HEAD^{tree}"});
    struct {
        std::string name;
        std::string author;   // the text after "author "
        std::string extra;    // more header lines
        std::string message;  // after the empty line
        bool plain;           // the bytes are read without libgit2
    } cases[] = {
        {"simple", "Ann Lee <ann@example.com> 1 +0000", "", "Fix the parser\n", true},
        {"wrapped first paragraph", "Ann <a@x> 1 +0000", "", "first line\n  second\tline\n\nbody\n", true},
        {"leading newlines and tabs", "Ann <a@x> 1 +0000", "", "\n\n\tIndented  twice\n", true},
        {"carriage returns", "Ann <a@x> 1 +0000", "", "dos line\r\nnext\r\n", true},
        {"empty message", "Ann <a@x> 1 +0000", "", "", true},
        {"spaces around name and mail", "  Ann  Lee  <  a@x > 1 +0000", "", "m\n", true},
        {"name not UTF-8", "Bad \xff Name <a@x> 1 +0000", "", "m\n", true},
        {"signed", "Ann <a@x> 1 +0000", "gpgsig -----BEGIN PGP SIGNATURE-----\n \n -----END PGP SIGNATURE-----\n",
         "Signed work\n", true},
        {"encoding header", "Ann <a@x> 1 +0000", "encoding ISO-8859-1\n", "caf\xe9\n", true},
        {"line of spaces in the summary", "Ann <a@x> 1 +0000", "", "one\n   \ntwo\n", false},
        {"two angle brackets", "Ann <x> <a@x> 1 +0000", "", "m\n", false},
    };
    auto git2 = tw::test::open_git2(repo.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string raw = "tree " + tree + "\nauthor " + c.author + "\ncommitter C <c@x> 2 +0000\n" + c.extra + "\n" +
                          c.message;
        std::string id = repo.git({"hash-object", "-t", "commit", "-w", "--stdin", "--literally"}, raw);
        git_oid oid;
        ASSERT_EQ(git_oid_fromstr(&oid, id.c_str()), 0);
        git_commit* commit_raw = nullptr;
        ASSERT_EQ(git_commit_lookup(&commit_raw, git2.get(), &oid), 0);
        CommitPtr commit(commit_raw);
        SearchEntry expected = make_search_entry(commit.get());

        std::optional<SearchEntry> from_bytes = search_entry_from_raw(raw);
        EXPECT_EQ(from_bytes.has_value(), c.plain);
        if (from_bytes) EXPECT_EQ(from_bytes->text, expected.text);
    }
}
