#include "core/references/stash.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/session/session.hpp"
#include "core/references/stash_list.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

namespace {

// The subject lines of the stash reflog, newest first.
std::string stash_messages(const TestRepo& repo) {
    std::string out;
    repo.git_status({"log", "-g", "--format=%gs", "refs/stash"}, &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

size_t stash_count(Session& s) {
    auto entries = list_stash_entries(s.raw());
    EXPECT_TRUE(entries) << error_of(entries);
    return entries ? entries->size() : 0;
}

// A repository with a.txt committed, then changed, and an untracked u.txt.
TestRepo changed_repo() {
    TestRepo repo;
    repo.commit("base", {{"a.txt", "one\n"}, {"b.txt", "bee\n"}});
    repo.write("a.txt", "two\n");
    repo.write("u.txt", "untracked\n");
    return repo;
}

}  // namespace

TEST(Stash, SaveAllHonoursMessageAndFlags) {
    struct Case {
        std::optional<std::string> message;
        bool untracked;
        bool keep_index;
        std::string reflog;
        bool untracked_left;  // u.txt still in the working tree
        bool staged_left;     // the staged b.txt change still in the index
    };
    const Case cases[] = {
        {std::nullopt, true, false, "On main: WIP", false, false},
        {std::string(), false, true, "On main:", true, true},  // the log line loses its trailing blank
    };
    for (const Case& c : cases) {
        TestRepo repo = changed_repo();
        repo.write("b.txt", "staged\n");
        repo.git({"add", "b.txt"});
        Session s = open_ok(repo.path());
        ASSERT_TRUE(s.ensure_graph());
        Status st = stash_save_all(s.raw(), StashSaveOptions{c.message, c.untracked, c.keep_index});
        ASSERT_TRUE(st) << error_of(st);

        EXPECT_EQ(list_stash_entries(s.raw())->front().message, c.reflog);
        EXPECT_EQ(repo.read("a.txt"), "one\n");
        EXPECT_EQ(fs::exists(repo.path() / "u.txt"), c.untracked_left);
        // An untracked-files commit is the third parent of the entry.
        EXPECT_EQ(repo.git_status({"rev-parse", "-q", "--verify", "stash@{0}^3"}) == 0, !c.untracked_left);
        EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), c.staged_left ? "b.txt" : "");
        EXPECT_NE(s.graph, nullptr) << "a stash keeps the cached graph";
    }
}

// Ignored files inside an untracked folder (a node_modules/, an .env) are
// neither saved nor removed by a save, and a pop brings the saved files back
// beside them.
TEST(Stash, SaveAllKeepsIgnoredFilesInsideUntrackedFolders) {
    TestRepo repo;
    repo.commit("base", {{"a.txt", "one\n"}, {".gitignore", "node_modules/\n.env\n"}});
    repo.write("a.txt", "two\n");
    repo.write("app/main.js", "main\n");
    repo.write("app/.env", "SECRET=1\n");
    repo.write("app/node_modules/dep/index.js", "dep\n");
    Session s = open_ok(repo.path());

    Status saved = stash_save_all(s.raw(), StashSaveOptions{});
    ASSERT_TRUE(saved) << error_of(saved);
    EXPECT_EQ(repo.read("a.txt"), "one\n");
    EXPECT_FALSE(fs::exists(repo.path() / "app/main.js"));
    EXPECT_EQ(repo.read("app/.env"), "SECRET=1\n");
    EXPECT_EQ(repo.read("app/node_modules/dep/index.js"), "dep\n");
    EXPECT_EQ(stash_messages(repo), "On main: WIP");

    Status popped = stash_pop_entry(s.raw(), 0);
    ASSERT_TRUE(popped) << error_of(popped);
    EXPECT_EQ(repo.read("a.txt"), "two\n");
    EXPECT_EQ(repo.read("app/main.js"), "main\n");
    EXPECT_EQ(repo.read("app/.env"), "SECRET=1\n");
    EXPECT_EQ(repo.read("app/node_modules/dep/index.js"), "dep\n");
    EXPECT_EQ(stash_count(s), 0u);
}

