/*
 * Drives the rebase and squash commands with JSON arguments against real repositories, then asks
 * git itself for the resulting history. The string p holds an object that is left open after the
 * path, so each call appends its own keys and the closing brace. The steps within a test depend on
 * their order, because a rebase gives the rewritten commits new ids.
 */
#include <gtest/gtest.h>

#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

TEST(RebaseCommands, ListRewordAndSquashThroughTheBridge) {
    TestApp t;
    TestRepo repo;
    repo.commit("root", {{"root.txt", "r\n"}});
    std::string a = repo.commit("a", {{"a.txt", "a\n"}});
    std::string b = repo.commit("b", {{"b.txt", "b\n"}});
    std::string c = repo.commit("c", {{"c.txt", "c\n"}});
    std::string p = "{\"path\":" + to_json(repo.str());

    // The `from` commit is part of its own plan: the list starts at b and goes on to c, oldest
    // first.
    auto todo = t.call("rebase_todo", p + ",\"from\":\"" + b + "\"}");
    ASSERT_TRUE(todo.ok) << todo.text;
    EXPECT_EQ(todo.text.rfind("[{\"id\":\"" + b + "\",\"shortId\":", 0), 0u) << todo.text;
    EXPECT_TRUE(contains(todo.text, "\"summary\":\"c\"")) << todo.text;

    // Both step forms: an object, and an array whose message may be left off.
    auto rebased = t.call("interactive_rebase", p + ",\"from\":\"" + b + "\",\"steps\":[" +
                                                    "{\"action\":\"reword\",\"id\":\"" + b +
                                                    "\",\"message\":\"b\\nexec touch pwned\"}," +
                                                    "[\"pick\",\"" + c + "\"]]}");
    ASSERT_TRUE(rebased.ok) << rebased.text;
    // With c picked on top, HEAD~1 is the reworded b. The newline stays inside the commit message,
    // so its second line does not become a step of the plan.
    EXPECT_EQ(repo.git({"log", "-1", "--format=%B", "HEAD~1"}), "b\nexec touch pwned");
    EXPECT_FALSE(std::filesystem::exists(repo.path() / "pwned"));

    auto refused = t.call("interactive_rebase", p + ",\"from\":\"" + b + "\",\"steps\":[[\"drop\",\"" + b + "\"]]}");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "a rebase plan needs at least one kept commit");
    auto missing = t.call("interactive_rebase", p + ",\"from\":\"" + b + "\"}");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text,
              "invalid args `steps` for command `interactive_rebase`: command interactive_rebase missing required key steps");

    // The rebase replaced b and c, so their ids are read again; a lies below `from` and keeps its
    // id.
    std::string new_b = repo.git({"rev-parse", "HEAD~1"});
    std::string new_c = repo.head();
    // The ids come newest first and are not neighbours. From root, a, b, c the change of c moves
    // down into a, and b is replayed on top.
    auto squashed = t.call("squash_commits", p + ",\"ids\":[\"" + new_c + "\",\"" + a + "\"]}");
    ASSERT_TRUE(squashed.ok) << squashed.text;
    // %s joins the lines of a subject with spaces, which is why the two-line message of b reads as
    // one here.
    EXPECT_EQ(repo.git({"log", "--format=%s"}), "b exec touch pwned\na\nroot");
    EXPECT_EQ(repo.git({"show", "--format=", "--name-only", "HEAD~1"}), "a.txt\nc.txt");
    auto one = t.call("squash_commits", p + ",\"ids\":[\"" + new_b + "\"]}");
    EXPECT_EQ(one.text, "select at least two commits to squash");
}

TEST(RebaseCommands, OntoFormListsAndRunsWhatGitRebaseWould) {
    TestApp t;
    TestRepo repo;
    std::string root = repo.commit("root", {{"root.txt", "r\n"}});
    std::string m1 = repo.commit("m1", {{"m1.txt", "m\n"}});
    // Forking at root leaves m1 outside topic, so the two branches share only root.
    repo.git({"checkout", "-q", "-b", "topic", root});
    std::string t1 = repo.commit("t1", {{"t1.txt", "t\n"}});
    std::string p = "{\"path\":" + to_json(repo.str());

    // With `onto` the plan holds what HEAD has and m1 lacks, which is t1 alone.
    auto todo = t.call("rebase_todo", p + ",\"onto\":\"" + m1 + "\"}");
    ASSERT_TRUE(todo.ok) << todo.text;
    EXPECT_EQ(todo.text.rfind("[{\"id\":\"" + t1 + "\",", 0), 0u) << todo.text;
    auto both = t.call("rebase_todo", p + ",\"onto\":\"" + m1 + "\",\"from\":\"" + t1 + "\"}");
    EXPECT_FALSE(both.ok);
    EXPECT_EQ(both.text, "give either from or onto, not both");
    // `from` and `onto` exclude each other, yet one is needed; when both are absent the error
    // names `from`.
    auto neither = t.call("rebase_todo", p + "}");
    EXPECT_EQ(neither.text, "invalid args `from` for command `rebase_todo`: command rebase_todo missing required key from");

    auto rebased = t.call("interactive_rebase", p + ",\"onto\":\"" + m1 + "\",\"steps\":[[\"pick\",\"" + t1 + "\"]]}");
    ASSERT_TRUE(rebased.ok) << rebased.text;
    EXPECT_EQ(repo.git({"log", "--format=%s"}), "t1\nm1\nroot");
    // The branch itself has moved; HEAD is not left detached.
    EXPECT_EQ(repo.git({"rev-parse", "--abbrev-ref", "HEAD"}), "topic");
}
