/*
 * Drives the stash commands through the bridge on a real repository and compares their answers
 * with what git itself reports. One test follows a single repository through save, list, inspect,
 * pop and drop, where each step relies on the stash and files left by the one before. The other
 * sends malformed arguments and checks that the repository is not touched.
 */
#include <gtest/gtest.h>

#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

// Both files are changed before the first save, so a save of everything can be told from a save of
// one path.
TEST(StashCommands, SaveListInspectAndPopThroughTheBridge) {
    TestApp t;
    TestRepo repo;
    repo.commit("base", {{"a.txt", "one\n"}, {"b.txt", "bee\n"}});
    repo.write("a.txt", "two\n");
    repo.write("b.txt", "changed\n");
    const std::string path = "{\"path\":" + to_json(repo.str());

    auto none = t.call("stashes", path + "}");
    ASSERT_TRUE(none.ok) << none.text;
    EXPECT_EQ(none.text, "[]");

    // An empty list of paths saves everything through the libgit2 road.
    auto all = t.call("stash_save", path + ",\"message\":null,\"paths\":[]}");
    ASSERT_TRUE(all.ok) << all.text;
    EXPECT_EQ(all.text, "null");
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
    // Brings both changes back and empties the stash. Without it the save by path would find b.txt
    // unchanged.
    ASSERT_TRUE(t.call("stash_pop", path + ",\"index\":0}").ok);

    // A list of paths goes through git; only b.txt is saved.
    auto some =
        t.call("stash_save", path + ",\"message\":\"only b\",\"includeUntracked\":false,\"paths\":[\"b.txt\"]}");
    ASSERT_TRUE(some.ok) << some.text;
    EXPECT_EQ(repo.read("a.txt"), "two\n");
    // b.txt is back at its committed text, while a.txt above keeps its change.
    EXPECT_EQ(repo.read("b.txt"), "bee\n");

    auto list = t.call("stashes", path + "}");
    ASSERT_TRUE(list.ok) << list.text;
    // Git puts the branch in front of the message, so "only b" is listed as "On main: only b".
    EXPECT_EQ(list.text, "[{\"index\":0,\"message\":\"On main: only b\",\"id\":\"" +
                             repo.git({"rev-parse", "stash@{0}"}) + "\"}]");

    auto files = t.call("stash_files", path + ",\"index\":0}");
    ASSERT_TRUE(files.ok) << files.text;
    EXPECT_TRUE(contains(files.text, "\"path\":\"b.txt\"") && !contains(files.text, "a.txt")) << files.text;

    auto diff = t.call("stash_file_diff", path + ",\"index\":0,\"file\":\"b.txt\",\"ignoreWhitespace\":null}");
    ASSERT_TRUE(diff.ok) << diff.text;
    // An added line has no old number, so oldLineno is null.
    EXPECT_TRUE(
        contains(diff.text, "{\"kind\":\"addition\",\"oldLineno\":null,\"newLineno\":1,\"content\":\"changed\"}"))
        << diff.text;

    auto missing = t.call("stash_file_diff", path + ",\"index\":3,\"file\":\"b.txt\"}");
    // One entry exists, at index 0, so index 3 is well formed but finds nothing.
    EXPECT_EQ(missing.text, "stash entry not found: stash@{3}");

    ASSERT_TRUE(t.call("stash_drop", path + ",\"index\":0}").ok);
    EXPECT_EQ(t.call("stashes", path + "}").text, "[]");
}

// a.txt is left modified so that a stash_save that ran despite its bad argument would show.
TEST(StashCommands, ArgumentErrorsComeBeforeAnyWork) {
    TestApp t;
    TestRepo repo;
    repo.commit("base", {{"a.txt", "one\n"}});
    repo.write("a.txt", "two\n");
    const std::string path = "{\"path\":" + to_json(repo.str());

    struct Case {
        std::string command;
        std::string args;
        std::string key;
    };
    // 4294967296 is 2^32, one more than an unsigned 32-bit index can hold. Missing, fractional and
    // negative indexes are refused with the same opening text.
    const Case cases[] = {
        {"stash_apply", path + "}", "index"},
        {"stash_pop", path + ",\"index\":1.5}", "index"},
        {"stash_drop", path + ",\"index\":-1}", "index"},
        {"stash_files", path + ",\"index\":4294967296}", "index"},
        {"stash_file_diff", path + ",\"index\":0}", "file"},
        {"stash_save", path + ",\"includeUntracked\":\"yes\"}", "includeUntracked"},
        {"stash_save", path + ",\"paths\":\"a.txt\"}", "paths"},
    };
    for (const Case& c : cases) {
        auto answer = t.call(c.command, c.args);
        EXPECT_FALSE(answer.ok) << c.command << " " << c.args;
        EXPECT_EQ(answer.text.rfind("invalid args `" + c.key + "` for command `" + c.command + "`: ", 0), 0u)
            << answer.text;
    }
    EXPECT_EQ(repo.read("a.txt"), "two\n");
    // With -q --verify, rev-parse exits with 1 when the ref does not exist, so no stash was made.
    EXPECT_EQ(repo.git_status({"rev-parse", "-q", "--verify", "refs/stash"}), 1);
}