TEST(Stash, SaveAllRefusals) {
    TestRepo clean;
    clean.commit("base", {{"a.txt", "one\n"}});
    TestRepo unborn;
    unborn.write("a.txt", "x\n");
    TestRepo bare = TestRepo::bare();
    TestRepo with_changes = changed_repo();

    struct Case {
        const TestRepo* repo;
        std::optional<std::string> message;
        std::string expected_part;
    };
    const Case cases[] = {
        {&clean, std::nullopt, "cannot stash changes - there is nothing to stash."},
        {&unborn, std::nullopt, "cannot stash changes - you do not have the initial commit yet."},
        {&bare, std::nullopt, "bare"},
        {&with_changes, std::string("a\0b", 3), "data contained a nul byte that could not be represented as a string"},
    };
    for (const Case& c : cases) {
        RepoPtr handle = open_git2(c.repo->path());
        Status st = stash_save_all(handle.get(), StashSaveOptions{c.message, true, false});
        EXPECT_TRUE(contains(error_of(st), c.expected_part)) << error_of(st);
    }
    // The refused save changed nothing.
    EXPECT_EQ(with_changes.read("a.txt"), "two\n");
    EXPECT_TRUE(fs::exists(with_changes.path() / "u.txt"));
    EXPECT_EQ(with_changes.git_status({"rev-parse", "-q", "--verify", "refs/stash"}), 1);
}

TEST(Stash, PushArgumentsKeepValuesWhole) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(stash_push_args(StashSaveOptions{std::nullopt, true, false}, {"a.txt"}).value().words(),
              (Args{"stash", "push", "-u", "--", "a.txt"}));
    EXPECT_EQ(stash_push_args(StashSaveOptions{"fix", false, true}, {"a.txt", "b.txt"}).value().words(),
              (Args{"stash", "push", "-m", "fix", "--keep-index", "--", "a.txt", "b.txt"}));
    EXPECT_EQ(stash_push_args(StashSaveOptions{"", false, false}, {"-p"}).value().words(),
              (Args{"stash", "push", "-m", "", "--", "-p"}));
}

TEST(Stash, PushSavesOnlyTheNamedPathsTakenLiterally) {
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"*.txt", "star\n"}});
    for (const char* f : {"a.txt", "b.txt", "*.txt"}) repo.write(f, "changed\n");
    repo.write("new file.txt", "untracked\n");
    Session s = open_ok(repo.path());
    ASSERT_TRUE(s.ensure_graph());

    Status st = stash_push_paths(s.raw(), StashSaveOptions{"-u", true, false}, {"*.txt", "new file.txt"});
    ASSERT_TRUE(st) << error_of(st);
    EXPECT_EQ(stash_messages(repo), "On main: -u");
    EXPECT_EQ(repo.read("*.txt"), "star\n");
    EXPECT_FALSE(fs::exists(repo.path() / "new file.txt"));  // untracked, saved by the default "-u"
    EXPECT_EQ(repo.read("a.txt"), "changed\n");
    EXPECT_EQ(repo.read("b.txt"), "changed\n");
    EXPECT_NE(s.graph, nullptr);
}

