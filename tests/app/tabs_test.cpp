/*
 * Saves and reads back the list of open tabs through the two tab commands, comparing both the
 * answers and the stored file byte for byte. Saving writes the paths as they were sent, while
 * reading trims, drops and merges them, so the tests look at the file and the answer separately.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/persist.hpp"
#include "app/tabs.hpp"
#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

// Empties the configuration folder before each test, so no test sees tabs stored by the one before
// it. The folder must be determinable, since both optionals are dereferenced unchecked.
class TabCommands : public testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(*app_config_dir());
        file = *tabs_file_path(app_config_dir());
    }
    TestApp t;
    std::string file;
};

std::string q(const std::string& s) { return to_json(s); }

}  // namespace

TEST_F(TabCommands, NothingStored) {
    auto got = t.call("get_open_tabs", "{}");
    ASSERT_TRUE(got.ok) << got.text;
    EXPECT_EQ(got.text, R"({"tabs":[],"active":null})");
}

TEST_F(TabCommands, StoredAsSentAndCleanedWhenRead) {
    std::string a = make_temp_dir("tab-a").string();
    std::string b = make_temp_dir("tab-b").string();
    std::string gone = make_temp_dir("tab-gone").string();
    // Created and then removed, which gives a well-formed path that surely does not exist.
    fs::remove(gone);

    struct Case {
        std::string active;
        std::string expected_active;
    };
    // The sent list is a/, gone, a, b, a//. Without trailing slashes and the missing folder that
    // is a, a, b, a, and the repeats fall away to leave a, b. The active tab is trimmed the same
    // way, so b// comes back as b, while one that is not among the remaining tabs becomes null.
    for (const auto& c : {Case{q(b + "//"), q(b)}, Case{q(gone), "null"}, Case{q(a + "x"), "null"}, Case{"null", "null"}}) {
        SCOPED_TRACE(c.active);
        std::string args = R"({"tabs":{"tabs":[)" + q(a + "/") + "," + q(gone) + "," + q(a) + "," + q(b) + "," +
                           q(a + "//") + R"(],"active":)" + c.active + "}}";
        auto saved = t.call("save_open_tabs", args);
        ASSERT_TRUE(saved.ok) << saved.text;
        EXPECT_NE(read_file(file).find(q(a + "/")), std::string::npos);  // the file keeps what was sent

        auto got = t.call("get_open_tabs", "{}");
        ASSERT_TRUE(got.ok) << got.text;
        EXPECT_EQ(got.text, R"({"tabs":[)" + q(a) + "," + q(b) + R"(],"active":)" + c.expected_active + "}");
    }
}

TEST_F(TabCommands, ArgumentForms) {
    std::string a = make_temp_dir("tab-form").string();
    ASSERT_TRUE(t.call("save_open_tabs", R"({"tabs":{}})").ok);
    EXPECT_EQ(read_file(file), "{\n  \"tabs\": [],\n  \"active\": null\n}");

    // The array form is positional, tabs first and active second, and must store the same bytes as
    // the object form below, whose keys come in the other order.
    ASSERT_TRUE(t.call("save_open_tabs", R"({"tabs":[[)" + q(a) + "]," + q(a) + "]}").ok);
    std::string from_array = read_file(file);
    ASSERT_TRUE(t.call("save_open_tabs", R"({"tabs":{"active":)" + q(a) + R"(,"tabs":[)" + q(a) + "]}}").ok);
    EXPECT_EQ(read_file(file), from_array);

    const std::string prefix = "invalid args `tabs` for command `save_open_tabs`: ";
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"{}", "command save_open_tabs missing required key tabs"},
        {R"({"tabs":[[],null,1]})", "invalid length 3, expected fewer elements in array"},
        {R"({"tabs":{"tabs":[1]}})", "invalid type: integer `1`, expected a string"},
        {R"({"tabs":"x"})", "invalid type: string \"x\", expected struct OpenTabs"},
    };
    for (const auto& [args, reason] : bad) {
        auto r = t.call("save_open_tabs", args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, prefix + reason);
    }
    // None of the refused calls may have touched the file.
    EXPECT_EQ(read_file(file), from_array);

    // With no configuration folder a save reports an error, but a load gives the empty list.
    EXPECT_EQ(write_open_tabs(std::nullopt, OpenTabs{}).error().display(), "unable to determine app config directory");
    EXPECT_EQ(to_json(*load_open_tabs(std::nullopt)), R"({"tabs":[],"active":null})");
}
