/*
 * Checks the diff commands over the bridge, first on a small file and then on one large enough to
 * be answered in pages. The small case goes from a work-tree diff to staging a single line of it,
 * and confirms the result in git's index. The large case runs four diff sources one after another
 * and uses the handle in each answer to fetch further lines. The sources share one repository
 * whose state changes on the way, so their order matters.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

TEST(DiffCommands, DiffThenStageOneLineThroughTheBridge) {
    TestApp t;
    TestRepo repo;
    repo.commit("base", {{"f.txt", "a\nb\nc\n"}});
    // Replaces b with B and appends d, so the diff has one hunk with two separate changes.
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
    // The index gained d but still has b, so the replacement stayed unstaged. The file's last
    // newline does not show in the helper's output.
    EXPECT_EQ(repo.git({"show", ":f.txt"}), "a\nb\nc\nd");

    auto missing = t.call("stage_hunk", "{\"path\":" + path + ",\"hunk\":0}");
    EXPECT_EQ(missing.text, "invalid args `file` for command `stage_hunk`: command stage_hunk missing required key file");
    auto negative = t.call("unstage_hunk", "{\"path\":" + path + ",\"file\":\"f.txt\",\"hunk\":-1}");
    EXPECT_FALSE(negative.ok);
    EXPECT_EQ(negative.text.rfind("invalid args `hunk` for command `unstage_hunk`: ", 0), 0u) << negative.text;

    // A commit compared with itself gives an empty list, even though the index and the work tree
    // differ from it by now.
    auto files = t.call("compare_commits_files", "{\"path\":" + path + ",\"from\":\"" + repo.head() + "\",\"to\":\"" +
                                                     repo.head() + "\"}");
    ASSERT_TRUE(files.ok) << files.text;
    EXPECT_EQ(files.text, "[]");
}

TEST(DiffCommands, LargeDiffsOfEverySourceAnswerInPagesReadThroughTheirHandle) {
    TestApp t;
    TestRepo repo;
    std::string big, changed;
    for (int i = 1; i <= 10000; ++i) {
        big += "line " + std::to_string(i) + "\n";
        changed += "LINE " + std::to_string(i) + "\n";
    }
    // big.txt is absent from `base`, so the diff of the next commit consists of its 10000 added
    // lines.
    const std::string base = repo.commit("base", {{"small.txt", "a\n"}});
    const std::string added = repo.commit("add", {{"big.txt", big}});
    // No line stays the same, so the diff against the commit has 10000 removed and 10000 added
    // lines, 20000 in all.
    repo.write("big.txt", changed);
    const std::string path = to_json(repo.str());

    // `args` is a fragment of a JSON object, placed after `path` and `file`. `lines` is the
    // expected total and `first` the text of the first line.
    struct Source {
        const char* command;
        std::string args;
        uint64_t lines;
        const char* first;
    };
    // The stash source has to come last: stashing takes the change out of the work tree, which the
    // `workdir_file_diff` case still needs.
    std::vector<Source> sources = {
        {"file_diff", "\"id\":\"" + added + "\"", 10000, "line 1"},
        {"compare_commits_file_diff", "\"from\":\"" + base + "\",\"to\":\"" + added + "\"", 10000, "line 1"},
        {"workdir_file_diff", "\"staged\":false", 20000, "line 1"},
        {"stash_file_diff", "\"index\":0", 20000, "line 1"},
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.command);
        if (std::string(s.command) == "stash_file_diff") repo.git({"stash"});
        auto answer = t.call(s.command, "{\"path\":" + path + ",\"file\":\"big.txt\"," + s.args + "}");
        ASSERT_TRUE(answer.ok) << answer.text.substr(0, 300);
        auto paged = nlohmann::json::parse(answer.text);
        // The presence of `handle` is what marks an answer as paged.
        ASSERT_TRUE(paged.contains("handle")) << answer.text.substr(0, 300);
        EXPECT_EQ(paged["lineCount"], s.lines);
        EXPECT_EQ(paged["lines"][0], s.first);

        const std::string handle = paged["handle"].dump();
        // Starts at the last line and asks for 5000, far past the end; the reply is cut to the one
        // line that exists.
        auto last = t.call("file_diff_lines", "{\"handle\":" + handle + ",\"start\":" +
                                                  std::to_string(s.lines - 1) + ",\"count\":5000}");
        ASSERT_TRUE(last.ok) << last.text;
        EXPECT_EQ(last.text, s.lines == 10000 ? "[\"line 10000\"]" : "[\"LINE 10000\"]");
    }
    auto missing = t.call("file_diff_lines", "{\"handle\":1,\"start\":0}");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text, "invalid args `count` for command `file_diff_lines`: command file_diff_lines missing required key count");
}