TEST(Stash, PushRefusalsSaveNothing) {
    TestRepo repo = changed_repo();
    fs::create_directory_symlink("/tmp", repo.path() / "out");
    struct Case {
        std::string message;
        std::vector<std::string> paths;
        std::string expected_part;
    };
    const Case cases[] = {
        {"m", {"a.txt", std::string("u\0.txt", 6)}, "failed to run git: nul byte found"},
        {std::string("m\0", 2), {"a.txt"}, "failed to run git: nul byte found"},
        {"m", {"a.txt", "../a.txt"}, "should not start with `..`"},
        {"m", {"/etc/passwd"}, "should be relative"},
        {"m", {".git/config"}, "should not be inside `.git`"},
        {"m", {"out/x"}, "beyond a symbolic link"},
        {"m", {"nope.txt"}, "did not match any file"},
    };
    RepoPtr handle = open_git2(repo.path());
    for (const Case& c : cases) {
        Status st = stash_push_paths(handle.get(), StashSaveOptions{c.message, false, false}, c.paths);
        EXPECT_TRUE(contains(error_of(st), c.expected_part)) << error_of(st);
    }
    EXPECT_EQ(repo.git_status({"rev-parse", "-q", "--verify", "refs/stash"}), 1);
    EXPECT_EQ(repo.read("a.txt"), "two\n");

    TestRepo bare = TestRepo::bare();
    RepoPtr bare_handle = open_git2(bare.path());
    EXPECT_EQ(error_of(stash_push_paths(bare_handle.get(), {}, {"a.txt"})), "this repository has no working directory");
}

// A path written with "./" components names the same file, as it does for git.
TEST(Stash, PushTakesPathsWithDotComponents) {
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}, {"d/b.txt", "b\n"}, {"c.txt", "c\n"}});
    for (const char* f : {"a.txt", "d/b.txt", "c.txt"}) repo.write(f, "changed\n");
    Session s = open_ok(repo.path());
    Status st = stash_push_paths(s.raw(), StashSaveOptions{"dots", false, false}, {"./a.txt", "./d/./b.txt"});
    ASSERT_TRUE(st) << error_of(st);
    EXPECT_EQ(repo.read("a.txt"), "a\n");
    EXPECT_EQ(repo.read("d/b.txt"), "b\n");
    EXPECT_EQ(repo.read("c.txt"), "changed\n");
    EXPECT_EQ(repo.git({"stash", "show", "--name-only", "stash@{0}"}), "a.txt\nd/b.txt");
    for (const char* bad : {"./", "./../a.txt", "./.git/config"}) {
        EXPECT_NE(error_of(stash_push_paths(s.raw(), StashSaveOptions{"m", false, false}, {bad})), "<ok>") << bad;
    }
    EXPECT_EQ(stash_count(s), 1u);
}

// libgit2 writes an entry's untracked files before it finds that a tracked
// change cannot be applied; the failed pop keeps the entry and names them.
TEST(Stash, FailedPopNamesTheUntrackedFilesItRestored) {
    TestRepo repo = changed_repo();  // a.txt changed, u.txt untracked
    repo.write("dir/v.txt", "v\n");
    Session s = open_ok(repo.path());
    ASSERT_TRUE(stash_save_all(s.raw(), StashSaveOptions{}));
    repo.write("a.txt", "local edit\n");

    const std::string failed = error_of(stash_pop_entry(s.raw(), 0));
    EXPECT_NE(failed, "<ok>");
    EXPECT_TRUE(contains(failed, "; the untracked files of the entry restored before the failure are left in place: "
                                 "dir/v.txt, u.txt"))
        << failed;
    EXPECT_EQ(repo.read("a.txt"), "local edit\n");
    EXPECT_EQ(stash_count(s), 1u);
}

