#include <gtest/gtest.h>

#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

TEST(RemoteCommands, ConfigureAndListThroughTheBridge) {
    TestApp t;
    TestRepo repo;
    std::string p = "{\"path\":" + to_json(repo.str());

    EXPECT_EQ(t.call("list_remotes", p + "}").text, "[]");
    EXPECT_EQ(t.call("add_remote", p + ",\"name\":\"backup\",\"url\":\"/srv/backup.git\"}").text, "null");
    EXPECT_EQ(t.call("add_remote", p + ",\"name\":\"origin\",\"url\":\"https://host/team/app.git\"}").text, "null");
    EXPECT_EQ(t.call("set_remote_username", p + ",\"remote\":\"origin\",\"username\":\"me\"}").text, "null");
    EXPECT_EQ(t.call("set_remote_push_url", p + ",\"name\":\"origin\",\"pushUrl\":\" ssh://git@host/a \"}").text,
              "null");
    EXPECT_EQ(t.call("list_remotes", p + "}").text,
              "[{\"name\":\"backup\",\"url\":\"/srv/backup.git\",\"pushUrl\":null,\"scheme\":\"other\","
              "\"host\":null,\"authUsername\":null},"
              "{\"name\":\"origin\",\"url\":\"https://me@host/team/app.git\",\"pushUrl\":\"ssh://git@host/a\","
              "\"scheme\":\"https\",\"host\":\"host\",\"authUsername\":\"me\"}]");

    EXPECT_EQ(t.call("set_remote_push_url", p + ",\"name\":\"origin\",\"pushUrl\":null}").text, "null");
    EXPECT_EQ(repo.git_status({"config", "--local", "remote.origin.pushurl"}), 1);
    EXPECT_EQ(t.call("rename_remote", p + ",\"oldName\":\"backup\",\"newName\":\"mirror\"}").text, "null");
    EXPECT_EQ(t.call("remove_remote", p + ",\"name\":\"mirror\"}").text, "null");
    EXPECT_EQ(repo.git({"remote"}), "origin");

    auto refused = t.call("rename_remote", p + ",\"oldName\":\"origin\",\"newName\":\"  \"}");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "remote name cannot be empty");

    auto missing = t.call("add_remote", p + ",\"name\":\"x\"}");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text.rfind("invalid args `url` for command `add_remote`", 0), 0u) << missing.text;
    EXPECT_EQ(repo.git({"remote"}), "origin");
}
