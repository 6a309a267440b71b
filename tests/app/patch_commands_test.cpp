#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

// The patch commands through the bridge: the patch crosses as a JSON string
// whole (its final newline too), a check answers null, and every argument is
// required with its JSON type.
TEST(PatchCommands, PatchTextCrossesWholeAndArgumentsAreRequired) {
    TestApp t;
    TestRepo repo;
    repo.commit("one", {{"a.txt", "a\n"}});
    std::string id = repo.commit("two", {{"a.txt", "b\n"}});
    TestRepo clone = TestRepo::clone_of(repo.str());
    clone.git({"reset", "-q", "--hard", "HEAD^"});
    const std::string p = "{\"path\":" + to_json(repo.str());
    const std::string c = "{\"path\":" + to_json(clone.str());

    auto exported = t.call("format_commit_patch", p + ",\"commitId\":" + to_json(id) + "}");
    ASSERT_TRUE(exported.ok) << exported.text;
    auto patch = nlohmann::json::parse(exported.text).get<std::string>();
    EXPECT_TRUE(patch.ends_with("\n")) << patch;
    EXPECT_EQ(t.call("check_patch", c + ",\"patchContent\":" + to_json(patch) + "}").text, "null");
    auto applied = t.call("apply_patch", c + ",\"patchContent\":" + to_json(patch) + ",\"threeWay\":false}");
    EXPECT_TRUE(applied.ok) << applied.text;
    EXPECT_EQ(clone.read("a.txt"), "b\n");

    struct Case {
        const char* command;
        std::string args;
        const char* key;
    } cases[] = {
        {"format_workdir_patch", p + "}", "stagedOnly"},
        {"format_workdir_patch", p + ",\"stagedOnly\":null}", "stagedOnly"},
        {"format_comparison_patch", p + ",\"fromId\":\"HEAD\"}", "toId"},
        {"apply_patch", p + ",\"patchContent\":\"\"}", "threeWay"},
        {"apply_patch", p + ",\"patchContent\":\"\",\"threeWay\":\"yes\"}", "threeWay"},
        {"check_patch", p + ",\"patchContent\":3}", "patchContent"},
    };
    for (const auto& k : cases) {
        auto a = t.call(k.command, k.args);
        EXPECT_FALSE(a.ok);
        std::string prefix = std::string("invalid args `") + k.key + "` for command `" + k.command + "`";
        EXPECT_EQ(a.text.rfind(prefix, 0), 0u) << a.text;
    }
}
