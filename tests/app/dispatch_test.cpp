/*
 * Tests how a command travels from its name and JSON arguments to a handler, through the session
 * of its repository, and back as an answer. Some tests use the built-in commands; others swap in a
 * handler whose body throws, blocks or records its thread, which makes locking and threading
 * visible. Together they check that one repository's commands do not overlap, that different
 * repositories do not wait for each other, and that failures still produce an answer. The clone
 * tests add progress events, held back by an emitter with a gate.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "app/args.hpp"
#include "app/handler.hpp"
#include "app/registry.hpp"
#include "core/session/session.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

std::string q(const std::string& s) { return to_json(s); }

// Replaces a command's handler with one whose Session call runs `op`.
template <class Op>
void override_session_command(App& app, const char* name, Op op) {
    // `op` is copied into the handler, but what it captures by reference is not. Locals of a test
    // that a body uses must therefore outlive the calls that run it.
    app.set_handler(name, [op](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        // A bad path is answered here, before a session is opened for it.
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, path, op);
    });
}

}  // namespace

// Every row is found by its name and served by a new App; a repository
// command names its repository first.
TEST(Registry, EveryRowIsFoundByItsNameAndServed) {
    App app(std::make_shared<RecordingEmitter>());
    // Without this check an empty table would let the loop below pass without testing a thing.
    ASSERT_FALSE(command_table().empty());
    for (const CommandRow& row : command_table()) {
        SCOPED_TRACE(std::string(row.name));
        // Comparing addresses also catches duplicate names: a lookup finds one row per name, so a
        // second row with the same name would fail here.
        EXPECT_EQ(find_command(row.name), &row);
        EXPECT_NE(app.handler(row.name), nullptr);
        // Rows with a lock mode need `path` as their first key to tell which repository to lock;
        // rows without one are free in their arguments.
        if (row.lock != LockMode::None) {
            ASSERT_FALSE(row.keys().empty());
            EXPECT_EQ(row.key(0), "path");
        }
    }
}

TEST(Dispatch, NamesMatchExactly) {
    TestApp t;
    TestRepo repo;
    // Case and surrounding spaces count, and the error repeats the name exactly as it was sent.
    for (const char* name : {"no_such_command", "Status", "STATUS", " status", "status "}) {
        auto a = t.call(name, "{\"path\":" + q(repo.str()) + "}");
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.text, std::string("Command ") + name + " not found");
    }
    // A command of the table whose handler is not installed is not found either.
    App empty_app(std::make_shared<RecordingEmitter>());
    // The handler is set under a name that the command table does not hold, and the lookup still
    // gives null.
    empty_app.set_handler("no_such_command", [](App&, IpcRequest&) {});
    EXPECT_EQ(empty_app.handler("no_such_command"), nullptr);
}

TEST(Dispatch, ArgumentErrors) {
    TestApp t;
    // An empty `error` means that only the start of the text is compared, up to the name of the
    // first bad argument. A null value is a type error, while a key in the wrong case counts as
    // missing.
    struct {
        const char* command;
        std::string args;
        std::string error;
    } cases[] = {
        {"status", "{}", "invalid args `path` for command `status`: command status missing required key path"},
        {"status", "{\"path\":null}", "invalid args `path` for command `status`: invalid type: null, expected a string"},
        {"status", "{\"Path\":\"/x\"}", "invalid args `path` for command `status`: command status missing required key path"},
        // Two bad arguments: only the first in the command's order is reported.
        {"clone_repo", "{\"url\":5,\"dest\":true}", ""},
        {"clone_repo", "{\"dest\":\"/tmp/x\"}",
         "invalid args `url` for command `clone_repo`: command clone_repo missing required key url"},
    };
    for (const auto& c : cases) {
        auto a = t.call(c.command, c.args);
        EXPECT_FALSE(a.ok) << c.args;
        if (!c.error.empty()) {
            EXPECT_EQ(a.text, c.error) << c.args;
        } else {
            EXPECT_EQ(a.text.rfind("invalid args `url` for command `clone_repo`: ", 0), 0u) << a.text;
        }
    }
}

// An argument nested 60,000 levels deep is refused while it is read, before
// anything copies it (a recursive copy would overflow a worker's stack).
TEST(Dispatch, DeeplyNestedArgumentsAreRefused) {
    TestApp t;
    const size_t depth = 60000;
    // The brackets are balanced, so the depth is the only thing wrong with the text.
    std::string steps = std::string(depth, '[') + std::string(depth, ']');
    auto a = t.call("interactive_rebase", "{\"path\":\"/nowhere\",\"from\":\"x\",\"steps\":" + steps + "}");
    EXPECT_FALSE(a.ok);
    // The 38 characters before the brackets include the outer brace, which is level 1. The 512th
    // bracket therefore opens level 513, at column 38 + 512 = 550. The error names `path` although
    // its value is fine, because that is the first argument the command reads.
    EXPECT_EQ(a.text,
              "invalid args `path` for command `interactive_rebase`: command interactive_rebase received arguments "
              "that are not valid JSON: nesting deeper than 512 levels at line 1 column 550");
}

TEST(Dispatch, ResultsAndSessionErrors) {
    TestApp t;
    TestRepo repo;
    repo.commit("one", {{"a.txt", "a\n"}});
    repo.write("b.txt", "b\n");
    // A trailing slash on the path and an unknown extra key are both accepted.
    auto status = t.call("status", "{\"path\":" + q(repo.str() + "/") + ",\"ignored\":1}");
    ASSERT_TRUE(status.ok) << status.text;
    // The committed a.txt is unchanged and not listed. The untracked b.txt has no staged state and
    // counts as added in the work tree.
    EXPECT_EQ(status.text,
              "[{\"path\":\"b.txt\",\"oldPath\":null,\"staged\":null,\"unstaged\":\"added\",\"isConflicted\":false,"
              "\"isSubmodule\":false}]");

    auto info = t.call("open_repo", "{\"path\":" + q(repo.str() + "/.") + "}");
    ASSERT_TRUE(info.ok) << info.text;
    EXPECT_NE(info.text.find("\"head\":\"main\""), std::string::npos) << info.text;

    auto missing = t.call("open_repo", "{\"path\":\"/nonexistent/x//\"}");
    EXPECT_FALSE(missing.ok);
    // The error shows the path as it was sent, with its doubled slash.
    EXPECT_EQ(missing.text, "not a git repository: /nonexistent/x//");
}

TEST(Dispatch, ABodyThatThrowsIsAnsweredAndTheRepositoryStaysUsable) {
    TestApp t;
    TestRepo repo;
    override_session_command(t.app, "open_repo", [](Session&) -> Result<bool> {
        throw std::runtime_error("boom \"quoted\"\n");
    });
    auto a = t.call("open_repo", "{\"path\":" + q(repo.str()) + "}");
    EXPECT_FALSE(a.ok);
    // A task number follows "task " and can differ between runs, so the text is checked in two
    // parts around it. The message appears quoted, with its quotes and newline escaped.
    EXPECT_TRUE(a.text.rfind("task ", 0) == 0) << a.text;
    EXPECT_NE(a.text.find(" panicked with message \"boom \\\"quoted\\\"\\n\""), std::string::npos) << a.text;
    // The session lock was released: the next command on the repository works.
    auto s = t.call("status", "{\"path\":" + q(repo.str()) + "}");
    EXPECT_TRUE(s.ok) << s.text;
}

// The IPC tool's way: the handler and its blocking body run on the calling
// thread, and the call is answered before invoke_handler returns; a body that
// throws is answered as on the pool, and work handed over after shutdown is
// answered "cancelled".
TEST(Dispatch, BlockingWorkOnTheCallerIsAnsweredBeforeTheCallReturns) {
    TestApp t;
    // Must be set before the calls below, whose bodies are expected to run on this thread.
    t.app.runtime().run_blocking_on_caller();
    TestRepo repo;
    const std::thread::id caller = std::this_thread::get_id();
    // The body answers whether it runs on the test's own thread, so the text "true" in the table
    // is the proof.
    override_session_command(t.app, "open_repo", [&](Session&) -> Result<bool> {
        return std::this_thread::get_id() == caller;
    });
    override_session_command(t.app, "status", [](Session&) -> Result<bool> { throw std::runtime_error("boom"); });
    const std::string args = "{\"path\":" + q(repo.str()) + "}";
    struct Case {
        const char* command;
        bool ok;
        std::string text;  // exact, or what follows "task N" when it starts with a space
    };
    const std::vector<Case> cases = {
        {"open_repo", true, "true"},
        {"status", false, " panicked with message \"boom\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto responder = std::make_shared<RecordingResponder>();
        ASSERT_TRUE(invoke_handler(t.app, IpcRequest{c.command, args, responder}, HandlerThread::Caller));
        // Checked before wait(), which would hide an answer that arrives late.
        ASSERT_TRUE(responder->answered());
        const IpcAnswer a = responder->wait();
        EXPECT_EQ(a.ok, c.ok);
        if (c.text[0] == ' ') {
            EXPECT_TRUE(a.text.rfind("task ", 0) == 0) << a.text;
            // "task " is five characters long, so the search from index 5 finds the space after
            // the number. For "task 12 panicked" the rest is " panicked".
            EXPECT_EQ(a.text.substr(a.text.find(' ', 5)), c.text);
        } else {
            EXPECT_EQ(a.text, c.text);
        }
    }
    // Work handed over from here on is not run, but its responder still has to get an answer.
    t.app.shutdown();
    auto late = std::make_shared<RecordingResponder>();
    invoke_handler(t.app, IpcRequest{"open_repo", args, late}, HandlerThread::Caller);
    ASSERT_TRUE(late->answered());
    const std::string late_text = late->wait().text;
    EXPECT_EQ(late_text.substr(late_text.find(' ', 5)), " was cancelled");
}

TEST(Dispatch, DifferentRepositoriesRunSideBySideOneRepositoryNeverOverlaps) {
    TestApp t;
    TestRepo a, b;

    // Two repositories: both bodies must be inside their Session call at once.
    std::mutex m;
    std::condition_variable cv;
    int inside = 0;
    bool met = false;
    // Each body waits until two of them are inside. If the repositories were served one after the
    // other, the first would time out after 20 seconds and answer false.
    override_session_command(t.app, "open_repo", [&](Session&) -> Result<bool> {
        std::unique_lock lock(m);
        ++inside;
        cv.notify_all();
        met = cv.wait_for(lock, std::chrono::seconds(20), [&] { return inside >= 2; });
        return met;
    });
    auto r1 = t.send("open_repo", "{\"path\":" + q(a.str()) + "}");
    auto r2 = t.send("open_repo", "{\"path\":" + q(b.str()) + "}");
    EXPECT_EQ(r1->wait().text, "true");
    EXPECT_EQ(r2->wait().text, "true");

    // One repository: calls never overlap.
    std::atomic<int> active{0}, max_active{0};
    override_session_command(t.app, "status", [&](Session&) -> Result<bool> {
        int now = ++active;
        int prev = max_active.load();
        // Raises the maximum to `now` unless it is already that high. A failed exchange loads the
        // current value into `prev`, so the comparison is made again with fresh data.
        while (now > prev && !max_active.compare_exchange_weak(prev, now)) {
        }
        // Keeps each body inside long enough for an overlap to show up in the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --active;
        return true;
    });
    std::vector<std::shared_ptr<RecordingResponder>> rs;
    // The path alternates between two spellings, with and without a trailing slash. Both must lead
    // to the same session, or the calls could run at the same time.
    for (int i = 0; i < 6; ++i) rs.push_back(t.send("status", "{\"path\":" + q(i % 2 ? a.str() : a.str() + "/") + "}"));
    for (auto& r : rs) EXPECT_TRUE(r->wait().ok);
    EXPECT_EQ(max_active.load(), 1);
}

TEST(Dispatch, AsynchronousHandlerReturnsBeforeItsAnswer) {
    TestApp t;
    TestRepo repo;
    std::promise<void> release;
    // A shared future is needed because the handler keeps a copy of the lambda, and a plain future
    // cannot be copied.
    auto released = release.get_future().share();
    override_session_command(t.app, "open_repo", [released](Session&) -> Result<bool> {
        released.wait();
        return true;
    });
    auto r = t.send("open_repo", "{\"path\":" + q(repo.str()) + "}");
    // The body cannot finish before the promise is set below, so this check does not depend on
    // timing.
    EXPECT_FALSE(r->answered());
    release.set_value();
    EXPECT_EQ(r->wait().text, "true");
    EXPECT_EQ(r->answer_count(), 1);
}

// The IPC tool runs an asynchronous handler on its own thread: the handler
// runs there, its blocking body still on the pool, and the answer is the one
// a worker's run gives.
TEST(Dispatch, AsynchronousHandlerOnTheCallingThreadAnswersAsOnAWorker) {
    TestApp t;
    TestRepo repo;
    repo.commit("one", {{"a", "a"}});
    repo.write("b", "b");
    const std::string args = "{\"path\":" + q(repo.str()) + "}";
    // The answer from a worker serves as the reference for the run on the calling thread.
    auto on_worker = t.send("status", args)->wait();
    ASSERT_TRUE(on_worker.ok) << on_worker.text;

    auto here = std::make_shared<RecordingResponder>();
    ASSERT_TRUE(invoke_handler(t.app, {"status", args, here}, HandlerThread::Caller));
    EXPECT_EQ(here->wait().text, on_worker.text);

    std::thread::id handler_thread, body_thread;
    // Notes the thread of the handler and that of the body it passes to run_blocking. Both are
    // read only after the answer has arrived.
    t.app.set_handler("open_repo", [&](App& app, IpcRequest& req) {
        handler_thread = std::this_thread::get_id();
        run_blocking(app, req.responder, [&] {
            body_thread = std::this_thread::get_id();
            return Answer::json("true");
        });
    });
    auto opened = std::make_shared<RecordingResponder>();
    ASSERT_TRUE(invoke_handler(t.app, {"open_repo", args, opened}, HandlerThread::Caller));
    EXPECT_EQ(opened->wait().text, "true");
    EXPECT_EQ(handler_thread, std::this_thread::get_id());
    // Choosing the caller's thread moves only the handler; run_blocking still sends its body to
    // another thread, unlike after run_blocking_on_caller().
    EXPECT_NE(body_thread, std::this_thread::get_id());
}

TEST(CloneRepo, StreamsProgressWithDestAsSentAndStatusAnswersMeanwhile) {
    auto gate = std::make_shared<GateEmitter>();
    App app(gate);
    TestRepo source, other;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 50; ++i) files.emplace_back("f" + std::to_string(i), std::string(100, 'a' + i % 26));
    source.commit("files", files);
    auto parent = make_temp_dir("clone-into");
    // Spelled with a doubled slash: events carry it byte for byte.
    std::string dest = parent.string() + "//copy";

    auto clone = std::make_shared<RecordingResponder>();
    ASSERT_TRUE(invoke_handler(app, {"clone_repo", "{\"url\":" + q("file://" + source.str()) + ",\"dest\":" + q(dest) + "}", clone}));
    ASSERT_TRUE(gate->wait_first());
    // The clone is inside its run; a status on another repository answers now.
    auto status = std::make_shared<RecordingResponder>();
    ASSERT_TRUE(invoke_handler(app, {"status", "{\"path\":" + q(other.str()) + "}", status}));
    EXPECT_TRUE(status->wait().ok);
    // Has to be checked before the gate opens, since the clone may finish at any moment after
    // that.
    EXPECT_FALSE(clone->answered());
    gate->open();
    auto answer = clone->wait();
    ASSERT_TRUE(answer.ok) << answer.text;
    // The doubled slash matters only to the events; on disk the clone is in the ordinary `copy`
    // folder.
    EXPECT_TRUE(fs::exists(parent / "copy" / "f1"));

    auto events = gate->events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().second,
              "{\"path\":" + q(dest) + ",\"op\":\"clone\",\"line\":\"Cloning into '" + dest + "'...\"}");
    for (const auto& [name, payload] : events) {
        // Later lines depend on git's progress output, so only the event name and the fields
        // before the line's text are compared.
        EXPECT_EQ(name, "op-progress");
        EXPECT_EQ(payload.rfind("{\"path\":" + q(dest) + ",\"op\":\"clone\",\"line\":", 0), 0u) << payload;
    }
}

TEST(CloneRepo, RefusalsCreateNothing) {
    TestApp t;
    TestRepo source;
    source.commit("one", {{"a", "a"}});
    auto parent = make_temp_dir("refusals");
    fs::create_directories(parent / "full");
    write_file(parent / "full" / "x", "x");
    // The cases are a folder that already has content, a parent that does not exist, a bare name
    // without a parent folder, and a URL with a leading dash, which git would read as an option
    // naming a program to run.
    struct {
        std::string url, dest, error;
    } cases[] = {
        {source.str(), (parent / "full").string(), "destination already exists: " + (parent / "full").string()},
        {source.str(), (parent / "no" / "such" / "dir").string(), "destination's parent directory does not exist"},
        {source.str(), "bare-name", "destination's parent directory does not exist"},
        {"--upload-pack=touch " + (parent / "pwned").string(), (parent / "new").string(),
         "repository URL must not start with \"-\""},
    };
    for (const auto& c : cases) {
        auto a = t.call("clone_repo", "{\"url\":" + q(c.url) + ",\"dest\":" + q(c.dest) + "}");
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.text, c.error);
    }
    // The file would exist if the URL had been taken as an option and its command run.
    EXPECT_FALSE(fs::exists(parent / "pwned"));
    EXPECT_FALSE(fs::exists(parent / "new"));
    EXPECT_FALSE(fs::exists(parent / "no"));
    // The folder still holds just the one file written above.
    EXPECT_EQ(std::distance(fs::directory_iterator(parent / "full"), fs::directory_iterator{}), 1);
    // No progress event was sent either, so the refusals come before any clone output.
    EXPECT_TRUE(t.emitter->events().empty());
}
