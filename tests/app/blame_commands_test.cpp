#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

TEST(BlameCommands, FileHistoryAndBlameThroughTheBridge) {
    TestApp t;
    TestRepo repo;
    std::string first = repo.commit("first", {{"a.txt", "1\n"}});
    std::string second = repo.commit("second", {{"a.txt", "2\n"}, {"b.txt", "b\n"}});
    std::string p = "{\"path\":" + to_json(repo.str());

    auto history = t.call("file_history", p + ",\"file\":\"a.txt\",\"limit\":10}");
    ASSERT_TRUE(history.ok) << history.text;
    EXPECT_EQ(history.text.rfind("[{\"id\":\"" + second + "\",\"shortId\":", 0), 0u) << history.text;
    EXPECT_NE(history.text.find("\"parentIds\":[]}]"), std::string::npos) << history.text;
    EXPECT_EQ(t.call("file_history", p + ",\"file\":\"b.txt\",\"limit\":0}").text, "[]");

    auto blame = t.call("blame_file", p + ",\"file\":\"a.txt\"}");
    ASSERT_TRUE(blame.ok) << blame.text;
    EXPECT_EQ(blame.text.rfind("[{\"line\":1,\"id\":\"" + second + "\",\"shortId\":\"" + second.substr(0, 8) +
                                   "\",\"authorName\":\"Test Author\",\"time\":",
                               0),
              0u)
        << blame.text;
    EXPECT_NE(blame.text.find("\"summary\":\"second\",\"content\":\"2\"}]"), std::string::npos) << blame.text;

    struct {
        const char* command;
        std::string args;
        std::string error;  // a prefix of the answer's error text
    } failures[] = {
        {"file_history", p + ",\"file\":\"a.txt\"}", "invalid args `limit` for command `file_history`: "},
        {"file_history", p + ",\"file\":\"a.txt\",\"limit\":-1}", "invalid args `limit` for command `file_history`: "},
        {"blame_file", p + "}", "invalid args `file` for command `blame_file`: "},
        {"blame_file", p + ",\"file\":\"/a.txt\"}", "repo path `/a.txt` should be relative"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.args);
        auto a = t.call(f.command, f.args);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.text.rfind(f.error, 0), 0u) << a.text;
    }
    // File history of a path that names nothing in a tree is an empty list.
    for (const char* file : {"../a.txt", "./a.txt", ""}) {
        auto a = t.call("file_history", p + ",\"file\":" + to_json(std::string(file)) + ",\"limit\":5}");
        EXPECT_TRUE(a.ok) << file;
        EXPECT_EQ(a.text, "[]") << file;
    }
}

namespace {

// Puts a folder in front of PATH for the lifetime of the guard.
class PathPrefix {
public:
    explicit PathPrefix(const fs::path& dir) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", (dir.string() + ":" + old_).c_str(), 1);
    }
    ~PathPrefix() { setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

// Waits for `file` to appear; false when it does not within a minute, which
// only a broken gate explains.
bool wait_for_file(const fs::path& file) {
    for (int i = 0; i < 6000; ++i) {
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

// A blame runs with the session's lock released. The git program found on
// PATH is a gate in front of the real git: a blame marks that it started and
// waits until the test opens the gate, so the test knows the blame is running
// while it asks for the status of the same repository.
TEST(BlameCommands, OtherCommandsAnswerWhileABlameRuns) {
    TestRepo repo;
    std::string id = repo.commit("first", {{"a.txt", "1\n2\n"}});
    repo.write("new.txt", "n\n");
    fs::path gate = make_temp_dir("gate");
    const std::string real_git = sh(gate, {"sh", "-c", "command -v git"});
    write_file(gate / "git",
               "#!/bin/sh\n"
               "for a in \"$@\"; do\n"
               "  if [ \"$a\" = blame ]; then\n"
               "    : > '" + (gate / "started").string() + "'\n"
               "    while [ ! -e '" + (gate / "open").string() + "' ]; do sleep 0.01; done\n"
               "    break\n"
               "  fi\n"
               "done\n"
               "exec '" + real_git.substr(0, real_git.find_last_not_of("\n") + 1) + "' \"$@\"\n");
    fs::permissions(gate / "git", fs::perms::owner_all);
    PathPrefix prefix(gate);
    struct OpenAtEnd {
        fs::path file;
        ~OpenAtEnd() { write_file(file, ""); }
    } open_at_end{gate / "open"};

    TestApp t;
    std::string p = "{\"path\":" + to_json(repo.str());
    auto blame = t.send("blame_file", p + ",\"file\":\"a.txt\"}");
    ASSERT_TRUE(wait_for_file(gate / "started")) << "the blame never reached git";

    auto status = t.call("status", p + "}");
    ASSERT_TRUE(status.ok) << status.text;
    EXPECT_NE(status.text.find("new.txt"), std::string::npos) << status.text;
    EXPECT_FALSE(blame->answered());

    write_file(gate / "open", "");
    auto answer = blame->wait();
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text.rfind("[{\"line\":1,\"id\":\"" + id + "\"", 0), 0u) << answer.text;
}
