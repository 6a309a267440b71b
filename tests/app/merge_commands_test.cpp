/*
 * Runs merge, cherry-pick, revert and the ending of an operation as bridge commands on a
 * repository made for the test. The first test is one long sequence in which each step needs the
 * history left by the step before. The second sends incomplete or mistyped arguments and checks
 * that the error names the right key and that HEAD stays put.
 */
#include <gtest/gtest.h>

#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

TEST(MergeCommands, MergePickRevertAndEndAnOperationThroughTheBridge) {
    TestApp t;
    TestRepo repo;
    std::string base = repo.commit("base", {{"base.txt", "base\n"}});
    repo.branch("feature");
    repo.checkout("feature");
    std::string one = repo.commit("feature one", {{"a.txt", "a\n"}});
    std::string two = repo.commit("feature two", {{"b.txt", "b\n"}});
    repo.checkout("main");
    std::string p = "{\"path\":" + to_json(repo.str());

    // main has gained no commit since feature branched off, so the merge only moves the branch
    // forward.
    auto ff = t.call("merge_branch", p + ",\"name\":\"feature\"}");
    ASSERT_TRUE(ff.ok) << ff.text;
    EXPECT_TRUE(contains(ff.text, "Fast-forward")) << ff.text;
    EXPECT_EQ(t.call("merge_branch", p + ",\"name\":\"feature\"}").text, "\"Already up to date.\"");

    // The ids go in newest first and are reverted in that order. The log also lists the newest
    // first, so "feature one", reverted last, is on top.
    auto reverted = t.call("revert_many", p + ",\"ids\":[" + to_json(two) + "," + to_json(one) + "]}");
    ASSERT_TRUE(reverted.ok) << reverted.text;
    EXPECT_EQ(repo.git({"log", "-2", "--format=%s"}), "Revert \"feature one\"\nRevert \"feature two\"");
    // Can apply cleanly because the revert above has taken a.txt away again.
    ASSERT_TRUE(t.call("cherry_pick", p + ",\"id\":" + to_json(one) + "}").ok);
    ASSERT_TRUE(t.call("revert_commit", p + ",\"id\":" + to_json(base) + "}").ok);
    EXPECT_EQ(repo.git({"log", "-2", "--format=%s"}), "Revert \"base\"\nfeature one");

    repo.make_merge_conflict();
    // Ends the conflicted merge, so the continue that follows has nothing to act on.
    auto aborted = t.call("abort_operation", p + "}");
    ASSERT_TRUE(aborted.ok) << aborted.text;
    auto nothing = t.call("continue_operation", p + "}");
    EXPECT_FALSE(nothing.ok);
    EXPECT_EQ(nothing.text, "no operation in progress");

    // An empty list is an error, not a success that did nothing.
    auto empty = t.call("cherry_pick_many", p + ",\"ids\":[]}");
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.text, "no commits to cherry-pick");
}

TEST(MergeCommands, MissingOrMistypedArgumentsRunNothing) {
    TestApp t;
    TestRepo repo;
    std::string head = repo.commit("base", {{"base.txt", "base\n"}});
    std::string p = "{\"path\":" + to_json(repo.str());
    struct Case {
        const char* command;
        std::string args;
        const char* key;
    };
    // Each row has one fault: a key left out, a number where a string belongs, or a string where a
    // list belongs. The last field is the key the error must name.
    const Case cases[] = {
        {"merge_branch", p + "}", "name"},
        {"cherry_pick", p + ",\"id\":7}", "id"},
        {"revert_commit", "{\"id\":" + to_json(head) + "}", "path"},
        {"cherry_pick_many", p + ",\"ids\":\"" + head + "\"}", "ids"},
        {"revert_many", p + "}", "ids"},
        {"abort_operation", "{}", "path"},
        {"continue_operation", "{\"path\":1}", "path"},
    };
    for (const auto& c : cases) {
        auto a = t.call(c.command, c.args);
        EXPECT_FALSE(a.ok) << c.command;
        std::string prefix = std::string("invalid args `") + c.key + "` for command `" + c.command + "`";
        EXPECT_EQ(a.text.rfind(prefix, 0), 0u) << a.text;
    }
    // The same commit at HEAD shows that none of the refused calls made a new one.
    EXPECT_EQ(repo.head(), head);
}
