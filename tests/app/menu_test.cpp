// The menu bar's model and what the page may hand to the desktop's default
// programs.
#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

#include "app/menu.hpp"
#include "app/opener.hpp"
#include "tests/support/test_env.hpp"

namespace tw {
namespace {

// One line per entry: "id|text|hint", "-" for a separator, "quit".
std::vector<std::string> flatten(const Submenu& sub) {
    // Turns each entry into one string, so that a whole submenu, its order included, is compared
    // in one step.
    std::vector<std::string> out;
    for (const auto& e : sub.entries) {
        if (e.kind == MenuEntry::Kind::Separator) {
            out.push_back("-");
        } else if (e.kind == MenuEntry::Kind::Quit) {
            out.push_back("quit");
        } else {
            // A label carries both its text and its shortcut hint. Without a hint the last part is
            // empty, and the line ends in a bar, as in "fetch|Fetch|".
            auto parts = split_menu_label(e.label);
            out.push_back(e.id + "|" + parts.text + "|" + parts.hint);
        }
    }
    return out;
}

// Pins the complete menu: a new, renamed or moved entry has to be entered in the table here too.
TEST(Menu, SubmenusItemsLabelsAndHints) {
    using Lines = std::vector<std::string>;
    const std::vector<std::pair<std::string, Lines>> expected = {
        {"File",
         {"open|Open Repository\u2026|Ctrl+O", "clone|Clone Repository\u2026|", "-", "settings|Settings\u2026|",
          "accounts|Accounts\u2026|", "-", "quit"}},
        {"Repository",
         {"fetch|Fetch|", "pull|Pull|", "push|Push|", "-", "stash|Stash All Changes|",
          "branch-new|Create Branch\u2026|", "tag-new|Create Tag\u2026|", "-", "remotes|Manage Remotes\u2026|",
          "identity|Identity & Accounts...|", "lfs|Git LFS Management\u2026|", "-", "close-repo|Close Repository|"}},
        {"View",
         {"view-working-tree|Working Tree View|Ctrl+1", "view-standard|Standard View (Log)|Ctrl+2", "-",
          "palette|Command Palette|Ctrl+K", "-", "zoom-in|Zoom In|Ctrl+Plus", "zoom-out|Zoom Out|Ctrl+-", "zoom-reset|Reset Zoom|Ctrl+0"}},
        {"Help", {"shortcuts|Keyboard Shortcuts|Ctrl+/", "-", "about|About Tarnwick|"}},
    };
    const auto& menu = app_menu();
    // Must stop the test on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(menu.size(), expected.size());
    std::set<std::string> ids;
    for (size_t i = 0; i < menu.size(); ++i) {
        EXPECT_EQ(menu[i].label, expected[i].first);
        EXPECT_EQ(flatten(menu[i]), expected[i].second);
        for (const auto& e : menu[i].entries) {
            if (e.kind == MenuEntry::Kind::Item) {
                // insert reports false for an id already in the set. The set spans all the
                // submenus, so an id may not be repeated in another menu either. Separators and
                // the quit entry are left out.
                EXPECT_TRUE(ids.insert(e.id).second) << "duplicate id " << e.id;
            }
        }
    }
    // The payload is the id as a JSON string, quotes included.
    EXPECT_EQ(menu_event_payload("about"), "\"about\"");
}

// The scheme is matched without regard to case, but its name alone is not enough:
// "https:example.com" lacks the slashes and "mailto:" has no address, so both are refused. A space
// or a line break refuses an otherwise good link.
TEST(Opener, OnlyWebMailAndPhoneLinksOpen) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/a?b=c", true}, {"http://example.com", true}, {"HTTPS://EXAMPLE.COM", true},
        {"mailto:someone@example.com", true}, {"tel:+441234567", true}, {"ftp://example.com/x", false},
        {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"https:example.com", false},
        {"https://exa mple.com", false}, {"https://example.com/\n", false}, {"mailto:", false},
        {"/home/user/file.txt", false}, {"", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(url_open_allowed(url), allowed) << url;
}

TEST(Opener, PathsThatWouldRunSomethingAreRefused) {
    auto dir = test::make_temp_dir("open");
    test::write_file(dir / "notes.txt", "text");
    test::write_file(dir / "run.sh", "#!/bin/sh\n");
    ::chmod((dir / "run.sh").c_str(), 0755);
    // Written without an execute bit, so it is refused for its extension alone; the capitals show
    // that the case of the extension does not matter.
    test::write_file(dir / "app.DESKTOP", "[Desktop Entry]\n");
    // A harmless name that leads to the launcher. The check has to follow the link, while the
    // error names the path that was asked for.
    std::filesystem::create_symlink(dir / "app.DESKTOP", dir / "innocent.txt");
    struct Case {
        std::string path;
        std::string error;  // empty: allowed
    };
    // The folder itself is allowed, although folders carry execute bits as well. A missing file
    // gives the system's own error text.
    const Case cases[] = {
        {(dir / "notes.txt").string(), ""},
        {dir.string(), ""},
        {(dir / "run.sh").string(), "not allowed to open a program: " + (dir / "run.sh").string()},
        {(dir / "app.DESKTOP").string(), "not allowed to open a desktop launcher: " + (dir / "app.DESKTOP").string()},
        {(dir / "innocent.txt").string(),
         "not allowed to open a desktop launcher: " + (dir / "innocent.txt").string()},
        {(dir / "gone.txt").string(), "No such file or directory (os error 2)"},
        {"relative/notes.txt", "not an absolute path: relative/notes.txt"},
    };
    for (const auto& c : cases) {
        Status st = check_open_path(c.path);
        // Success becomes the empty string, so one comparison serves the allowed and the refused
        // paths.
        EXPECT_EQ(st.ok() ? std::string() : st.error().display(), c.error) << c.path;
    }
}

}  // namespace
}  // namespace tw
