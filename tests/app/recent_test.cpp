/*
 * Checks the list of recently opened repositories, first through its functions on a temporary
 * config folder and then through the app's commands. Recording, pinning and removing each load the
 * list, change it and save it to recent-repos.json, with recent-repos.bak as the fallback for
 * loading. The tests reload the list after a change and compare it in a short text form.
 * Throughout, pinned entries come first, the list holds at most fifteen, and different spellings
 * of one path count as the same entry.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/recent.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

// A failed load marks the test as failed but still returns an empty list, since a fatal assertion
// cannot be used in a function that returns a value. Callers should check the size before they
// index.
std::vector<RecentRepo> listed(const ConfigDir& dir) {
    auto list = load_recent_repos(dir);
    EXPECT_TRUE(list) << list.error().display();
    return list ? *list : std::vector<RecentRepo>{};
}

// "path" or "path*" for a pinned entry, in list order.
std::vector<std::string> summary(const std::vector<RecentRepo>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.path + (e.pinned ? "*" : ""));
    return out;
}

std::string repo(int i) { return "/r/" + std::to_string(i); }

}  // namespace

TEST(RecentRepos, NamesAndPathEquality) {
    // The name is the last path component once a trailing slash or "/." is ignored. Where no such
    // component remains, as for "/", "" and "a/..", the input comes back whole.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"/src/app", "app"}, {"/src/app/", "app"}, {"/src/app/.", "app"}, {"/", "/"},
        {"", ""},            {"a/..", "a/.."}, {"/src/back\\slash", "back\\slash"},
    };
    for (const auto& [path, name] : names) EXPECT_EQ(recent_repo_name(path), name) << path;

    EXPECT_TRUE(same_repo_path("/r//a/", "/r/a"));
    EXPECT_FALSE(same_repo_path("/r/A", "/r/a"));  // case-sensitive file system
    EXPECT_FALSE(same_repo_path("/r\\a", "/r/a"));  // a backslash is a name character
}

TEST(RecentRepos, LoadingKeepsTheFirstSpellingAndListsPinnedFirst) {
    fs::path dir = make_temp_dir("recent-load");
    write_file(dir / "recent-repos.json", R"([
        {"path": "/r//a/", "name": "a", "lastOpened": 5},
        {"path": "/r/b", "name": "b", "lastOpened": 4, "pinned": true, "other": 1},
        {"path": "/r/a", "name": "dup", "lastOpened": 3, "pinned": true},
        {"path": "/r/A", "name": "A", "lastOpened": 2},
        ["/r/c", "c", 1, true]
    ])");
    // "/r/a" repeats "/r//a/", so it is dropped together with its pin and a stays unpinned. The
    // array form gives path, name, time and pin in that order, which pins c. The unknown member
    // "other" does no harm.
    auto list = listed(dir.string());
    EXPECT_EQ(summary(list), (std::vector<std::string>{"/r/b*", "/r/c*", "/r/a", "/r/A"}));
    EXPECT_EQ(list[2].name, "a");
    EXPECT_EQ(list[2].last_opened, 5);

    // A missing required member makes the file unreadable; the backup is used.
    write_file(dir / "recent-repos.json", R"([{"path": "/r/a", "name": "a"}])");
    // The pin may be left out in the array form too, and then the entry is unpinned.
    write_file(dir / "recent-repos.bak", R"([["/r/z", "z", 1]])");
    // Loading reports the unreadable file on stderr; capturing it keeps the test output quiet.
    testing::internal::CaptureStderr();
    list = listed(dir.string());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(summary(list), std::vector<std::string>{"/r/z"});
}

TEST(RecentRepos, RecordingKeepsFifteenAndThePin) {
    fs::path dir = make_temp_dir("recent-record");
    const ConfigDir d = dir.string();
    for (int i = 1; i <= 15; ++i) ASSERT_TRUE(record_recent_repo(d, repo(i)));
    ASSERT_TRUE(toggle_recent_pin(d, repo(3)));

    // A 16th repository drops the oldest unpinned one.
    ASSERT_TRUE(record_recent_repo(d, repo(16)));
    auto list = listed(d);
    ASSERT_EQ(list.size(), 15u);
    EXPECT_EQ(summary(list)[0], repo(3) + "*");
    EXPECT_EQ(list[1].path, repo(16));
    EXPECT_EQ(list[1].name, "16");
    EXPECT_GT(list[1].last_opened, 1600000000);
    // Before the cut the order is 3*, 16, 15 down to 4, then 2 and 1, so 1 goes and 2 becomes the
    // last.
    EXPECT_EQ(list.back().path, repo(2));

    // Reopening moves an entry to the front with this opening's spelling and keeps its pin.
    ASSERT_TRUE(record_recent_repo(d, repo(3) + "/"));
    list = listed(d);
    EXPECT_EQ(summary(list)[0], repo(3) + "*");
    EXPECT_EQ(list.size(), 15u);

    // With 15 pinned entries a new one stays and the 15th pinned one goes.
    for (const auto& e : list) {
        if (!e.pinned) ASSERT_TRUE(toggle_recent_pin(d, e.path));
    }
    // Simply cutting the tail would drop the new entry itself, because unpinned entries sort last.
    // Here 14 pinned ones remain and 99 follows them.
    ASSERT_TRUE(record_recent_repo(d, repo(99)));
    list = listed(d);
    ASSERT_EQ(list.size(), 15u);
    for (size_t i = 0; i < 14; ++i) EXPECT_TRUE(list[i].pinned) << i;
    EXPECT_EQ(summary(list).back(), repo(99));

    // Removing and unpinning by another spelling of the same path.
    ASSERT_TRUE(remove_recent_repo_entry(d, repo(99) + "//"));
    ASSERT_TRUE(toggle_recent_pin(d, "/r//3"));
    list = listed(d);
    // Removing 99 leaves 14 pinned entries; unpinning 3 makes that 13 pinned and one unpinned,
    // which moves to the end.
    EXPECT_EQ(list.size(), 13u + 1u);
    EXPECT_EQ(summary(list).back(), repo(3));
}

TEST(RecentRepos, ChangesNeverFailOnLoadingAndNeedAFolder) {
    fs::path dir = make_temp_dir("recent-damaged");
    const std::string file = (dir / "recent-repos.json").string();
    // Truncated JSON with no backup beside it: neither file can be loaded, so recording starts
    // from an empty list.
    write_file(file, "[{\"path\":");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(record_recent_repo(dir.string(), "/r/new"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Persistence load error: failed to parse " + file + " and backup unavailable: "), std::string::npos)
        << err;
    EXPECT_EQ(summary(listed(dir.string())), std::vector<std::string>{"/r/new"});
    EXPECT_EQ(read_file(dir / "recent-repos.bak"), "[{\"path\":");  // the damaged content is kept aside

    // Without a config folder, loading gives an empty list and no error, while each change reports
    // one.
    EXPECT_TRUE(listed(std::nullopt).empty());
    for (auto status : {record_recent_repo(std::nullopt, "/r/a"), remove_recent_repo_entry(std::nullopt, "/r/a"),
                        toggle_recent_pin(std::nullopt, "/r/a")}) {
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().display(), "unable to determine app config directory");
    }
}

// Without one lock around each load-change-save, one thread's change is lost
// when the other saves a list it loaded earlier.
TEST(RecentRepos, ConcurrentChangesLoseNoUpdate) {
    fs::path dir = make_temp_dir("recent-threads");
    // Seven entries from each thread make 14, below the limit of fifteen, so a missing entry can
    // only mean a lost update.
    const ConfigDir d = dir.string();
    std::thread opener([&] {
        for (int i = 0; i < 7; ++i) EXPECT_TRUE(record_recent_repo(d, "/open/" + std::to_string(i)));
    });
    std::thread pinner([&] {
        for (int i = 0; i < 7; ++i) {
            EXPECT_TRUE(record_recent_repo(d, "/pin/" + std::to_string(i)));
            EXPECT_TRUE(toggle_recent_pin(d, "/pin/" + std::to_string(i)));
        }
    });
    opener.join();
    pinner.join();

    auto list = listed(d);
    ASSERT_EQ(list.size(), 14u);
    // The threads may interleave in many ways, so only the grouping is checked: seven pinned
    // entries, then seven unpinned.
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].pinned, i < 7) << list[i].path;
        EXPECT_EQ(list[i].path.rfind(i < 7 ? "/pin/" : "/open/", 0), 0u) << list[i].path;
    }
}

TEST(RecentRepoCommands, OpeningARepositoryPutsItFirst) {
    // The commands use the app's own config folder, not a temporary one, so entries left there
    // would upset the counts below.
    fs::remove_all(*app_config_dir());
    TestApp t;
    TestRepo a;
    TestRepo b;
    for (const auto* r : {&a, &b}) ASSERT_TRUE(t.call("open_repo", R"({"path":)" + to_json(r->str()) + "}").ok);
    ASSERT_TRUE(t.call("toggle_pin_recent", R"({"path":)" + to_json(a.str()) + "}").ok);
    // The list is a*, b by now. Opening b again with a trailing slash must neither add a third
    // entry nor move it above the pinned a.
    ASSERT_TRUE(t.call("open_repo", R"({"path":)" + to_json(b.str() + "/") + "}").ok);

    auto list = t.call("list_recent_repos", "{}");
    ASSERT_TRUE(list.ok) << list.text;
    auto entries = listed(app_config_dir());
    ASSERT_EQ(entries.size(), 2u);
    // The command's reply has to match the saved list, serialised the same way.
    EXPECT_EQ(list.text, to_json(entries));
    EXPECT_EQ(summary(entries), (std::vector<std::string>{a.str() + "*", b.str()}));
    EXPECT_EQ(entries[1].name, b.path().filename().string());

    ASSERT_TRUE(t.call("remove_recent_repo", R"({"path":)" + to_json(a.str()) + "}").ok);
    EXPECT_EQ(summary(listed(app_config_dir())), std::vector<std::string>{b.str()});

    // A repository that does not open is not recorded.
    EXPECT_FALSE(t.call("open_repo", R"({"path":)" + to_json(make_temp_dir("plain").string()) + "}").ok);
    EXPECT_EQ(listed(app_config_dir()).size(), 1u);

    auto missing = t.call("toggle_pin_recent", "{}");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text, "invalid args `path` for command `toggle_pin_recent`: command toggle_pin_recent missing required key path");
}
