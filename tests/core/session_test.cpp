/*
 * Checks how a Session is opened and what its own methods workdir() and repo_info() report, then
 * the separate handle used for watching and its ignore test. Repositories are real ones, shaped by
 * git commands before the session opens, so the answers are read from what git left on disk. The
 * state table builds a fresh repository per case, which keeps an unfinished merge or rebase from
 * leaking into the next one. Expected errors are spelled out in full, with the path included where
 * there is one.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/session.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

std::string error_text(const Result<Session>& r) { return r ? "<opened>" : r.error().display(); }

// A rebase that stops at its one "edit" step.
void stop_interactive_rebase(TestRepo& r) {
    r.commit("one", {{"a.txt", "1\n"}});
    r.commit("two", {{"a.txt", "2\n"}});
    r.git({"-c", "sequence.editor=sed -i -e s/^pick/edit/", "rebase", "-q", "-i", "HEAD~1"});
}

// `git am` stopped on a patch that does not apply.
void stop_mailbox(TestRepo& r) {
    r.commit("base", {{"a.txt", "base\n"}});
    r.git({"checkout", "-q", "-b", "side"});
    r.commit("side", {{"a.txt", "side\n"}});
    // Must be captured before going back to main, because format-patch -1 exports the commit HEAD
    // is on.
    std::string patch = r.git({"format-patch", "-1", "--stdout"}) + "\n";
    r.git({"checkout", "-q", "main"});
    r.commit("main", {{"a.txt", "main\n"}});
    // Both sides changed the only line of a.txt, so the patch can't apply. A zero status would
    // mean that no mailbox was left in progress and the case tested nothing.
    EXPECT_NE(0, tw::test::sh_status(r.path(), {"git", "am", "-q"}, nullptr, nullptr, patch));
}

}  // namespace

TEST(SessionOpen, DiscoversUpwardsAndNamesThePathAsSentOnFailure) {
    TestRepo r;
    r.commit("init", {{"dir/sub/f.txt", "x\n"}});
    Session from_sub = open_ok(r.path() / "dir" / "sub");
    EXPECT_EQ(from_sub.repo_info()->path, r.str());
    EXPECT_EQ(*from_sub.workdir(), r.str());

    fs::path outside = tw::test::make_temp_dir("plain");
    std::string missing = (outside / "nope//x/").string();
    // The last path lies under a real repository but holds a NUL byte. It has to be refused as a
    // whole, with the bytes after the NUL still in the message.
    for (const std::string& p : {outside.string(), missing, std::string(), (r.path() / "a").string() + '\0' + "b"})
        EXPECT_EQ(error_text(Session::open(p)), "not a git repository: " + p);
}

TEST(SessionOpen, BareRepositoryHasNoWorkdir) {
    TestRepo b = TestRepo::bare();
    Session s = open_ok(b.path());
    EXPECT_EQ(s.workdir().error().display(), "this repository has no working directory");
    auto info = s.repo_info();
    ASSERT_TRUE(info) << info.error().display();
    EXPECT_EQ(info->path, b.str());
    EXPECT_EQ(info->head, "(no commits yet)");
    EXPECT_TRUE(info->is_empty);
}

TEST(SessionRepoInfo, StatesOfTheRepository) {
    const std::optional<std::string> none;
    struct Case {
        const char* name;
        std::string branch;
        std::function<void(TestRepo&)> setup;
        // A literal hash can't stand in the table, so the marker is swapped for git's own answer
        // once setup has run.
        std::string head;  // "<short>" stands for the abbreviated HEAD commit
        bool detached, empty, merging;
        std::optional<std::string> message, op;
    } cases[] = {
        {"empty", "main", [](TestRepo&) {}, "(no commits yet)", false, true, false, none, none},
        {"unborn non-default branch", "trunk", [](TestRepo&) {}, "(no commits yet)", false, true, false, none, none},
        {"orphan branch beside commits", "main",
         [](TestRepo& r) {
             r.commit("one");
             // Commits stay reachable from main while HEAD names a branch without any, so head
             // reads "(no commits yet)" and empty is false.
             r.git({"checkout", "-q", "--orphan", "fresh"});
         },
         "(no commits yet)", false, false, false, none, none},
        {"on a branch", "trunk", [](TestRepo& r) { r.commit("one"); }, "trunk", false, false, false, none, none},
        {"detached", "main",
         [](TestRepo& r) {
             r.commit("one");
             r.commit("two");
             r.git({"checkout", "-q", "HEAD~1"});
         },
         "<short>", true, false, false, none, none},
        {"conflicted merge", "main",
         [](TestRepo& r) {
             r.commit("init");
             r.make_merge_conflict();
             // Blank space at both ends must be trimmed and the blank line inside kept.
             r.write(".git/MERGE_MSG", " \n\tMerge side\n\nbody\n\n");
         },
         "main", false, false, true, "Merge side\n\nbody", "merge"},
        {"conflicted cherry-pick", "main",
         [](TestRepo& r) {
             r.commit("init");
             r.make_merge_conflict();
             r.git({"merge", "--abort"});
             EXPECT_NE(0, r.git_status({"cherry-pick", "conflict-side"}));
             // The file exists here, yet no message is expected: it's reported for a merge, not
             // for a cherry-pick.
             EXPECT_TRUE(fs::exists(r.path() / ".git/MERGE_MSG"));
         },
         "main", false, false, false, none, "cherry-pick"},
        {"stopped interactive rebase", "main", stop_interactive_rebase, "<short>", true, false, false, none, "rebase"},
        {"bisect", "main",
         [](TestRepo& r) {
             r.commit("one");
             r.commit("two");
             // Bad and good are neighbours, so git has no commit to check out in between. HEAD
             // stays on main, and the bisect isn't reported as an operation.
             r.git({"bisect", "start", "HEAD", "HEAD~1"});
         },
         "main", false, false, false, none, none},
        {"mailbox in progress", "main", stop_mailbox, "main", false, false, false, none, none},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRepo r(c.branch);
        c.setup(r);
        // The session lives just for this statement; info is read after it is gone.
        auto info = open_ok(r.path()).repo_info();
        ASSERT_TRUE(info) << info.error().display();
        std::string head = c.head == "<short>" ? r.git({"rev-parse", "--short", "HEAD"}) : c.head;
        EXPECT_EQ(info->path, r.str());
        EXPECT_EQ(info->head, head);
        EXPECT_EQ(info->is_detached, c.detached);
        EXPECT_EQ(info->is_empty, c.empty);
        EXPECT_EQ(info->is_merging, c.merging);
        EXPECT_EQ(info->merge_message, c.message);
        EXPECT_EQ(info->op_in_progress, c.op);
    }
}

TEST(SessionRepoInfo, UnreadableMergeMessageIsNull) {
    TestRepo r;
    r.commit("init");
    r.make_merge_conflict();
    // 0xff is not valid UTF-8, so the file exists but gives no text.
    r.write(".git/MERGE_MSG", "bad \xff byte");
    EXPECT_EQ(open_ok(r.path()).repo_info()->merge_message, std::nullopt);
    r.remove(".git/MERGE_MSG");
    auto info = open_ok(r.path()).repo_info();
    // Merging must be told from something other than the message file, which has just been
    // removed.
    EXPECT_TRUE(info->is_merging);
    EXPECT_EQ(info->merge_message, std::nullopt);
}

TEST(WatchRepository, OpensOnlyTheRepositoryItself) {
    TestRepo r;
    r.commit("init", {{"sub/f.txt", "x\n"}});
    EXPECT_TRUE(open_watch_repository(r.str()));
    EXPECT_TRUE(open_watch_repository((r.path() / ".git").string()));
    std::string sub = (r.path() / "sub").string();
    // No upward search here: the folder lies inside the repository and is refused all the same.
    EXPECT_EQ(open_watch_repository(sub).error().display(), "not a git repository: " + sub);
}

TEST(WatchRepository, IgnoreTest) {
    TestRepo r;
    r.commit("init", {{".gitignore", "build/\n*.log\n"}, {"kept.log", "tracked though ignored\n"}});
    auto repo = open_watch_repository(r.str());
    ASSERT_TRUE(repo);
    // The 9 in the last case keeps the NUL and the "b" after the 7 bytes of "build/a". Cut short
    // at the NUL, the path would be ignored.
    struct {
        std::string path;
        bool ignored;
    } cases[] = {
        {"build/out/x.o", true},
        {"kept.log", true},  // the rules alone decide, tracked or not
        {"src/main.c", false},
        {"build\\out\\x.o", false},  // a backslash is part of the name here
        {std::string("build/a\0b", 9), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_path_ignored_or_false(repo->get(), c.path), c.ignored) << c.path;
    // Without a repository the answer is false, even for a path that the rules above would ignore.
    EXPECT_FALSE(is_path_ignored_or_false(nullptr, "build/x"));
}
