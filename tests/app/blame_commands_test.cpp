#include <gtest/gtest.h>

#include "core/json.hpp"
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
        {"file_history", p + ",\"file\":\"../a.txt\",\"limit\":1}", "repo path `../a.txt` should not start with `..`"},
        {"blame_file", p + "}", "invalid args `file` for command `blame_file`: "},
        {"blame_file", p + ",\"file\":\"/a.txt\"}", "repo path `/a.txt` should be relative"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.args);
        auto a = t.call(f.command, f.args);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.text.rfind(f.error, 0), 0u) << a.text;
    }
}
