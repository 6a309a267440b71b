#include <gtest/gtest.h>

#include "core/base/git_runner.hpp"
#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

TEST(SearchCommands, SearchesThroughTheBridge) {
    TestApp t;
    TestRepo repo;
    std::string first = repo.commit("Add parser", {{"p.c", "int parse;\n"}});
    std::string second = repo.commit("docs", {{"README", "read me\n"}});
    std::string p = "{\"path\":" + to_json(repo.str());

    auto found = t.call("search_commits", p + ",\"query\":\"PARSER\",\"limit\":10}");
    ASSERT_TRUE(found.ok) << found.text;
    EXPECT_EQ(found.text.rfind("[{\"index\":1,\"id\":\"" + first + "\",\"summary\":\"Add parser\",", 0), 0u)
        << found.text;
    EXPECT_EQ(t.call("search_commits", p + ",\"query\":\"\",\"limit\":10}").text, "[]");

    auto code = t.call("search_code", p + ",\"mode\":null,\"query\":\" read me \",\"limit\":10}");
    ASSERT_TRUE(code.ok) << code.text;
    EXPECT_EQ(code.text.rfind("[{\"index\":0,\"id\":\"" + second + "\"", 0), 0u) << code.text;
    auto by_path = t.call("search_code", p + ",\"mode\":\"path\",\"query\":\"p.c\",\"limit\":10}");
    EXPECT_EQ(by_path.text.rfind("[{\"index\":1,\"id\":\"" + first + "\"", 0), 0u) << by_path.text;

    EXPECT_EQ(t.call("code_search_files", p + ",\"commitId\":\"" + first + "\",\"query\":\"parse\"}").text,
              "[\"p.c\"]");
    EXPECT_EQ(t.call("code_search_files", p + ",\"commitId\":\"nope\",\"query\":\"parse\"}").text, "[]");
}

TEST(SearchCommands, MissingOrMistypedArguments) {
    TestApp t;
    TestRepo repo;
    repo.commit("one", {{"a", "1"}});
    std::string p = "{\"path\":" + to_json(repo.str());
    struct Case {
        const char* command;
        std::string args;
        const char* key;
    } cases[] = {
        {"search_commits", p + ",\"query\":\"x\"}", "limit"},
        {"search_commits", p + ",\"query\":\"x\",\"limit\":-1}", "limit"},
        {"search_code", p + ",\"mode\":3,\"query\":\"x\",\"limit\":1}", "mode"},
        {"search_code", p + ",\"limit\":1}", "query"},
        {"code_search_files", p + ",\"query\":\"x\"}", "commitId"},
    };
    for (const auto& c : cases) {
        auto a = t.call(c.command, c.args);
        EXPECT_FALSE(a.ok) << c.command;
        EXPECT_NE(a.text.find(std::string("`") + c.key + "` for command `" + c.command + "`"), std::string::npos)
            << a.text;
    }
    auto not_repo = t.call("search_commits", "{\"path\":" + to_json(make_temp_dir("plain").string()) +
                                                 ",\"query\":\"x\",\"limit\":1}");
    EXPECT_FALSE(not_repo.ok);
}

namespace {

// A repository whose code search stays inside git until stopped: git turns
// each ".txt" file into text through a helper that lingers.
struct SlowSearchRepo {
    TestRepo repo;
    fs::path pids = make_temp_dir("search") / "pids";
    std::string args(const std::string& query) const {
        return "{\"path\":" + to_json(repo.str()) + ",\"mode\":null,\"query\":" + to_json(query) + ",\"limit\":10}";
    }
    SlowSearchRepo() {
        repo.commit("notes", {{"a.txt", "needle\n"}, {".gitattributes", "*.txt diff=slow\n"}});
        repo.git({"config", "diff.slow.textconv", lingering_helper(pids)});
    }
    // Sends a search and waits until git runs the helper: the call, and the
    // helper's process id (-1 when it never started).
    std::pair<std::shared_ptr<RecordingResponder>, int> start_search(TestApp& t) const {
        auto running = t.send("search_code", args("needle"));
        return {running, wait_for_pid(pids)};
    }
};

}  // namespace

// A code search holds no lock of its repository while git searches, and a
// newer search of the repository (here a blank one, which the page's stop
// sends) stops it: git and its helpers end and the older call answers that it
// was stopped.
TEST(SearchCommands, ANewerSearchStopsTheRunningOneWhichHoldsNoLock) {
    TestApp t;
    SlowSearchRepo slow;
    auto [running, helper] = slow.start_search(t);
    ASSERT_GT(helper, 0);

    auto status = t.call("status", "{\"path\":" + to_json(slow.repo.str()) + "}");
    EXPECT_TRUE(status.ok) << status.text;
    EXPECT_FALSE(running->answered()) << "status waited for the search";

    EXPECT_EQ(t.call("search_code", slow.args(" ")).text, "[]");
    auto stopped = running->wait();
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.text, kGitRunStopped);
    EXPECT_TRUE(process_ends(helper));
}

// The end of the program stops a search in progress instead of waiting for it.
TEST(SearchCommands, ShutdownStopsARunningSearch) {
    TestApp t;
    SlowSearchRepo slow;
    auto [running, helper] = slow.start_search(t);
    ASSERT_GT(helper, 0);
    t.app.shutdown();
    EXPECT_EQ(running->wait().text, kGitRunStopped);
    EXPECT_TRUE(process_ends(helper));
}
