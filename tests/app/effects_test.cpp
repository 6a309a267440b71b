// The cache effects of the command table's rows, through the real handlers:
// a command drops the session's commit graph as its row says (after success
// only, or always), and a command without that effect keeps it.
#include <gtest/gtest.h>

#include "app/registry.hpp"
#include "app/state.hpp"
#include "core/base/bytes.hpp"
#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

namespace {

// Quotes and escapes the text as JSON, so a path with a quote or backslash in it still makes a
// valid request.
std::string q(const std::string& s) { return to_json(s); }

// False both when the path has no session and when its session holds no graph. A false result
// therefore proves a drop just when the graph was seen before the command ran.
bool has_graph(TestApp& t, const std::string& path) {
    auto shared = get_session(*t.app.state(), path);
    return shared && shared->lock()->graph != nullptr;
}

}  // namespace

TEST(Effects, TheGraphIsDroppedAsTheRowSays) {
    struct Case {
        const char* command;
        std::string args;  // after the path
        bool ok;
        // The outcome for these arguments, not the row's flag: create_branch has it true for
        // "topic" and false for "bad..name", because its drop depends on success.
        bool graph_dropped;
    } cases[] = {
        // dropped after success only
        {"create_branch", R"("name":"topic")", true, true},
        {"create_branch", R"("name":"bad..name")", false, false},
        {"create_tag", R"("name":"v1")", true, true},
        {"remove_remote", R"("name":"nope")", false, false},
        {"checkout_commit", R"("id":"0000000000000000000000000000000000000000")", false, false},
        {"apply_patch",
         R"("patchContent":")" +
             base64_encode("diff --git a/n.txt b/n.txt\nnew file mode 100644\n--- /dev/null\n+++ b/n.txt\n@@ -0,0 +1 @@\n+n\n") +
             R"(","threeWay":false)",
         true, true},
        {"apply_patch", R"("patchContent":"","threeWay":true)", false, false},
        // dropped also when git refused
        {"merge_branch", R"("name":"no-such-branch")", false, true},
        {"add_worktree", R"("worktreePath":"","branch":"no-such-branch")", false, true},
        {"interactive_rebase", R"("from":"no-such-commit","steps":[])", false, true},
        {"cherry_pick_many", R"("ids":[])", false, true},
        {"revert_commit", R"("id":"no-such-commit")", false, true},
        {"abort_operation", "", false, true},
        {"continue_operation", "", false, true},
        {"prune_worktrees", "", true, true},
        {"bisect_start", "", true, true},
        {"bisect_start", R"("bad":"HEAD","good":null)", true, true},
        {"bisect_step", R"("decision":"maybe")", false, true},
        {"bisect_run", R"("script":"")", false, true},
        {"bisect_reset", "", true, true},
        // kept
        {"list_refs", "", true, false},
        {"bisect_status", "", true, false},
        {"range_diff", R"("range1":"HEAD@{1}..HEAD","range2":"HEAD")", false, false},
        {"check_patch", R"("patchContent":"")", false, false},
        {"format_workdir_patch", R"("stagedOnly":false)", true, false},
        {"stash_save", "", false, false},
        {"unlock_worktree", R"("worktreePath":"/nowhere")", false, false},
        {"add_remote", R"("name":"origin","url":"/nowhere")", true, false},
    };
    // A fresh app and repository per case keep a started bisect, a new branch or a dropped graph
    // from reaching the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        TestApp t;
        TestRepo repo;
        repo.commit("one", {{"a.txt", "a\n"}});
        // Left without its closing brace so that arguments can follow: with "name":"v1" the
        // request ends as ,"name":"v1"}, and with no arguments as a bare }.
        const std::string path = "{\"path\":" + q(repo.str());
        // The graph has to be in the session first, or a case expecting a drop would pass without
        // the command doing anything.
        ASSERT_TRUE(t.call("build_graph", path + "}").ok);
        ASSERT_TRUE(has_graph(t, repo.str()));
        auto a = t.call(c.command, path + (c.args.empty() ? "" : ",") + c.args + "}");
        EXPECT_EQ(a.ok, c.ok) << a.text;
        EXPECT_EQ(!has_graph(t, repo.str()), c.graph_dropped);
        // The row says the same.
        const CommandRow* row = find_command(c.command);
        ASSERT_NE(row, nullptr);
        const bool drops = has_cache(row->effects.drops, SessionCache::Graph);
        // For the refused merge_branch, ok is false, so the row must drop the graph and say
        // Always. For list_refs, ok is true, so the row must not name the graph. A refused case
        // that keeps the graph fits both a row without the effect and one that drops after
        // success.
        EXPECT_EQ(drops && (c.ok || row->effects.when == Effects::When::Always), c.graph_dropped);
    }
}
