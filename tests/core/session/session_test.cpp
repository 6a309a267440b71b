/*
 * Runs repository opening, and the functions that act on an opened repository, against real
 * repositories made with the git command line. In most tests git commands first bring a repository
 * into some state, a Session is then opened on it, and free functions given s.raw() must return
 * the answers written in the test. The graph test instead opens first and moves references behind
 * the session's back. Another test sends a whole list of calls through one shared session, so a
 * call that changed the folder would spoil the ones after it. Failures are mostly compared by
 * display text, which makes the wording part of the contract.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/history/graph.hpp"
#include "core/session/session.hpp"
#include "core/workdir/external_tool.hpp"
#include "core/references/merge.hpp"
#include "core/references/stash.hpp"
#include "core/references/branch.hpp"
#include "core/workdir/commit.hpp"
#include "core/workdir/ignore.hpp"
#include "core/workdir/staging.hpp"
#include "core/workdir/status.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

// An open that succeeds where failure is expected yields the marker "<opened>", so the comparison
// fails with readable text instead of asking a successful result for its error.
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
    // The patch is taken while "side" is checked out, since -1 means the newest commit of HEAD.
    // Output of r.git comes without its final newline, as the short hash compared further down
    // shows, so the newline is put back to end the mail properly.
    std::string patch = r.git({"format-patch", "-1", "--stdout"}) + "\n";
    r.git({"checkout", "-q", "main"});
    // The patch turns "base" into "side". Once main holds "main" on that line, the text the patch
    // wants to replace is gone and it cannot apply.
    r.commit("main", {{"a.txt", "main\n"}});
    // With no file named, git am reads the mail from standard input, which is the last argument.
    // The non-zero status is the wanted result: git stops and keeps its state for the mailbox in
    // progress.
    EXPECT_NE(0, tw::test::sh_status(r.path(), {"git", "am", "-q"}, nullptr, nullptr, patch));
}

}  // namespace

TEST(SessionOpen, DiscoversUpwardsAndNamesThePathAsSentOnFailure) {
    TestRepo r;
    r.commit("init", {{"dir/sub/f.txt", "x\n"}});
    // The folder opened lies two levels below the root, yet the answers must name the root.
    Session from_sub = open_ok(r.path() / "dir" / "sub");
    EXPECT_EQ(read_repo_info(from_sub.raw())->path, r.str());
    EXPECT_EQ(*require_workdir(from_sub.raw()), r.str());

    fs::path outside = tw::test::make_temp_dir("plain");
    // The doubled and the trailing slash show whether the message repeats the path untouched; any
    // normalising would change the text.
    std::string missing = (outside / "nope//x/").string();
    // Covers an existing folder with no repository, a missing path, an empty path and one with a
    // NUL inside. The last is a std::string that goes on after the NUL, so a message built from a
    // C string would end at "a" and not match.
    for (const std::string& p : {outside.string(), missing, std::string(), (r.path() / "a").string() + '\0' + "b"})
        EXPECT_EQ(error_text(Session::open(p)), "not a git repository: " + p);
}

TEST(SessionOpen, BareRepositoryHasNoWorkdir) {
    TestRepo b = TestRepo::bare();
    Session s = open_ok(b.path());
    EXPECT_EQ(require_workdir(s.raw()).error().display(), "this repository has no working directory");
    auto info = read_repo_info(s.raw());
    ASSERT_TRUE(info) << info.error().display();
    // With no work tree to name, the reported path is the bare repository's own folder.
    EXPECT_EQ(info->path, b.str());
    EXPECT_EQ(info->head, "(no commits yet)");
    EXPECT_TRUE(info->is_empty);
}

TEST(SessionRepoInfo, StatesOfTheRepository) {
    const std::optional<std::string> none;
    struct Case {
        const char* name;
        // Name of the initial branch, handed to TestRepo before setup runs.
        std::string branch;
        std::function<void(TestRepo&)> setup;
        std::string head;  // "<short>" stands for the abbreviated HEAD commit
        // Empty is about the repository, not about HEAD: a fresh repository has true, an orphan
        // branch beside existing commits has false, though both show the same head text.
        bool detached, empty, merging;
        // The message is expected just for a merge. Bisect and mailbox states leave op unset too,
        // even though git itself is in the middle of something.
        std::optional<std::string> message, op;
    } cases[] = {
        {"empty", "main", [](TestRepo&) {}, "(no commits yet)", false, true, false, none, none},
        {"unborn non-default branch", "trunk", [](TestRepo&) {}, "(no commits yet)", false, true, false, none, none},
        {"orphan branch beside commits", "main",
         [](TestRepo& r) {
             r.commit("one");
             // HEAD now names the unborn branch "fresh" while main still holds "one". That gives
             // "(no commits yet)" without the repository counting as empty.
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
             // Replaces git's own text to pin the trimming. The blank first line, the tab and the
             // closing blank lines must go, while the blank line between subject and body stays:
             // "Merge side\n\nbody".
             r.write(".git/MERGE_MSG", " \n\tMerge side\n\nbody\n\n");
         },
         "main", false, false, true, "Merge side\n\nbody", "merge"},
        {"conflicted cherry-pick", "main",
         [](TestRepo& r) {
             r.commit("init");
             r.make_merge_conflict();
             // The helper leaves a merge open, and a cherry-pick can't start on top of it. After
             // the abort the same two sides conflict again, this time as a cherry-pick.
             r.git({"merge", "--abort"});
             EXPECT_NE(0, r.git_status({"cherry-pick", "conflict-side"}));
             // Proves that a message file is present, so the missing message expected here comes
             // from the state not being a merge, not from a missing file.
             EXPECT_TRUE(fs::exists(r.path() / ".git/MERGE_MSG"));
         },
         "main", false, false, false, none, "cherry-pick"},
        {"stopped interactive rebase", "main", stop_interactive_rebase, "<short>", true, false, false, none, "rebase"},
        {"bisect", "main",
         [](TestRepo& r) {
             r.commit("one");
             r.commit("two");
             // HEAD is given as bad and HEAD~1 as good. No commit lies between them, so git has
             // nothing to check out for testing and HEAD stays on main.
             r.git({"bisect", "start", "HEAD", "HEAD~1"});
         },
         "main", false, false, false, none, none},
        {"mailbox in progress", "main", stop_mailbox, "main", false, false, false, none, none},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRepo r(c.branch);
        c.setup(r);
        // The session is a temporary that ends with this statement, so the checks below read info
        // with no session alive. It must come after setup, which makes the state to be read.
        auto info = read_repo_info(open_ok(r.path()).raw());
        ASSERT_TRUE(info) << info.error().display();
        // Asked of git after setup, because hashes differ from run to run and the abbreviation
        // should have the length git picks.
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
    // The byte 0xff can't occur in UTF-8. The space after it also ends the hex escape; a "b"
    // directly behind would be read as another hex digit.
    r.write(".git/MERGE_MSG", "bad \xff byte");
    EXPECT_EQ(read_repo_info(open_ok(r.path()).raw())->merge_message, std::nullopt);
    r.remove(".git/MERGE_MSG");
    auto info = read_repo_info(open_ok(r.path()).raw());
    // The merge is still on without its message file, so the flag must not hang on whether a
    // message could be read.
    EXPECT_TRUE(info->is_merging);
    EXPECT_EQ(info->merge_message, std::nullopt);
}

// Unlike Session::open, which finds the repository from a folder inside it, this opener doesn't
// search upwards. It takes the work tree root or its .git folder and refuses "sub".
TEST(WatchRepository, OpensOnlyTheRepositoryItself) {
    TestRepo r;
    r.commit("init", {{"sub/f.txt", "x\n"}});
    EXPECT_TRUE(open_watch_repository(r.str()));
    EXPECT_TRUE(open_watch_repository((r.path() / ".git").string()));
    std::string sub = (r.path() / "sub").string();
    EXPECT_EQ(open_watch_repository(sub).error().display(), "not a git repository: " + sub);
}

TEST(WatchRepository, IgnoreTest) {
    TestRepo r;
    r.commit("init", {{".gitignore", "build/\n*.log\n"}, {"kept.log", "tracked though ignored\n"}});
    auto repo = open_watch_repository(r.str());
    ASSERT_TRUE(repo);
    // The NUL case passes its length: "build/a" is 7 bytes, plus the NUL and "b" makes 9. Without
    // the 9 the string would end at "build/a", which the rule "build/" does ignore, and the
    // expected false would be wrong.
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
    // The path would match "build/", so the false comes from the null repository alone.
    EXPECT_FALSE(is_path_ignored_or_false(nullptr, "build/x"));
}

namespace {

// A ".git" folder moved out of its work tree and renamed, with a file and a
// branch beside it: its configuration still says core.bare = false.
struct MovedGitDir {
    fs::path root = tw::test::make_temp_dir("moved");
    // Built from root, so it has to be declared after it: members are initialised in order of
    // declaration.
    fs::path git_dir = root / "foo.git";
    MovedGitDir() {
        sh(root, {"git", "init", "-q", "-b", "main", "w"});
        sh(root / "w", {"git", "commit", "-q", "--allow-empty", "-m", "x"});
        sh(root / "w", {"git", "branch", "side"});
        fs::rename(root / "w" / ".git", git_dir);
        // fs::remove deletes a folder only when it is empty. This one is, because the commit was
        // made with --allow-empty and .git has just moved away.
        fs::remove(root / "w");
        // Sits where a work tree would be if the folder around foo.git were mistaken for one.
        // Calls that discard, stage or write then have a real file to hit.
        write_file(root / "README.txt", "keep\n");
    }
};

}  // namespace

// git's rule: a git directory opened as itself has no work tree, whatever
// core.bare says; the folder around it is nobody's work tree.
TEST(SessionOpen, GitDirectoryOpenedAsItselfChangesNoFiles) {
    MovedGitDir m;
    // Taken before the session opens, so anything that opening itself leaves behind counts as a
    // change too.
    const std::string before = tree_listing(m.root);
    Session s = open_ok(m.git_dir);
    EXPECT_EQ(error_of(require_workdir(s.raw())), "this repository has no working directory");
    // Cuts the newline off git's output and keeps the 40 hex digits of the hash.
    const std::string head = sh(m.git_dir, {"git", "rev-parse", "HEAD"}).substr(0, 40);
    struct Call {
        const char* name;
        std::function<std::string(Session&)> run;
    };
    // The arguments name real things where the outcome could depend on it: README.txt exists,
    // "side" is a branch and head is a commit. Two entries capture head by reference, so the list
    // must not outlive this scope.
    const std::vector<Call> calls{
        {"status", [](Session& s) { return error_of(list_status(s.raw())); }},
        {"discard_all", [](Session& s) { return error_of(discard_all_changes(s.raw())); }},
        {"discard_file", [](Session& s) { return error_of(discard_path(s.raw(), "README.txt")); }},
        {"stage_all", [](Session& s) { return error_of(stage_all_changes(s.raw())); }},
        {"stage_file", [](Session& s) { return error_of(stage_path(s.raw(), "README.txt")); }},
        {"unstage_all", [](Session& s) { return error_of(unstage_all_changes(s.raw())); }},
        {"unstage_file", [](Session& s) { return error_of(unstage_path(s.raw(), "README.txt")); }},
        {"stash_push", [](Session& s) { return error_of(stash_push_paths(s.raw(), {}, {"README.txt"})); }},
        {"discard_hunk", [](Session& s) { return error_of(discard_hunk(s.raw(), "README.txt", 0, {})); }},
        {"resolve_conflict", [](Session& s) { return error_of(apply_conflict_choice(s.raw(), "README.txt", 0, "ours")); }},
        {"add_worktree", [](Session& s) { return error_of(run_worktree_add(s.raw(), "../wt2", std::nullopt, std::string("n"))); }},
        {"add_submodule", [](Session& s) { return error_of(run_submodule_add(s.raw(), "../x", "x")); }},
        {"stash_save", [](Session& s) { return error_of(stash_save_all(s.raw(), {})); }},
        {"checkout_branch", [](Session& s) { return error_of(refs::checkout_branch(s.raw(), "side")); }},
        {"checkout_commit", [&](Session& s) { return error_of(refs::checkout_commit(s.raw(), head)); }},
        {"reset hard", [&](Session& s) { return error_of(refs::reset_to_commit(s.raw(), head, "hard")); }},
        {"merge_branch", [](Session& s) { return error_of(merge_revision(s.raw(), "side")); }},
        {"abort_operation", [](Session& s) { return error_of(abort_current_operation(s.raw())); }},
        {"write_workdir_file", [](Session& s) { return error_of(write_workdir_text(s.raw(), "README.txt", "x")); }},
        {"add_to_gitignore", [](Session& s) { return error_of(append_gitignore_pattern(s.raw(), "*.txt")); }},
        {"create_commit", [](Session& s) { return error_of(create_commit(s, "y", false)); }},
        {"update_submodules", [](Session& s) { return error_of(run_submodule_update(s.raw(), std::nullopt)); }},
        {"launch_merge_tool", [](Session& s) { return error_of(run_mergetool(s.raw(), std::nullopt)); }},
    };
    for (const auto& c : calls) {
        const std::string answer = c.run(s);
        // These two answer libgit2's own refusal, as on a bare repository.
        if (c.name == std::string("status") || c.name == std::string("stash_save")) {
            // Looks for a part of the text, since the words around it belong to the library.
            EXPECT_TRUE(contains(answer, "not allowed against bare repositories")) << c.name << ": " << answer;
        } else {
            EXPECT_EQ(answer, "this repository has no working directory") << c.name;
        }
        // Compared after each call, not once at the end, so the call that touched the folder is
        // the one named.
        EXPECT_EQ(tree_listing(m.root), before) << c.name;
    }
    // What reads only the history goes on as before.
    auto graph = s.rebuild_graph();
    ASSERT_TRUE(graph) << error_of(graph);
    // main and side both point at the single commit "x", which gives one row but two references
    // below.
    EXPECT_EQ(graph->row_count, 1u);
    auto refs = list_refs(s.raw());
    ASSERT_TRUE(refs) << error_of(refs);
    EXPECT_EQ(refs->size(), 2u);
    EXPECT_EQ(read_repo_info(s.raw())->path, m.git_dir.string());
    auto watched = open_watch_repository(m.git_dir.string());
    ASSERT_TRUE(watched);
    // The watcher's handle must agree: no work tree, although the configuration still says the
    // repository isn't bare.
    EXPECT_EQ(git_repository_workdir(watched->get()), nullptr);
}

// The work tree as git finds it, for each way a repository is reached.
TEST(SessionOpen, WorkTreeAsGitFindsIt) {
    fs::path root = tw::test::make_temp_dir("layouts");
    sh(root, {"git", "init", "-q", "-b", "main", "n"});
    sh(root / "n", {"git", "commit", "-q", "--allow-empty", "-m", "x"});
    sh(root / "n", {"git", "worktree", "add", "-q", "../lw"});
    fs::create_directory(root / "sep");
    // Leaves a .git file in w2 that points to sep/g.git, so work tree and git directory lie apart.
    sh(root, {"git", "init", "-q", "--separate-git-dir", (root / "sep" / "g.git").string(), "w2"});
    sh(root, {"git", "clone", "-q", (root / "n").string(), "super"});
    sh(root / "super", {"git", "submodule", "add", "-q", (root / "n").string(), "sub"});
    MovedGitDir m;
    // This setting names a work tree for a git directory, even when that directory is opened as
    // itself.
    sh(m.git_dir, {"git", "config", "core.worktree", (m.root / "wt").string()});
    fs::create_directory(m.root / "wt");
    const std::string none = "this repository has no working directory";
    // A git directory opened as itself answers "none" unless core.worktree names a folder. That is
    // why n/.git and sep/g.git have no work tree, while the submodule's directory under
    // .git/modules leads to super/sub: git writes core.worktree there when it adds the submodule.
    struct {
        fs::path open;
        std::string workdir;
    } cases[] = {
        {root / "n", (root / "n").string()},
        {root / "n" / ".git", none},
        {root / "n" / ".git" / "refs", none},
        {root / "lw", (root / "lw").string()},
        {root / "n" / ".git" / "worktrees" / "lw", none},
        {root / "w2", (root / "w2").string()},
        {root / "sep" / "g.git", none},
        {root / "super" / "sub", (root / "super" / "sub").string()},
        {root / "super" / ".git" / "modules" / "sub", (root / "super" / "sub").string()},
        {m.git_dir, (m.root / "wt").string()},
    };
    for (const auto& c : cases) {
        Session s = open_ok(c.open);
        auto dir = require_workdir(s.raw());
        // Folds path and error text into one string, so a single column can expect either.
        EXPECT_EQ(dir ? *dir : dir.error().display(), c.workdir) << c.open;
        // References must be readable by every route, work tree or not.
        EXPECT_TRUE(list_refs(s.raw())) << c.open;
    }
}

TEST(SessionRepoInfo, MergeMessageLosesCommentLinesAsGitCleansIt) {
    struct Case {
        const char* name;
        const char* comment_char;  // core.commentChar, or nullptr for unset
        std::string merge_msg;
        // In the second case, dropping "# note" leaves two blank lines that shrink to one, "body
        // " loses its trailing spaces and the three blank lines before "more" become one. In the
        // third, ";" is the comment character, so "#keep me" is ordinary text and stays.
        std::string message;
    } cases[] = {
        {"git's conflict list", nullptr, "Merge branch 'side'\n\n# Conflicts:\n#\tf.txt\n", "Merge branch 'side'"},
        {"blank lines collapse around dropped comments", nullptr, "Merge x\n\n# note\n\nbody  \n\n\n\nmore\n",
         "Merge x\n\nbody\n\nmore"},
        {"another comment character", ";", "Merge x\n#keep me\n; Conflicts:\n;\tf.txt\n", "Merge x\n#keep me"},
        {"auto: git wrote '#'", "auto", "Merge x\n# Conflicts:\n#\tf.txt\n", "Merge x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRepo r;
        r.commit("init");
        r.make_merge_conflict();
        // nullptr leaves the setting alone, so git's default "#" applies.
        if (c.comment_char != nullptr) r.git({"config", "core.commentChar", c.comment_char});
        r.write(".git/MERGE_MSG", c.merge_msg);
        EXPECT_EQ(read_repo_info(open_ok(r.path()).raw())->merge_message, c.message);
    }
}

// A graph prepared while the window starts serves the first rebuild only
// when the references still name what it was built from; later rebuilds
// always build.
TEST(SessionGraph, PreparedGraphServesTheFirstRebuildOnlyWhileTheReferencesStand) {
    struct {
        const char* name;
        std::function<void(TestRepo&)> meanwhile;
        // Checked by the graph's address, because rows can't tell: a new branch on a known commit
        // still gives 2 rows but must force a new build.
        bool taken;
        // A detached HEAD on "one" keeps 2 rows, as main still reaches "two".
        uint32_t rows;
    } cases[] = {
        {"nothing moved", [](TestRepo&) {}, true, 2},
        {"a commit on the branch", [](TestRepo& r) { r.commit("three", {{"a.txt", "3\n"}}); }, false, 3},
        {"a new branch on a known commit", [](TestRepo& r) { r.branch("side", "HEAD~1"); }, false, 2},
        {"HEAD detached elsewhere", [](TestRepo& r) { r.git({"checkout", "-q", "--detach", "HEAD~1"}); }, false, 2},
    };
    for (const auto& c : cases) {
        TestRepo r;
        r.commit("one", {{"a.txt", "1\n"}});
        r.commit("two", {{"a.txt", "2\n"}});
        Session s = open_ok(r.path());
        ASSERT_TRUE(s.prepare_graph()) << c.name;
        // Kept only to compare addresses. A rebuild may replace the graph, so this pointer must
        // not be followed afterwards.
        const CommitGraph* prepared = s.graph.get();
        // Runs git beside the open session, between preparing and rebuilding, so the session has
        // to notice the move by itself.
        c.meanwhile(r);
        auto first = s.rebuild_graph();
        ASSERT_TRUE(first) << c.name;
        EXPECT_EQ(first->row_count, c.rows) << c.name;
        EXPECT_EQ(s.graph.get() == prepared, c.taken) << c.name;
        const CommitGraph* kept = s.graph.get();
        ASSERT_TRUE(s.rebuild_graph()) << c.name;
        // No reference moved since the first rebuild, and still the graph must be a new object.
        EXPECT_NE(s.graph.get(), kept) << c.name << ": a second rebuild builds";
    }
    // Dropped with the graph: the next rebuild builds.
    TestRepo r;
    r.commit("one", {{"a.txt", "1\n"}});
    Session s = open_ok(r.path());
    ASSERT_TRUE(s.prepare_graph());
    s.invalidate(SessionCache::Graph);
    // The record of what the graph was built from has to go along with it, or the next rebuild
    // could take a graph that no longer exists as current.
    EXPECT_FALSE(s.prepared_from);
    ASSERT_TRUE(s.rebuild_graph());
}
