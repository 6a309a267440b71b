#include <gtest/gtest.h>

#include "core/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

TEST(ConflictCommands, SettleAMergeConflictThroughTheBridge) {
    TestApp t;
    TestRepo repo;
    repo.commit("start", {{"readme", "r\n"}});
    repo.make_merge_conflict("c.txt");
    std::string p = "{\"path\":" + to_json(repo.str()) + ",\"file\":\"c.txt\"";

    EXPECT_EQ(t.call("conflict_segments", p + "}").text,
              R"([{"isConflict":true,"lines":[],"ours":["main"],"theirs":["side"]}])");
    EXPECT_EQ(t.call("resolve_conflict", p + ",\"block\":0,\"choice\":\"both\"}").text, "null");
    EXPECT_EQ(t.call("read_workdir_file", p + "}").text, R"("main\nside\n")");
    EXPECT_EQ(t.call("write_workdir_file", p + ",\"content\":\"<<<<<<<\\nx\\n=======\\n>>>>>>>\"}").text, "null");
    EXPECT_EQ(t.call("resolve_conflict_custom", p + ",\"block\":0,\"text\":\"done\\r\\n\"}").text, "null");
    EXPECT_EQ(repo.read("c.txt"), "done");

    auto missing = t.call("resolve_conflict", p + ",\"block\":0,\"choice\":\"mine\"}");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text, "conflict block 0 not found in c.txt");
}

TEST(ConflictCommands, BadArgumentsAreRefusedBeforeAnyWork) {
    TestApp t;
    TestRepo repo;
    repo.write("c.txt", "<<<<<<<\no\n=======\nt\n>>>>>>>\n");
    std::string p = "{\"path\":" + to_json(repo.str()) + ",\"file\":\"c.txt\"";

    struct Case {
        const char* command;
        std::string args;
        const char* key;
    } cases[] = {
        {"resolve_conflict", p + ",\"block\":-1,\"choice\":\"ours\"}", "block"},
        {"resolve_conflict", p + ",\"block\":0.5,\"choice\":\"ours\"}", "block"},
        {"resolve_conflict_custom", p + ",\"block\":0}", "text"},
        {"write_workdir_file", p + "}", "content"},
    };
    for (const auto& c : cases) {
        auto a = t.call(c.command, c.args);
        EXPECT_FALSE(a.ok);
        std::string prefix = std::string("invalid args `") + c.key + "` for command `" + c.command + "`";
        EXPECT_EQ(a.text.rfind(prefix, 0), 0u) << a.text;
    }
    EXPECT_EQ(repo.read("c.txt"), "<<<<<<<\no\n=======\nt\n>>>>>>>\n");

    auto outside = t.call("write_workdir_file", "{\"path\":" + to_json(repo.str()) +
                                                    ",\"file\":\"../x.txt\",\"content\":\"\"}");
    EXPECT_FALSE(outside.ok);
    EXPECT_EQ(outside.text, "invalid repository path: ../x.txt");
}
