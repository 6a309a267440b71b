#include <gtest/gtest.h>

#include "core/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

TEST(DiffCommands, DiffThenStageOneLineThroughTheBridge) {
    TestApp t;
    TestRepo repo;
    repo.commit("base", {{"f.txt", "a\nb\nc\n"}});
    repo.write("f.txt", "a\nB\nc\nd\n");
    std::string path = to_json(repo.str());

    auto diff = t.call("workdir_file_diff", "{\"path\":" + path + ",\"file\":\"f.txt\",\"staged\":false}");
    ASSERT_TRUE(diff.ok) << diff.text;
    EXPECT_EQ(diff.text.rfind("{\"path\":\"f.txt\",\"oldPath\":null,\"status\":\"modified\",", 0), 0u) << diff.text;
    EXPECT_NE(diff.text.find("{\"kind\":\"addition\",\"oldLineno\":null,\"newLineno\":4,\"content\":\"d\"}"),
              std::string::npos)
        << diff.text;

    // Lines of the one hunk: a, -b, +B, c, +d. Stage only "+d" (index 4).
    auto staged = t.call("stage_hunk", "{\"path\":" + path + ",\"file\":\"f.txt\",\"hunk\":0,\"lines\":[4]}");
    ASSERT_TRUE(staged.ok) << staged.text;
    EXPECT_EQ(staged.text, "null");
    EXPECT_EQ(repo.git({"show", ":f.txt"}), "a\nb\nc\nd");

    auto missing = t.call("stage_hunk", "{\"path\":" + path + ",\"hunk\":0}");
    EXPECT_EQ(missing.text, "invalid args `file` for command `stage_hunk`: command stage_hunk missing required key file");
    auto negative = t.call("unstage_hunk", "{\"path\":" + path + ",\"file\":\"f.txt\",\"hunk\":-1}");
    EXPECT_FALSE(negative.ok);
    EXPECT_EQ(negative.text.rfind("invalid args `hunk` for command `unstage_hunk`: ", 0), 0u) << negative.text;

    auto files = t.call("compare_commits_files", "{\"path\":" + path + ",\"from\":\"" + repo.head() + "\",\"to\":\"" +
                                                     repo.head() + "\"}");
    ASSERT_TRUE(files.ok) << files.text;
    EXPECT_EQ(files.text, "[]");
}
