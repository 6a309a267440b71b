/*
 * Drives the history commands as JSON text in and JSON text out, against a repository built for
 * each test. Both tests build the graph first and then name the same repository by its path in the
 * later calls. The first test walks through scope, paging, refs, commit details and local identity
 * in one sequence. The second also looks past the bridge into the session itself, to see when the
 * search index appears.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/state.hpp"
#include "core/base/json.hpp"
#include "core/history/graph.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

TEST(HistoryCommands, GraphScopeRefsAndCommitsThroughTheBridge) {
    TestApp t;
    TestRepo repo;
    std::string first = repo.commit("first", {{"a", "1"}});
    std::string second = repo.commit("second", {{"a", "2"}});
    // Left without its closing brace, so that each call can append its own arguments and then
    // close the object.
    std::string p = "{\"path\":" + to_json(repo.str());

    EXPECT_EQ(t.call("build_graph", p + "}").text, "{\"rowCount\":2,\"laneCount\":1}");
    EXPECT_EQ(t.call("get_graph_scope", p + "}").text, "\"all\"");
    // Setting the scope answers with the counts of a graph, as build_graph does. Both commits are
    // on the local branch, so the narrower scope still gives 2 rows.
    EXPECT_EQ(t.call("set_graph_scope", p + ",\"scope\":\"local\"}").text, "{\"rowCount\":2,\"laneCount\":1}");
    EXPECT_EQ(t.call("get_graph_scope", p + "}").text, "\"local\"");
    auto bad_scope = t.call("set_graph_scope", p + ",\"scope\":\"everything\"}");
    EXPECT_FALSE(bad_scope.ok);
    // rfind with position 0 matches only at the start, which makes this a prefix test; the wording
    // after the colon is left open.
    EXPECT_EQ(bad_scope.text.rfind("invalid args `scope` for command `set_graph_scope`: ", 0), 0u) << bad_scope.text;

    // Rows run from the newest commit down: row 0 is "second", so "first" is found on row 1 below.
    auto page = t.call("graph_page", p + ",\"start\":0,\"count\":1}");
    ASSERT_TRUE(page.ok) << page.text;
    EXPECT_NE(page.text.find("\"id\":\"" + second + "\""), std::string::npos) << page.text;
    EXPECT_EQ(t.call("graph_row_of", p + ",\"id\":\"" + first + "\"}").text, "1");

    auto refs = t.call("list_refs", p + "}");
    ASSERT_TRUE(refs.ok) << refs.text;
    EXPECT_NE(refs.text.find("\"name\":\"refs/heads/main\""), std::string::npos) << refs.text;

    auto recent = t.call("recent_commits", p + ",\"limit\":1}");
    ASSERT_TRUE(recent.ok) << recent.text;
    EXPECT_NE(recent.text.find("\"summary\":\"second\""), std::string::npos) << recent.text;
    EXPECT_EQ(recent.text.find("\"summary\":\"first\""), std::string::npos) << recent.text;

    auto details = t.call("commit_details", p + ",\"id\":\"" + first + "\"}");
    ASSERT_TRUE(details.ok) << details.text;
    EXPECT_EQ(details.text.rfind("{\"id\":\"" + first + "\",\"summary\":\"first\"", 0), 0u) << details.text;

    EXPECT_EQ(t.call("set_local_identity", p + ",\"name\":\"Local\",\"email\":\"l@example.com\"}").text, "null");
    auto who = t.call("identity", p + "}");
    EXPECT_EQ(who.text.rfind("{\"name\":\"Local\",\"email\":\"l@example.com\",\"source\":", 0), 0u) << who.text;
    EXPECT_EQ(t.call("clear_local_identity", p + "}").text, "null");
    // git config exits with 1 for a key that is not set, so clearing removes the name instead of
    // leaving it empty.
    EXPECT_EQ(repo.git_status({"config", "--local", "user.name"}), 1);
}

// A graph page shown starts the reading of the search texts behind it: the
// graph's index is made without any search, and the first search then reads
// no commit to match.
TEST(HistoryCommands, AShownGraphPageReadsTheSearchTextsInTheBackground) {
    TestApp t;
    TestRepo repo;
    for (int i = 0; i < 30; ++i) repo.commit("change " + std::to_string(i), {{"a", std::to_string(i)}});
    std::string p = "{\"path\":" + to_json(repo.str());
    ASSERT_TRUE(t.call("build_graph", p + "}").ok);
    ASSERT_TRUE(t.call("graph_page", p + ",\"start\":0,\"count\":5}").ok);

    auto shared = get_session(*t.app.state(), repo.str());
    ASSERT_TRUE(shared);
    bool indexed = false;
    for (int i = 0; i < 200 && !indexed; ++i) {
        // The value lock() returns lives only for this statement, so it is not held during the
        // sleep. The loop waits at most 200 times 50 ms, about 10 seconds.
        indexed = shared->lock()->graph->search_index.has_value();
        if (!indexed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The index must exist before the search below, otherwise its read count would say nothing
    // about the background work.
    ASSERT_TRUE(indexed);
    auto found = t.call("search_commits", p + ",\"query\":\"change 1\",\"limit\":100}");
    ASSERT_TRUE(found.ok) << found.text;
    // The page showed rows 0 to 4, changes 29 to 25. Change 19 is on row 10, so finding it needs
    // the text of a commit that was not shown.
    EXPECT_NE(found.text.find("\"summary\":\"change 19\""), std::string::npos) << found.text;
    EXPECT_EQ(shared->lock()->graph_cache->search_reads_last_index, 0u);
}