TEST(Stash, ApplyPopDropAndTheRenumbering) {
    TestRepo repo;
    repo.commit("base", {{"a.txt", "0\n"}});
    Session s = open_ok(repo.path());

    // Nothing stashed yet: every position is missing and nothing changes.
    EXPECT_TRUE(list_stash_entries(s.raw()) && list_stash_entries(s.raw())->empty());
    for (auto op : {&stash_apply_entry, &stash_pop_entry, &stash_drop_entry})
        EXPECT_NE(error_of(op(s.raw(), 0)), "<ok>");
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "");

    std::vector<std::string> ids;
    for (int i = 1; i <= 3; ++i) {
        repo.write("a.txt", std::to_string(i) + "\n");
        ASSERT_TRUE(stash_save_all(s.raw(), StashSaveOptions{"s" + std::to_string(i), true, false}));
        ids.insert(ids.begin(), repo.git({"rev-parse", "stash@{0}"}));
    }
    ASSERT_TRUE(s.ensure_graph());
    EXPECT_TRUE(contains(error_of(stash_apply_entry(s.raw(), 3)), "3")) << error_of(stash_apply_entry(s.raw(), 3));

    // Drop the newest: the older two move down.
    ASSERT_TRUE(stash_drop_entry(s.raw(), 0));
    auto left = list_stash_entries(s.raw());
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 2u);
    EXPECT_EQ((*left)[0].index, 0u);
    EXPECT_EQ((*left)[0].id, ids[1]);
    EXPECT_EQ((*left)[1].id, ids[2]);

    // Apply keeps the entry; pop of a clean apply removes it.
    ASSERT_TRUE(stash_apply_entry(s.raw(), 1));
    EXPECT_EQ(repo.read("a.txt"), "1\n");
    EXPECT_EQ(stash_count(s), 2u);
    repo.git({"checkout", "--", "a.txt"});
    ASSERT_TRUE(stash_pop_entry(s.raw(), 0));
    EXPECT_EQ(repo.read("a.txt"), "2\n");
    ASSERT_EQ(stash_count(s), 1u);
    EXPECT_EQ(list_stash_entries(s.raw())->front().id, ids[2]);
    EXPECT_NE(s.graph, nullptr);
}

TEST(Stash, ConflictingApplyAndRefusedPop) {
    TestRepo repo;
    repo.commit("base", {{"f.txt", "base\n"}});
    repo.write("f.txt", "stashed\n");
    Session s = open_ok(repo.path());
    ASSERT_TRUE(stash_save_all(s.raw(), StashSaveOptions{}));

    // A local change the apply would overwrite: refused, entry and file kept.
    repo.write("f.txt", "local\n");
    EXPECT_NE(error_of(stash_pop_entry(s.raw(), 0)), "<ok>");
    EXPECT_EQ(repo.read("f.txt"), "local\n");
    EXPECT_EQ(stash_count(s), 1u);

    // A committed change the entry conflicts with: the apply writes the
    // conflict and succeeds; a pop keeps the entry so the saved change is not lost.
    repo.commit("theirs", {{"f.txt", "committed\n"}});
    Status applied = stash_apply_entry(s.raw(), 0);
    ASSERT_TRUE(applied) << error_of(applied);
    std::string text = repo.read("f.txt");
    EXPECT_TRUE(contains(text, "Updated upstream") && contains(text, "Stashed changes")) << text;
    EXPECT_EQ(stash_count(s), 1u);

    repo.git({"reset", "--hard", "-q"});
    EXPECT_EQ(error_of(stash_pop_entry(s.raw(), 0)), "the stash entry was applied with conflicts and is kept: stash@{0}");
    EXPECT_TRUE(contains(repo.read("f.txt"), "Stashed changes"));
    EXPECT_EQ(stash_count(s), 1u);
}

