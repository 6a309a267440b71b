/*
 * Runs a stub merge tool on a real conflict through the command bridge, then checks that wrongly
 * typed or missing arguments are refused by name.
 */
#include <gtest/gtest.h>

#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

TEST(ToolCommands, MergeToolRunsThroughTheBridgeAndBadArgumentsAreRefused) {
    TestApp t;
    TestRepo repo;
    repo.commit("start", {{"readme", "r\n"}});
    repo.make_merge_conflict("c.txt");
    auto log = make_temp_dir("tool") / "args.log";
    repo.git({"config", "merge.tool", "stub"});
    // The stub leaves two traces: the path git passed it, appended to the log, and new content in
    // the conflicted file. One log line also shows that it ran just once.
    repo.git({"config", "mergetool.stub.cmd", "printf '%s\\n' \"$MERGED\" >> '" + log.string() + "' && echo ok > \"$MERGED\""});
    // Makes git take the stub's exit status as the verdict on the merge.
    repo.git({"config", "mergetool.stub.trustExitCode", "true"});
    std::string p = "{\"path\":" + to_json(repo.str());

    EXPECT_EQ(t.call("launch_merge_tool", p + ",\"file\":\"c.txt\"}").text, "null");
    EXPECT_EQ(read_file(log), "c.txt\n");
    EXPECT_EQ(repo.read("c.txt"), "ok\n");

    // `key` is the one argument at fault, either absent or of the wrong type.
    struct Case {
        const char* command;
        std::string args;
        const char* key;
    } cases[] = {
        {"launch_merge_tool", p + ",\"file\":3}", "file"},
        {"launch_diff_tool", p + ",\"cached\":false}", "file"},
        {"launch_diff_tool", p + ",\"file\":\"c.txt\",\"cached\":\"no\"}", "cached"},
        {"launch_diff_tool", p + ",\"file\":\"c.txt\",\"cached\":true,\"newCommit\":1}", "newCommit"},
    };
    for (const auto& c : cases) {
        auto a = t.call(c.command, c.args);
        EXPECT_FALSE(a.ok);
        std::string prefix = std::string("invalid args `") + c.key + "` for command `" + c.command + "`";
        EXPECT_EQ(a.text.rfind(prefix, 0), 0u) << a.text;
    }
}
