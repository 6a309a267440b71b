#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "app/state.hpp"
#include "core/graph.hpp"
#include "core/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

namespace {


bool has_graph(TestApp& t, const std::string& path) {
    auto shared = get_session(*t.app.state(), path);
    return shared && shared->lock()->graph != nullptr;
}

// The "op-progress" payloads recorded since `from`.
std::vector<std::string> progress_since(TestApp& t, size_t from) {
    std::vector<std::string> payloads;
    auto events = t.emitter->events();
    for (size_t i = from; i < events.size(); ++i) {
        if (events[i].first == "op-progress") payloads.push_back(events[i].second);
    }
    return payloads;
}

}  // namespace

TEST(SyncCommands, NetworkCommandsStreamProgressAndDropTheGraph) {
    TestApp t;
    TestRepo origin = TestRepo::bare();
    TestRepo a;
    a.commit("one", {{"a", "1"}});
    a.git({"remote", "add", "origin", origin.str()});
    a.git({"push", "-q", "-u", "origin", "main"});
    TestRepo b = TestRepo::clone_of(origin.str());
    std::string pa = "{\"path\":" + to_json(a.str());
    std::string pb = "{\"path\":" + to_json(b.str());

    std::string pushed = a.commit("two", {{"a", "2"}});
    size_t mark = t.emitter->events().size();
    auto push = t.call("push_branch", pa + R"(,"name":"refs/heads/main","force":false})");
    ASSERT_TRUE(push.ok) << push.text;
    EXPECT_EQ(push.text.front(), '"');
    EXPECT_EQ(origin.git({"rev-parse", "main"}), pushed);
    auto lines = progress_since(t, mark);
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) EXPECT_EQ(l.rfind(pa + ",\"op\":\"push\",\"line\":\"", 0), 0u) << l;

    ASSERT_TRUE(t.call("build_graph", pb + "}").ok);
    mark = t.emitter->events().size();
    auto fetch = t.call("fetch_remote", pb + R"(,"name":"origin","prune":true})");
    ASSERT_TRUE(fetch.ok) << fetch.text;
    EXPECT_TRUE(contains(fetch.text, "main       -> origin/main")) << fetch.text;
    EXPECT_FALSE(has_graph(t, b.str()));
    lines = progress_since(t, mark);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind(pb + ",\"op\":\"fetch\",\"line\":\"", 0), 0u) << lines.back();

    // A refused preparation runs nothing and keeps the graph; a run that fails
    // in git still drops it.
    ASSERT_TRUE(t.call("build_graph", pb + "}").ok);
    auto merge = t.call("pull", pb + R"(,"mode":"Merge"})");
    EXPECT_FALSE(merge.ok);
    EXPECT_EQ(merge.text, "unknown pull mode: Merge");
    EXPECT_TRUE(has_graph(t, b.str()));
    auto failed = t.call("fetch_remote", pb + R"(,"name":"nope","prune":false})");
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(contains(failed.text, "'nope' does not appear to be a git repository")) << failed.text;
    EXPECT_FALSE(has_graph(t, b.str()));

    mark = t.emitter->events().size();
    auto pull = t.call("pull", pb + R"(,"mode":"ff-only"})");
    ASSERT_TRUE(pull.ok) << pull.text;
    EXPECT_EQ(b.head(), pushed);
    for (const auto& l : progress_since(t, mark)) EXPECT_TRUE(contains(l, "\"op\":\"pull\"")) << l;

    std::string three = b.commit("three", {{"b", "3"}});
    EXPECT_TRUE(t.call("push", pb + "}").ok);
    EXPECT_EQ(origin.git({"rev-parse", "main"}), three);
    auto all = t.call("fetch_remotes", pa + "}");
    ASSERT_TRUE(all.ok) << all.text;
    EXPECT_EQ(a.git({"rev-parse", "origin/main"}), three);

    auto bad = t.call("push_branch", pa + R"(,"name":"main","force":"yes"})");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.text.rfind("invalid args `force` for command `push_branch`", 0), 0u) << bad.text;
}

TEST(SyncCommands, ConnectionTestAndIncomingCommits) {
    TestApp t;
    TestRepo upstream;
    upstream.commit("one", {{"a", "1"}});
    TestRepo repo = TestRepo::clone_of(upstream.str());
    std::string two = upstream.commit("two", {{"a", "2"}});
    repo.git({"fetch", "-q", "origin"});
    std::string p = "{\"path\":" + to_json(repo.str());

    EXPECT_EQ(t.call("test_remote_connection", p + R"(,"nameOrUrl":"origin"})").text,
              R"({"ok":true,"message":"Connection successful","headCount":1,"defaultBranch":"main"})");
    auto unreachable = t.call("test_remote_connection", p + R"(,"nameOrUrl":"/no/such/repo"})");
    ASSERT_TRUE(unreachable.ok) << unreachable.text;
    EXPECT_EQ(unreachable.text.rfind(R"({"ok":false,"message":"fatal: '/no/such/repo' does not appear)", 0), 0u)
        << unreachable.text;
    EXPECT_TRUE(contains(unreachable.text, R"("headCount":0,"defaultBranch":null})")) << unreachable.text;

    auto incoming = t.call("incoming_commits", p + R"(,"branch":null})");
    ASSERT_TRUE(incoming.ok) << incoming.text;
    EXPECT_EQ(incoming.text.rfind("[{\"id\":\"" + two + "\"", 0), 0u) << incoming.text;
    EXPECT_EQ(t.call("incoming_commits", p + "}").text, incoming.text);
    auto missing = t.call("incoming_commits", p + R"(,"branch":"nope"})");
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(contains(missing.text, "cannot locate local branch 'nope'")) << missing.text;
}

TEST(SyncCommands, GitRunsWithoutTheSessionLock) {
    auto gate = std::make_shared<GateEmitter>();
    App app(gate);
    TestRepo origin = TestRepo::bare();
    TestRepo a;
    a.commit("one", {{"a", "1"}});
    a.git({"remote", "add", "origin", origin.str()});
    a.git({"push", "-q", "-u", "origin", "main"});
    std::string p = "{\"path\":" + to_json(a.str()) + "}";

    auto push = std::make_shared<RecordingResponder>();
    a.commit("two", {{"a", "2"}});
    ASSERT_TRUE(invoke_handler(app, {"push", p, push}));
    ASSERT_TRUE(gate->wait_first());
    // The push is inside its git run: a command on the same repository answers.
    auto status = std::make_shared<RecordingResponder>();
    ASSERT_TRUE(invoke_handler(app, {"status", p, status}));
    EXPECT_TRUE(status->wait().ok);
    EXPECT_FALSE(push->answered());
    gate->open();
    auto answer = push->wait();
    EXPECT_TRUE(answer.ok) << answer.text;
}
