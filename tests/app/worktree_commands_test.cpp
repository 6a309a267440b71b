/*
 * Runs the work tree commands through TestApp against a fresh repository and checks both the
 * answer text and what git itself then reports. Each request is a JSON object built by one helper
 * from the repository path and the command's own members. Within a test the calls share one
 * repository, so each expects the state the previous one left.
 */
#include <gtest/gtest.h>

#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

namespace {

// `rest` is pasted in raw, so it must already be valid JSON members such as "file":"a.txt". When
// it is empty the comma is left out too, since JSON allows no trailing comma.
std::string args(const TestRepo& r, const std::string& rest = {}) {
    return "{\"path\":" + to_json(r.str()) + (rest.empty() ? "" : "," + rest) + "}";
}

}  // namespace

TEST(WorktreeCommands, DailyCycleThroughTheBridge) {
    TestApp t;
    TestRepo r;
    r.write("a.txt", "a\n");
    // Read as a glob, this name would match a.txt; discarding it must leave a.txt in place, so
    // paths have to be taken literally.
    r.write("[ab].txt", "g\n");

    struct Step {
        const char* command;
        std::string rest;
        bool ok;
        std::string answer;
        std::string porcelain;  // git's view afterwards
    } steps[] = {
        {"stage_file", "\"file\":\"a.txt\"", true, "null", "A  a.txt\n?? [ab].txt"},
        {"unstage_file", "\"file\":\"a.txt\"", true, "null", "?? [ab].txt\n?? a.txt"},
        {"stage_all", "", true, "null", "A  [ab].txt\nA  a.txt"},
        {"unstage_all", "", true, "null", "?? [ab].txt\n?? a.txt"},
        {"discard_file", "\"file\":\"[ab].txt\"", true, "null", "?? a.txt"},
        {"add_to_gitignore", "\"pattern\":\"*.tmp\"", true, "null", "?? .gitignore\n?? a.txt"},
        {"discard_all", "", true, "null", ""},
        {"stage_file", "\"file\":\"../x\"", false, "repo path `../x` should not start with `..`", ""},
        {"stage_file", "", false, "invalid args `file` for command `stage_file`: command stage_file missing required key file", ""},
        {"create_commit", "\"message\":\"m\"", false,
         "invalid args `amend` for command `create_commit`: command create_commit missing required key amend", ""},
    };
    // Order matters: discard_all empties the status, and the refused calls after it must keep it
    // empty.
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.command) + " " + s.rest);
        auto a = t.call(s.command, args(r, s.rest));
        EXPECT_EQ(a.ok, s.ok);
        EXPECT_EQ(a.text, s.answer);
        // -uall lists untracked files one by one instead of folding them into their folder.
        EXPECT_EQ(r.git({"status", "--porcelain=v1", "-uall"}), s.porcelain);
    }
}

TEST(WorktreeCommands, CommitAndReadBack) {
    TestApp t;
    TestRepo r;
    r.write("img.png", "abc");
    ASSERT_TRUE(t.call("stage_file", args(r, "\"file\":\"img.png\"")).ok);

    auto commit = t.call("create_commit", args(r, "\"message\":\"first\\n\\nbody\\n\",\"amend\":false"));
    ASSERT_TRUE(commit.ok) << commit.text;
    // A successful answer is JSON, so the commit id comes in quotes.
    EXPECT_EQ(commit.text, to_json(r.head()));
    EXPECT_EQ(r.git({"log", "-1", "--format=%B"}), "first\n\nbody");

    // The index still equals the commit just made, so a second commit without amend is refused.
    auto nothing = t.call("create_commit", args(r, "\"message\":\"again\",\"amend\":false"));
    EXPECT_FALSE(nothing.ok);
    EXPECT_NE(nothing.text.find("nothing to commit"), std::string::npos) << nothing.text;

    // The bytes "abc" encode to YWJj. They are no real PNG, so image/png cannot come from the
    // content.
    const std::string url = to_json(std::string("data:image/png;base64,YWJj"));
    struct Case {
        std::string rest;
        std::string answer;
    } cases[] = {
        {"\"filePath\":\"img.png\"", url},
        {"\"commitId\":null,\"filePath\":\"img.png\"", url},
        {"\"commitId\":\"INDEX\",\"filePath\":\"img.png\"", url},
        {"\"commitId\":\"" + r.head() + "\",\"filePath\":\"img.png\"", url},
        {"\"filePath\":\"missing.png\"", "null"},
        {"\"filePath\":\"../img.png\"", "null"},
    };
    // Work tree, index and commit hold the same bytes, hence one URL for all. A missing file or a
    // path outside the repository answers null, not an error.
    for (const auto& c : cases) {
        auto a = t.call("get_file_blob_base64", args(r, c.rest));
        EXPECT_TRUE(a.ok) << c.rest;
        EXPECT_EQ(a.text, c.answer) << c.rest;
    }
}
