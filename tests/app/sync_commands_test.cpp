/*
 * Calls the remote-facing commands by name with JSON argument text, against real git repositories
 * and a small local server that refuses everyone. Each test looks at the same three things: the
 * answer text, the events the emitter recorded while the command ran, and the state the
 * repositories are in afterwards. Events pile up for the whole life of a TestApp, so a test notes
 * their count first and reads on from there. The argument strings mostly start from an unclosed
 * `{"path":...` prefix, which the call completes with its own keys and the closing brace.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/state.hpp"
#include "core/history/graph.hpp"
#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"
#include "tests/support/tls_server.hpp"

using namespace tw;
using namespace tw::test;

namespace {


// False both when the path has no session and when its session holds no graph, so a test that
// wants to see a graph dropped must first build one. The session's lock is held only until the
// return expression has been evaluated.
bool has_graph(TestApp& t, const std::string& path) {
    auto shared = get_session(*t.app.state(), path);
    return shared && shared->lock()->graph != nullptr;
}

// The "op-progress" payloads recorded since `from`.
std::vector<std::string> progress_since(TestApp& t, size_t from) {
    // `from` is a count of events taken earlier, used here as the index of the first new one; a
    // count equal to the present size gives an empty list.
    std::vector<std::string> payloads;
    auto events = t.emitter->events();
    for (size_t i = from; i < events.size(); ++i) {
        if (events[i].first == "op-progress") payloads.push_back(events[i].second);
    }
    return payloads;
}

// An HTTP server on 127.0.0.1 that refuses every request for want of
// credentials, the way a hosting service answers a wrong token.
class RefusingServer {
public:
    // The thread starts last because serve() reads fd_ at once. When listening fails the throw
    // comes before the thread exists, which matters because the destructor does not run for a
    // half-built object.
    RefusingServer() {
        uint16_t port = 0;
        fd_ = listen_on_loopback(port);
        if (fd_ < 0) throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = port;
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: the thread must have ended before the socket is closed, or it could poll
    // a descriptor number already reused for something else. The join waits for a poll of at most
    // 50 ms when idle, longer if a client is being served.
    ~RefusingServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }

private:
    void serve() {
        static const std::string answer =
            "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"git\"\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n";
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The short timeout is what lets the loop notice stop_ when no client connects.
            if (poll(&p, 1, 50) <= 0) continue;
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            pollfd r{c, POLLIN, 0};
            char buf[4096];
            // The request is read and thrown away, since the answer is the same for every client.
            // It is read at all because closing a socket with unread input can reset the
            // connection and lose the answer. An https or git client gets this plain HTTP text too
            // and fails on the protocol instead of the 401.
            if (poll(&r, 1, 2000) > 0) (void)!recv(c, buf, sizeof buf, 0);
            (void)!send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            close(c);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

TEST(SyncCommands, NoAnswerErrorOrEventOfARemoteCommandHoldsUrlCredentials) {
    RefusingServer server;
    std::string host = "127.0.0.1:" + std::to_string(server.port());
    // A password with a bare `#` may be cut in two by a URL parser, which takes the rest for a
    // fragment. Both halves are therefore listed as separate secrets: for `Zq7#Wv9`, hiding only
    // `Zq7` still fails the test on `Wv9`.
    struct Form {
        std::string url;
        std::vector<std::string> secrets;  // no piece of these may show
    } forms[] = {
        {"http://user:Pw1SECRET@" + host + "/r.git", {"Pw1SECRET"}},
        {"http://Tok2SECRET@" + host + "/r.git", {"Tok2SECRET"}},
        {"http://user:Zq7#Wv9@" + host + "/r.git", {"Zq7", "Wv9"}},
        {"http://user:Pc%23Dq8@" + host + "/r.git", {"Pc%23", "Dq8"}},
        {"https://user:Tok5SECRET@" + host + "/r.git", {"Tok5SECRET"}},
        {"git://user:Tok3SECRET@" + host + "/r.git", {"Tok3SECRET"}},
        {"git://user:Ab3#Cd4@" + host + "/r.git", {"Ab3", "Cd4"}},
    };

    TestApp t;
    TestRepo repo;
    repo.commit("one", {{"a", "1"}});
    repo.git({"tag", "v1"});
    // The address is a placeholder; the loop below overwrites it with each form's URL.
    repo.git({"remote", "add", "origin", "/nowhere"});
    repo.git({"remote", "add", "backup", "/nowhere"});  // two remotes: git fetches each in a child
    // Gives main an upstream by hand, since nothing has ever been fetched from the remote that
    // would set one.
    repo.git({"config", "branch.main.remote", "origin"});
    repo.git({"config", "branch.main.merge", "refs/heads/main"});
    // A registered submodule, so that an update clones it from its URL.
    repo.git({"update-index", "--add", "--cacheinfo", "160000," + repo.head() + ",sub"});
    std::string p = "{\"path\":" + to_json(repo.str());
    auto clone_parent = make_temp_dir("clones");

    int n = 0;
    for (const Form& f : forms) {
        SCOPED_TRACE(f.url);
        // The submodule's URL in the config marks it as active, so an update tries to clone it;
        // .gitmodules supplies the path that ties the name to the index entry.
        for (const char* key : {"remote.origin.url", "remote.backup.url", "submodule.sub.url"})
            repo.git({"config", key, f.url});
        repo.git({"config", "-f", ".gitmodules", "submodule.sub.path", "sub"});
        repo.git({"config", "-f", ".gitmodules", "submodule.sub.url", f.url});
        std::string url = to_json(f.url);
        // A new folder name for each form, c1, c2 and so on, so that a clone is not refused for
        // finding its destination already there.
        std::string dest = to_json((clone_parent / ("c" + std::to_string(++n))).string());
        // Remotes are given both by name, where git reads the URL from the config, and as the URL
        // itself, where it comes straight from the arguments. Whether a call succeeds is not
        // checked, only what it says.
        const std::pair<const char*, std::string> calls[] = {
            {"fetch_remotes", p + "}"},
            {"fetch_remote", p + R"(,"name":"origin","prune":true})"},
            {"fetch_remote", p + ",\"name\":" + url + ",\"prune\":false}"},
            {"pull", p + R"(,"mode":"merge"})"},
            {"push", p + "}"},
            {"push_branch", p + R"(,"name":"main","force":true})"},
            {"push_tag", p + R"(,"name":"v1"})"},
            {"push_tags", p + "}"},
            {"delete_remote_branch", p + R"(,"remote":"origin","name":"main"})"},
            {"delete_remote_branch", p + ",\"remote\":" + url + ",\"name\":\"main\"}"},
            {"prune_remote", p + R"(,"name":"origin"})"},
            {"test_remote_connection", p + R"(,"nameOrUrl":"origin"})"},
            {"test_remote_connection", p + ",\"nameOrUrl\":" + url + "}"},
            {"clone_repo", "{\"url\":" + url + ",\"dest\":" + dest + "}"},
            {"add_submodule", p + ",\"url\":" + url + ",\"submodule\":\"added\"}"},
            {"update_submodules", p + "}"},
        };
        size_t mark = t.emitter->events().size();
        std::string seen;
        for (const auto& [command, args] : calls) {
            auto answer = t.call(command, args);
            seen += std::string(command) + ": " + answer.text + "\n";
        }
        auto events = t.emitter->events();
        // Without new events the search for secrets would cover the answers alone.
        ASSERT_GT(events.size(), mark);
        for (size_t i = mark; i < events.size(); ++i) seen += events[i].first + ": " + events[i].second + "\n";
        // git's texts name the remote: it shows without its credentials.
        EXPECT_TRUE(contains(seen, host)) << seen;
        for (const std::string& secret : f.secrets) EXPECT_FALSE(contains(seen, secret)) << secret << " in\n" << seen;
    }
}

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

    // Made after b was cloned, so b has something to fetch and later to fast-forward to.
    std::string pushed = a.commit("two", {{"a", "2"}});
    size_t mark = t.emitter->events().size();
    auto push = t.call("push_branch", pa + R"(,"name":"refs/heads/main","force":false})");
    ASSERT_TRUE(push.ok) << push.text;
    EXPECT_EQ(push.text.front(), '"');
    EXPECT_EQ(origin.git({"rev-parse", "main"}), pushed);
    auto lines = progress_since(t, mark);
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 is a prefix test: the payload must open with the path, then the
    // operation, then the line, in that order.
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
    // Modes are matched by exact case, so the capital M is enough for a refusal.
    auto merge = t.call("pull", pb + R"(,"mode":"Merge"})");
    EXPECT_FALSE(merge.ok);
    EXPECT_EQ(merge.text, "unknown pull mode: Merge");
    EXPECT_TRUE(has_graph(t, b.str()));
    // The graph was just seen to be present, so its absence after this call is the failed fetch's
    // doing.
    auto failed = t.call("fetch_remote", pb + R"(,"name":"nope","prune":false})");
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(contains(failed.text, "'nope' does not appear to be a git repository")) << failed.text;
    EXPECT_FALSE(has_graph(t, b.str()));

    mark = t.emitter->events().size();
    auto pull = t.call("pull", pb + R"(,"mode":"ff-only"})");
    ASSERT_TRUE(pull.ok) << pull.text;
    EXPECT_EQ(b.head(), pushed);
    for (const auto& l : progress_since(t, mark)) EXPECT_TRUE(contains(l, "\"op\":\"pull\"")) << l;

    // Built on the commit just pulled, so the plain push is a fast-forward for the origin and
    // needs no force.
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
    // A fetch moves origin/main but not main, which leaves "two" as the one incoming commit.
    repo.git({"fetch", "-q", "origin"});
    std::string p = "{\"path\":" + to_json(repo.str());

    EXPECT_EQ(t.call("test_remote_connection", p + R"(,"nameOrUrl":"origin"})").text,
              R"({"ok":true,"message":"Connection successful","headCount":1,"defaultBranch":"main"})");
    // A remote that cannot be reached is a result, not a command error: the call succeeds and
    // carries `"ok":false` with git's message.
    auto unreachable = t.call("test_remote_connection", p + R"(,"nameOrUrl":"/no/such/repo"})");
    ASSERT_TRUE(unreachable.ok) << unreachable.text;
    EXPECT_EQ(unreachable.text.rfind(R"({"ok":false,"message":"fatal: '/no/such/repo' does not appear)", 0), 0u)
        << unreachable.text;
    EXPECT_TRUE(contains(unreachable.text, R"("headCount":0,"defaultBranch":null})")) << unreachable.text;

    auto incoming = t.call("incoming_commits", p + R"(,"branch":null})");
    ASSERT_TRUE(incoming.ok) << incoming.text;
    EXPECT_EQ(incoming.text.rfind("[{\"id\":\"" + two + "\"", 0), 0u) << incoming.text;
    // Leaving the branch out must mean the same as sending null.
    EXPECT_EQ(t.call("incoming_commits", p + "}").text, incoming.text);
    auto missing = t.call("incoming_commits", p + R"(,"branch":"nope"})");
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(contains(missing.text, "cannot locate local branch 'nope'")) << missing.text;
}

// The gate emitter holds the push at its first event until open() is called. A second command on
// the same repository can be answered in that time only if the push does not keep the session
// locked while git runs.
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
    // Shows that the status answer came while the push was still under way; had the push finished
    // first, that answer would prove nothing about the lock.
    EXPECT_FALSE(push->answered());
    gate->open();
    auto answer = push->wait();
    EXPECT_TRUE(answer.ok) << answer.text;
}
