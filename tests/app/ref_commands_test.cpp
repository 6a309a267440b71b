/*
 * Calls the tag, remote branch and reflog commands with JSON arguments and compares their effect
 * with what git reports. The first test pushes to a local bare repository, so both sides of each
 * push or deletion can be inspected. The second writes the reflog file by hand to get a known
 * number of entries.
 */
#include <gtest/gtest.h>

#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

TEST(RefCommands, TagsAndRemoteBranchesThroughTheBridge) {
    TestApp t;
    TestRepo origin = TestRepo::bare();
    TestRepo repo;
    std::string first = repo.commit("one");
    repo.commit("two");
    repo.git({"remote", "add", "origin", origin.str()});
    // The second refspec creates feature/x on the remote only, which gives the later deletion a
    // target without a local branch.
    repo.git({"push", "-q", "origin", "main", "main:feature/x"});
    std::string p = "{\"path\":" + to_json(repo.str());

    // A message makes an annotated tag, and its outer spaces are gone when git shows it. A command
    // with nothing to return answers null.
    EXPECT_EQ(t.call("create_tag", p + ",\"name\":\"v1\",\"target\":\"" + first + "\",\"message\":\" notes \"}").text,
              "null");
    // Without target and message the tag is a lightweight one on HEAD, so git shows a commit with
    // the subject "two".
    EXPECT_EQ(t.call("create_tag", p + ",\"name\":\"v2\"}").text, "null");
    EXPECT_EQ(repo.git({"for-each-ref", "--format=%(refname) %(objecttype) %(contents:subject)", "refs/tags/"}),
              "refs/tags/v1 tag notes\nrefs/tags/v2 commit two");

    EXPECT_TRUE(t.call("push_tag", p + ",\"name\":\"refs/tags/v1\"}").ok);
    EXPECT_TRUE(t.call("push_tags", p + "}").ok);
    // The deletion is local: v2 was pushed just before and is still on origin below.
    EXPECT_EQ(t.call("delete_tag", p + ",\"name\":\"v2\"}").text, "null");
    EXPECT_EQ(repo.git({"tag"}), "v1");

    auto deleted = t.call("delete_remote_branch", p + ",\"remote\":\"origin\",\"name\":\"feature/x\"}");
    EXPECT_TRUE(deleted.ok) << deleted.text;
    EXPECT_EQ(origin.git({"for-each-ref", "--format=%(refname)"}), "refs/heads/main\nrefs/tags/v1\nrefs/tags/v2");

    auto missing = t.call("delete_remote_branch", p + ",\"remote\":\"origin\"}");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text, "invalid args `name` for command `delete_remote_branch`: "
                            "command delete_remote_branch missing required key name");
    auto bad_target = t.call("create_tag", p + ",\"name\":\"v3\",\"target\":7}");
    EXPECT_FALSE(bad_target.ok);
    // Only the start is compared, which pins down the argument and the command but not the wording
    // of the type error.
    EXPECT_EQ(bad_target.text.rfind("invalid args `target` for command `create_tag`", 0), 0u) << bad_target.text;
}

TEST(RefCommands, ReflogLimitDefaultsToOneHundred) {
    TestApp t;
    TestRepo repo;
    std::string head = repo.commit("one");
    // 120 movements of HEAD, written as git writes them.
    std::string log;
    // Git appends to this file, so the last line, number 119, is the newest movement.
    for (int i = 0; i < 120; ++i)
        log += head + " " + head + " A <a@b> " + std::to_string(1700000000 + i) + " +0000\tcheckout: " +
               std::to_string(i) + "\n";
    write_file(repo.path() / ".git/logs/HEAD", log);
    std::string p = "{\"path\":" + to_json(repo.str());

    // Counts entries by their "id" key; searching from at + 1 steps past the previous match.
    auto count = [](const std::string& json) {
        size_t n = 0;
        for (size_t at = json.find("\"id\":"); at != std::string::npos; at = json.find("\"id\":", at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(t.call("reflog", p + "}").text), 100u);
    // An explicit null counts as absent for both arguments.
    EXPECT_EQ(count(t.call("reflog", p + ",\"reference\":null,\"limit\":null}").text), 100u);
    EXPECT_EQ(count(t.call("reflog", p + ",\"limit\":500}").text), 120u);
    // Zero is a real limit and does not fall back to the default.
    EXPECT_EQ(t.call("reflog", p + ",\"limit\":0}").text, "[]");

    // The reference is trimmed before use. Entries come newest first, and the action is the part
    // of the message before the colon.
    auto first = t.call("reflog", p + ",\"reference\":\" HEAD \",\"limit\":1}");
    EXPECT_EQ(first.text.rfind("[{\"id\":\"" + head + "\"", 0), 0u) << first.text;
    EXPECT_NE(first.text.find("\"message\":\"checkout: 119\",\"action\":\"checkout\""), std::string::npos);

    auto negative = t.call("reflog", p + ",\"limit\":-1}");
    EXPECT_FALSE(negative.ok);
    EXPECT_EQ(negative.text.rfind("invalid args `limit` for command `reflog`", 0), 0u) << negative.text;
}
