// The work begun before the page asks: which repository the page is about to
// open, read from the same files in the same order as the page reads them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/prepare.hpp"
#include "app/recent.hpp"
#include "app/settings.hpp"
#include "app/tabs.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

// Each row writes a config directory and names the path restored_tab_path must return for it, with
// std::nullopt where nothing is to be opened.
TEST(PrepareRestoredTab, PicksTheRepositoryThePageOpens) {
    const std::string a = make_temp_dir("prep-a").string();
    const std::string b = make_temp_dir("prep-b").string();
    const std::string recent = make_temp_dir("prep-recent").string();
    // The returned writer captures by copy, because list and active are gone once tabs returns and
    // the writer runs later, in the loop.
    auto tabs = [](std::vector<std::string> list, std::optional<std::string> active) {
        return [=](const ConfigDir& dir) { ASSERT_TRUE(write_open_tabs(dir, OpenTabs{list, active})); };
    };
    // The recent repository is recorded on top of the tabs, so a row with both shows that a saved
    // tab wins: b is expected there, not recent.
    auto also_recent = [&](std::function<void(const ConfigDir&)> first) {
        return [=](const ConfigDir& dir) {
            first(dir);
            ASSERT_TRUE(record_recent_repo(dir, recent));
        };
    };
    struct {
        const char* name;
        std::function<void(const ConfigDir&)> write;
        std::optional<std::string> opened;
    } cases[] = {
        {"nothing saved", [](const ConfigDir&) {}, std::nullopt},
        {"the saved active tab", also_recent(tabs({a, b}, b)), b},
        {"no active tab: the first", tabs({a, b}, std::nullopt), a},
        {"no tab: the most recent repository", also_recent(tabs({}, std::nullopt)), recent},
        {"a saved tab whose folder is gone: the next", tabs({a + "/gone", b}, std::nullopt), b},
        {"reopening turned off",
         [&](const ConfigDir& dir) {
             // Tab a exists on disk, so it is the setting alone that makes this row come out
             // empty.
             tabs({a}, a)(dir);
             Settings off;
             off.auto_open_last = false;
             ASSERT_TRUE(write_settings(dir, off));
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh directory per row keeps one row's files from deciding the next.
        const ConfigDir dir = make_temp_dir("prep-config").string();
        c.write(dir);
        EXPECT_EQ(restored_tab_path(dir), c.opened) << c.name;
    }
}