TEST(Stash, FilesAndFileDiffOfAnEntry) {
    TestRepo repo;
    repo.commit("base", {{"a.txt", "one\ntwo\n"}, {"dir/w.txt", "x y\n"}, {"gone.txt", "bye\n"}});
    repo.write("a.txt", "one\nTWO\n");
    repo.git({"add", "a.txt"});
    repo.write("a.txt", "one\nTWO\nthree\n");  // staged and unstaged: one combined entry
    repo.write("dir/w.txt", "x  y\n");         // whitespace only
    repo.remove("gone.txt");
    repo.write("u.txt", "untracked\n");
    Session s = open_ok(repo.path());
    ASSERT_TRUE(stash_save_all(s.raw(), StashSaveOptions{}));

    auto files = stash_changed_files(s.raw(), 0);
    ASSERT_TRUE(files) << error_of(files);
    ASSERT_EQ(files->size(), 3u);
    EXPECT_EQ(to_json(*files),
              to_json(*commit_changed_files(s.raw(), *parse_object_id(repo.git({"rev-parse", "stash@{0}"})))));  // the entry against its HEAD
    EXPECT_EQ((*files)[0].path, "a.txt");
    EXPECT_EQ((*files)[0].additions, 2u);
    EXPECT_EQ((*files)[0].deletions, 1u);
    EXPECT_EQ((*files)[2].path, "gone.txt");
    EXPECT_EQ((*files)[2].status, DeltaKind::Deleted);

    auto diff = stash_entry_file_diff(s.raw(), 0, "a.txt", false);
    ASSERT_TRUE(diff) << error_of(diff);
    ASSERT_EQ(diff->hunks.size(), 1u);
    EXPECT_EQ(diff->hunks[0].lines.size(), 4u);  // one, -two, +TWO, +three

    auto spaced = stash_entry_file_diff(s.raw(), 0, "dir/w.txt", false);
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->hunks.size(), 1u);
    auto ignoring = stash_entry_file_diff(s.raw(), 0, "dir/w.txt", true);
    ASSERT_TRUE(ignoring) << error_of(ignoring);
    EXPECT_TRUE(ignoring->hunks.empty());

    struct Refusal {
        uint32_t index;
        std::string file;
        std::string text;
    };
    const Refusal refusals[] = {
        {1, "a.txt", "stash entry not found: stash@{1}"},
        {0, "u.txt", "file not changed in this commit: u.txt"},
        {0, "dir\\w.txt", "file not changed in this commit: dir\\w.txt"},  // a backslash is part of the name
    };
    for (const Refusal& r : refusals) EXPECT_EQ(error_of(stash_entry_file_diff(s.raw(), r.index, r.file, false)), r.text);
    EXPECT_EQ(error_of(stash_changed_files(s.raw(), 1)), "stash entry not found: stash@{1}");
}

// git programs running beside the window (a status in a shell prompt or an
// editor) hold the index lock for a moment to refresh the index; applying a
// stash meanwhile waits for it, as git's own index updates do, instead of
// failing with "the index is locked".
TEST(Stash, ApplyWaitsForTheIndexLockOfAGitRunningBeside) {
    constexpr int kEntries = 24;
    TestRepo repo;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < kEntries; ++i) files.emplace_back("f" + std::to_string(i) + ".txt", "base\n");
    // Enough files that each status holds the lock for a while it refreshes.
    std::vector<std::pair<std::string, std::string>> all = files;
    for (int i = 0; i < 3000; ++i) all.emplace_back("more/m" + std::to_string(i) + ".txt", "more\n");
    repo.commit("base", all);
    // One entry per file, so that every entry applies on top of the others.
    for (int i = 0; i < kEntries; ++i) {
        repo.write(files[i].first, "stashed " + std::to_string(i) + "\n");
        repo.git({"stash", "push", "-q"});
    }
    Session s = open_ok(repo.path());

    std::atomic<bool> done{false};
    std::atomic<int> statuses{0};
    std::thread beside([&] {
        // At least one status runs during every apply (the loop below waits
        // for the count to move), however the two threads are scheduled.
        while (!done) {
            repo.git_status({"status", "--porcelain"});
            ++statuses;
        }
    });
    std::string failures;
    for (int i = 0; i < kEntries; ++i) {
        const int seen = statuses;
        while (statuses == seen) std::this_thread::yield();
        Status st = stash_apply_entry(s.raw(), static_cast<uint32_t>(i));
        if (!st) failures += "stash@{" + std::to_string(i) + "}: " + error_of(st) + "\n";
    }
    done = true;
    beside.join();

    EXPECT_EQ(failures, "");
    for (int i = 0; i < kEntries; ++i)
        EXPECT_EQ(repo.read(files[i].first), "stashed " + std::to_string(i) + "\n") << files[i].first;
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
}
