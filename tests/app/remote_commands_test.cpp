#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/lfs_lock_server.hpp"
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

namespace {

// The server's "listings TOTAL OPEN" line as its two numbers.
std::pair<int, int> listing_stats(LfsLockServer& server) {
    int total = -1, open = -1;
    std::sscanf(server.command("stats").c_str(), "listings %d %d", &total, &open);
    return {total, open};
}

}  // namespace

// The working tree asks for the Git LFS locks after every status read. With a
// lock server that answers slowly, the requests of one repository share one
// listing at a time, so they hold one thread of the blocking pool and the
// other repositories go on; every request is answered from a listing that
// started after it was made.
TEST(LfsLockListing, RequestsOfOneRepositoryShareTheListings) {
    LfsLockServer server;
    TestRepo repo;
    repo.git({"lfs", "install", "--local"});
    repo.git({"config", "lfs.url", server.url()});
    repo.git({"lfs", "track", "*.bin"});
    TestRepo other;
    other.commit("one");

    auto emitter = std::make_shared<RecordingEmitter>();
    App app(emitter, 4);
    // Each handler has handed its request over before the next one is sent.
    auto send = [&](const std::string& command, const std::string& args) {
        auto responder = std::make_shared<RecordingResponder>();
        EXPECT_TRUE(invoke_handler(app, IpcRequest{command, args, responder}, HandlerThread::Caller));
        return responder;
    };
    const std::string locks_args = "{\"path\":" + to_json(repo.str()) + ",\"remote\":null}";

    ASSERT_EQ(server.command("drip on"), "ok drip on");
    std::vector<std::shared_ptr<RecordingResponder>> first{send("lfs_list_locks", locks_args)};
    for (int i = 0; i < 50 && listing_stats(server).second < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(listing_stats(server), std::make_pair(1, 1));
    std::vector<std::shared_ptr<RecordingResponder>> later;
    for (int i = 0; i < 12; ++i) later.push_back(send("lfs_list_locks", locks_args));

    // Another repository is served meanwhile.
    auto status = send("status", "{\"path\":" + to_json(other.str()) + "}")->wait();
    EXPECT_TRUE(status.ok) << status.text;
    EXPECT_EQ(listing_stats(server), std::make_pair(1, 1));
    for (const auto& r : later) EXPECT_FALSE(r->answered());

    // The running listing answers its own caller; the later ones share the next.
    ASSERT_EQ(server.command("drip off"), "ok drip off");
    EXPECT_EQ(first[0]->wait().text, "[]");
    for (const auto& r : later) EXPECT_EQ(r->wait().text, "[]");
    EXPECT_EQ(listing_stats(server).first, 2);
    for (const auto& r : later) EXPECT_EQ(r->answer_count(), 1);
}
