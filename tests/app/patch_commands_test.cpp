#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/base/bytes.hpp"
#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

namespace {

// The bytes a command answered as a JSON string of Base64.
std::string bytes_of(const IpcAnswer& a) {
    EXPECT_TRUE(a.ok) << a.text;
    if (!a.ok) return "";
    auto bytes = base64_decode(nlohmann::json::parse(a.text).get<std::string>());
    EXPECT_TRUE(bytes) << a.text;
    return bytes.value_or("");
}

}  // namespace

// The patch commands through the bridge, with the file commands the page
// saves and reads a patch file with: a patch crosses as Base64 of git's bytes
// both ways, so the file holds what git wrote (a Latin-1 file's lines and the
// final newline too) and applies back to those bytes; a check answers null,
// and every argument is required with its JSON type.
TEST(PatchCommands, PatchBytesCrossWholeAndArgumentsAreRequired) {
    TestApp t;
    TestRepo repo;
    const std::string before = "caf\xe9\n", after = "caf\xe9 cr\xe8me\n";
    std::string base = repo.commit("one", {{"latin1.txt", before}});
    std::string id = repo.commit("two", {{"latin1.txt", after}});
    repo.write("latin1.txt", before);
    const std::string p = "{\"path\":" + to_json(repo.str());
    const auto out = make_temp_dir("patches");

    struct Export {
        const char* name;
        std::string command;
        std::string args;
        std::vector<std::string> by_git;
        std::string applies_to;  // the file's content in the clone before
        std::string gives;       // and after the apply
    } exports[] = {
        {"a commit", "format_commit_patch", ",\"commitId\":" + to_json(id),
         {"git", "format-patch", "-1", id, "--stdout"}, before, after},
        {"a comparison", "format_comparison_patch", ",\"fromId\":" + to_json(id) + ",\"toId\":" + to_json(base),
         {"git", "diff", "--binary", id + ".." + base}, after, before},
        {"the working tree", "format_workdir_patch", ",\"stagedOnly\":false", {"git", "diff", "--binary", "HEAD"},
         after, before},
    };
    for (const auto& e : exports) {
        SCOPED_TRACE(e.name);
        const std::string file = (out / (std::string(e.command) + ".patch")).string();
        const std::string patch = bytes_of(t.call(e.command, p + e.args + "}"));
        ASSERT_TRUE(t.call("write_file_base64", "{\"path\":" + to_json(file) + ",\"content\":" +
                                                   to_json(base64_encode(patch)) + "}")
                        .ok);
        EXPECT_EQ(read_file(file), sh(repo.path(), e.by_git));

        TestRepo clone = TestRepo::clone_of(repo.str());
        clone.write("latin1.txt", e.applies_to);
        const std::string c = "{\"path\":" + to_json(clone.str());
        const std::string content = to_json(base64_encode(bytes_of(t.call("read_file_base64", "{\"path\":" + to_json(file) + "}"))));
        EXPECT_EQ(t.call("check_patch", c + ",\"patchContent\":" + content + "}").text, "null");
        auto applied = t.call("apply_patch", c + ",\"patchContent\":" + content + ",\"threeWay\":false}");
        EXPECT_TRUE(applied.ok) << applied.text;
        EXPECT_EQ(clone.read("latin1.txt"), e.gives);
    }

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
        {"check_patch", p + ",\"patchContent\":\"not Base64\"}", "patchContent"},
        {"write_file_base64", "{\"path\":" + to_json((out / "x").string()) + ",\"content\":\"YQ\"}", "content"},
    };
    for (const auto& k : cases) {
        auto a = t.call(k.command, k.args);
        EXPECT_FALSE(a.ok);
        std::string prefix = std::string("invalid args `") + k.key + "` for command `" + k.command + "`";
        EXPECT_EQ(a.text.rfind(prefix, 0), 0u) << a.text;
    }
}
