/*
 * Drives merge, cherry-pick, revert, abort and continue through a Session on real git
 * repositories, then checks the outcome from outside that session. Repositories are built with
 * plain git commands, the call under test gets the session's raw handle, and the result is read
 * back as commit ids, parents, subjects, file contents and libgit2's repository state. Refused
 * calls are checked for their error text and for an unmoved HEAD. Conflicts also come back as
 * errors, but they leave an operation in progress, which the tests then abort, or resolve and
 * continue.
 */
#include "core/references/merge.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

namespace {

// Opens its own handle on each call, so the state comes from what is on disk and not from the
// session under test.
int state_of(const TestRepo& repo) {
    auto handle = open_git2(repo.path());
    return git_repository_state(handle.get());
}

// %P prints the parent ids separated by one space, first parent first. Comparing with "A B"
// therefore checks the order of a merge's parents as well as their number.
std::string parents_of(const TestRepo& repo, const std::string& rev = "HEAD") {
    return repo.git({"log", "-1", "--format=%P", rev});
}

std::string subject_of(const TestRepo& repo, const std::string& rev = "HEAD") {
    return repo.git({"log", "-1", "--format=%s", rev});
}

// main: base, then "main work"; feature (from base): "feature one" (a.txt),
// "feature two" (b.txt); a merge commit of both on branch "merged".
struct Forked {
    TestRepo repo;
    // Full 40-digit ids; tests shorten or lengthen them to make malformed ones.
    std::string base, main_work, one, two, merge_commit;
    Forked() {
        base = repo.commit("base", {{"base.txt", "base\n"}});
        // Must come before "main work": the branch is created at base without being checked out,
        // so the next commit goes on main and the two histories diverge.
        repo.branch("feature");
        main_work = repo.commit("main work", {{"main.txt", "main\n"}});
        repo.checkout("feature");
        one = repo.commit("feature one", {{"a.txt", "a\n"}});
        two = repo.commit("feature two", {{"b.txt", "b\n"}});
        // The merge is made on a separate branch so that feature still ends at "feature two". Its
        // parents are two and main_work, and the sides touch different files, so it cannot
        // conflict.
        repo.git({"checkout", "-q", "-b", "merged"});
        repo.git({"merge", "-q", "--no-edit", "main"});
        merge_commit = repo.head();
        // Tests start on main, with HEAD at main_work and neither a.txt nor b.txt present.
        repo.checkout("main");
    }
};

}  // namespace

TEST(Merge, FastForwardMergeCommitAndAlreadyMerged) {
    TestRepo repo;
    repo.commit("base", {{"base.txt", "base\n"}});
    repo.branch("ahead");
    repo.checkout("ahead");
    std::string ahead = repo.commit("ahead work", {{"a.txt", "a\n"}});
    repo.checkout("main");
    // The session stays open while git commands add branches and commits, so later calls must find
    // refs that did not exist when it was opened.
    Session s = open_ok(repo.path());

    auto ff = merge_revision(s.raw(), "ahead");
    ASSERT_TRUE(ff) << ff.error().display();
    EXPECT_TRUE(contains(*ff, "Fast-forward")) << *ff;
    // The same id as the branch tip means HEAD only moved and no merge commit was made.
    EXPECT_EQ(repo.head(), ahead);

    // side starts at the current HEAD and then both branches gain a commit, so neither contains
    // the other and a fast-forward is impossible.
    repo.branch("side", "HEAD");
    repo.commit("main work", {{"m.txt", "m\n"}});
    repo.checkout("side");
    std::string side = repo.commit("side work", {{"s.txt", "s\n"}});
    repo.checkout("main");
    std::string before = repo.head();
    // A commit id is a revision like any other.
    auto merged = merge_revision(s.raw(), side);
    ASSERT_TRUE(merged) << merged.error().display();
    EXPECT_EQ(parents_of(repo), before + " " + side);
    EXPECT_EQ(state_of(repo), GIT_REPOSITORY_STATE_NONE);

    // side is now reachable through the merge's second parent. Having nothing to merge counts as
    // success, not as an error.
    auto again = merge_revision(s.raw(), "side");
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(*again, "Already up to date.");
}

TEST(Merge, NamesGitCannotResolveFailWithGitsTextAndNeverActAsOptions) {
    Forked f;
    Session s = open_ok(f.repo.path());
    std::string head = f.repo.head();
    // git merge knows --squash and -n as options. Getting the same text as for a missing branch
    // shows that they were looked up as revisions.
    for (std::string name : {"no-such-branch", "--squash", "-n"}) {
        auto r = merge_revision(s.raw(), name);
        ASSERT_FALSE(r) << name;
        EXPECT_TRUE(contains(r.error().display(), "not something we can merge")) << r.error().display();
    }
    // The length is given because a plain literal would end at the NUL: "feature" is 7 characters,
    // plus NUL and x makes 9. Cut at the NUL, the name would be the existing branch feature.
    EXPECT_EQ(error_of(merge_revision(s.raw(), std::string("feature\0x", 9))), "revision name cannot contain a NUL character");
    EXPECT_EQ(f.repo.head(), head);
    EXPECT_EQ(state_of(f.repo), GIT_REPOSITORY_STATE_NONE);
}

TEST(Merge, ConflictStaysInProgressThenAbortOrContinue) {
    TestRepo repo;
    repo.commit("init", {{"other.txt", "x\n"}});
    repo.make_merge_conflict();
    // The helper leaves its merge in progress. Aborting it keeps the branches, so the same
    // conflict can be started through merge_revision.
    repo.git({"merge", "--abort"});
    std::string head = repo.head();
    Session s = open_ok(repo.path());

    auto conflicted = merge_revision(s.raw(), "conflict-side");
    ASSERT_FALSE(conflicted);
    EXPECT_TRUE(contains(conflicted.error().display(), "CONFLICT")) << conflicted.error().display();
    // A failed merge_revision does not mean an untouched repository: the caller has to abort or
    // continue from here.
    EXPECT_EQ(state_of(repo), GIT_REPOSITORY_STATE_MERGE);

    auto aborted = abort_current_operation(s.raw());
    ASSERT_TRUE(aborted) << aborted.error().display();
    EXPECT_EQ(state_of(repo), GIT_REPOSITORY_STATE_NONE);
    EXPECT_EQ(repo.head(), head);
    EXPECT_EQ(repo.read("conflict.txt"), "main\n");

    ASSERT_FALSE(merge_revision(s.raw(), "conflict-side"));
    // Unresolved: git refuses to commit and the merge stays.
    auto early = continue_current_operation(s.raw());
    ASSERT_FALSE(early);
    EXPECT_TRUE(contains(early.error().display(), "unmerged")) << early.error().display();
    EXPECT_EQ(state_of(repo), GIT_REPOSITORY_STATE_MERGE);

    // Resolved in the work tree but not staged: continuing stages nothing.
    repo.write("conflict.txt", "both\n");
    EXPECT_FALSE(continue_current_operation(s.raw()));
    // Staging replaces the file's unmerged index entries, which is what lets git commit.
    repo.git({"add", "conflict.txt"});
    auto done = continue_current_operation(s.raw());
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(state_of(repo), GIT_REPOSITORY_STATE_NONE);
    // The first parent is still the original head, so the aborted merge and the refused continues
    // left no commits behind.
    EXPECT_EQ(parents_of(repo), head + " " + repo.git({"rev-parse", "conflict-side"}));
    EXPECT_EQ(subject_of(repo), "Merge branch 'conflict-side'");
}

TEST(Merge, CherryPickAndRevertSingleCommits) {
    Forked f;
    Session s = open_ok(f.repo.path());

    // Picks the tip of feature without its parent "feature one"; this applies cleanly because
    // b.txt does not depend on a.txt.
    auto picked = cherry_pick_commit(s.raw(), f.two);
    ASSERT_TRUE(picked) << picked.error().display();
    EXPECT_EQ(subject_of(f.repo), "feature two");
    EXPECT_EQ(f.repo.read("b.txt"), "b\n");

    // main_work is no longer the tip, as the pick sits on top of it, so this undoes an older
    // commit.
    auto reverted = revert_one_commit(s.raw(), f.main_work);
    ASSERT_TRUE(reverted) << reverted.error().display();
    EXPECT_EQ(subject_of(f.repo), "Revert \"main work\"");
    EXPECT_FALSE(fs::exists(f.repo.path() / "main.txt"));

    // A root commit has no parent to choose between: git decides.
    ASSERT_TRUE(revert_one_commit(s.raw(), f.base));
    EXPECT_FALSE(fs::exists(f.repo.path() / "base.txt"));
    EXPECT_EQ(state_of(f.repo), GIT_REPOSITORY_STATE_NONE);
}

TEST(Merge, RefusalsComeBeforeGitAndLeaveHeadInPlace) {
    Forked f;
    Session s = open_ok(f.repo.path());
    std::string head = f.repo.head();
    // A well-formed id of an object that exists, so the lookup fails on its type and not because
    // it is missing.
    std::string tree = f.repo.git({"rev-parse", "HEAD^{tree}"});
    const std::string merge_cp = "cannot cherry-pick a merge commit (mainline selection is not supported yet)";
    const std::string merge_rv = "cannot revert a merge commit (mainline selection is not supported yet)";
    using Call = std::function<Result<std::string>()>;
    struct Case {
        const char* name;
        // Delays each call until the loop runs it. The lambdas capture s and f by reference, so
        // both must outlive the table.
        Call call;
        std::string expected;  // exact text, or a part of it when `part`
        bool part = false;
    };
    // In the mixed lists the bad commit comes last. If commits were applied as they were checked,
    // f.one would already have moved HEAD, so an unmoved HEAD shows that the whole list is checked
    // first. Forty e's parse as an id but match no object. Unlike merge_revision, these calls take
    // full ids only: the branch name main and a 7-digit prefix both fail.
    std::vector<Case> cases = {
        {"empty pick list", [&] { return cherry_pick_commits(s.raw(), {}); }, "no commits to cherry-pick"},
        {"empty revert list", [&] { return revert_commits(s.raw(), {}); }, "no commits to revert"},
        {"merge commit picked", [&] { return cherry_pick_commit(s.raw(), f.merge_commit); }, merge_cp},
        {"merge commit reverted", [&] { return revert_one_commit(s.raw(), f.merge_commit); }, merge_rv},
        {"merge commit last in list", [&] { return cherry_pick_commits(s.raw(), {f.one, f.two, f.merge_commit}); }, merge_cp},
        {"merge commit in revert list", [&] { return revert_commits(s.raw(), {f.main_work, f.merge_commit}); }, merge_rv},
        {"unknown id late in list", [&] { return cherry_pick_commits(s.raw(), {f.one, std::string(40, 'e')}); }, "not found",
         true},
        {"abbreviated id", [&] { return cherry_pick_commit(s.raw(), f.one.substr(0, 7)); }, "not found", true},
        {"41 digits", [&] { return revert_one_commit(s.raw(), f.one + "0"); }, "too long", true},
        {"not hexadecimal", [&] { return cherry_pick_commit(s.raw(), "main"); }, "unable to parse", true},
        {"a tree, not a commit", [&] { return cherry_pick_commit(s.raw(), tree); }, "does not match the type", true},
    };
    for (auto& c : cases) {
        auto r = c.call();
        ASSERT_FALSE(r) << c.name;
        if (c.part) {
            EXPECT_TRUE(contains(r.error().display(), c.expected)) << c.name << ": " << r.error().display();
        } else {
            EXPECT_EQ(r.error().display(), c.expected) << c.name;
        }
        EXPECT_EQ(f.repo.head(), head) << c.name;
    }
}

TEST(Merge, ListsApplyInOrderAndStopAtAConflict) {
    Forked f;
    Session s = open_ok(f.repo.path());
    std::string start = f.repo.head();

    // Given in the reverse of their history order, so the resulting log shows that the list
    // decides the order.
    auto picked = cherry_pick_commits(s.raw(), {f.two, f.one});
    ASSERT_TRUE(picked) << picked.error().display();
    EXPECT_EQ(subject_of(f.repo, "HEAD"), "feature one");
    EXPECT_EQ(subject_of(f.repo, "HEAD~1"), "feature two");
    EXPECT_EQ(f.repo.git({"rev-parse", "HEAD~2"}), start);

    auto reverted = revert_commits(s.raw(), {f.main_work, f.base});
    ASSERT_TRUE(reverted) << reverted.error().display();
    EXPECT_EQ(subject_of(f.repo, "HEAD"), "Revert \"base\"");
    EXPECT_EQ(subject_of(f.repo, "HEAD~1"), "Revert \"main work\"");

    // Two commits that both edit c.txt from the same base: the second stops.
    f.repo.checkout("feature");
    std::string c1 = f.repo.commit("c one", {{"c.txt", "one\n"}});
    // HEAD~1 is "feature two", the parent of "c one", so the two commits are siblings that each
    // add c.txt with different content.
    f.repo.git({"checkout", "-q", "-b", "alt", "HEAD~1"});
    std::string c2 = f.repo.commit("c two", {{"c.txt", "two\n"}});
    f.repo.checkout("main");
    std::string before = f.repo.head();
    auto stopped = cherry_pick_commits(s.raw(), {c1, c2});
    ASSERT_FALSE(stopped);
    // With several commits git keeps sequencer data beside the stopped pick, and libgit2 then
    // reports the sequence state even though the last commit is the one that stopped.
    EXPECT_EQ(state_of(f.repo), GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE);
    EXPECT_EQ(subject_of(f.repo), "c one");  // nothing is rolled back

    // Continuing a resolved pick commits with git's prepared message, no editor.
    f.repo.write("c.txt", "one and two\n");
    f.repo.git({"add", "c.txt"});
    auto resumed = continue_current_operation(s.raw());
    ASSERT_TRUE(resumed) << resumed.error().display();
    EXPECT_EQ(state_of(f.repo), GIT_REPOSITORY_STATE_NONE);
    EXPECT_EQ(subject_of(f.repo), "c two");
    // Exactly two commits above the start: "c one" was not applied again when the sequence
    // resumed.
    EXPECT_EQ(f.repo.git({"rev-parse", "HEAD~2"}), before);

    // The same stop in a revert sequence, abandoned: back to where it began.
    std::string top = f.repo.head();
    // Reverts "c one" before "c two". The later commit has already changed c.txt from "one" to
    // "one and two", so the first revert conflicts.
    auto revert_stop = revert_commits(s.raw(), {f.repo.git({"rev-parse", "HEAD~1"}), f.repo.git({"rev-parse", "HEAD"})});
    ASSERT_FALSE(revert_stop);
    EXPECT_EQ(state_of(f.repo), GIT_REPOSITORY_STATE_REVERT_SEQUENCE);
    auto aborted = abort_current_operation(s.raw());
    ASSERT_TRUE(aborted) << aborted.error().display();
    EXPECT_EQ(state_of(f.repo), GIT_REPOSITORY_STATE_NONE);
    EXPECT_EQ(f.repo.head(), top);
}

TEST(Merge, RebaseStatesAreContinuedAndAborted) {
    TestRepo repo;
    repo.commit("base", {{"r.txt", "base\n"}});
    repo.branch("topic");
    // upstream and topic both rewrite r.txt from the same base, so replaying topic onto main must
    // conflict.
    repo.commit("upstream", {{"r.txt", "upstream\n"}});
    repo.checkout("topic");
    repo.commit("topic", {{"r.txt", "topic\n"}});
    std::string topic = repo.head();
    Session s = open_ok(repo.path());

    std::string out;
    // The rebase is started by git itself, so abort and continue have only the repository's state
    // to go by.
    ASSERT_NE(repo.git_status({"rebase", "main"}, &out), 0);
    // Which of the two states appears depends on how git runs the rebase; both must be handled.
    ASSERT_TRUE(state_of(repo) == GIT_REPOSITORY_STATE_REBASE_MERGE ||
                state_of(repo) == GIT_REPOSITORY_STATE_REBASE_INTERACTIVE);
    ASSERT_TRUE(abort_current_operation(s.raw()));
    EXPECT_EQ(state_of(repo), GIT_REPOSITORY_STATE_NONE);
    EXPECT_EQ(repo.head(), topic);

    ASSERT_NE(repo.git_status({"rebase", "main"}, &out), 0);
    repo.write("r.txt", "merged\n");
    repo.git({"add", "r.txt"});
    auto done = continue_current_operation(s.raw());
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(state_of(repo), GIT_REPOSITORY_STATE_NONE);
    EXPECT_EQ(subject_of(repo), "topic");
    // The replayed commit sits directly on main, under its old subject.
    EXPECT_EQ(repo.git({"rev-parse", "HEAD~1"}), repo.git({"rev-parse", "main"}));
}

TEST(Merge, NothingToActOnRunsNoGit) {
    Forked f;
    Session s = open_ok(f.repo.path());
    EXPECT_EQ(error_of(abort_current_operation(s.raw())), "no operation in progress");
    EXPECT_EQ(error_of(continue_current_operation(s.raw())), "no operation in progress");

    // A bisect is ended by its own commands.
    f.repo.git({"bisect", "start", "main", f.base});
    ASSERT_EQ(state_of(f.repo), GIT_REPOSITORY_STATE_BISECT);
    EXPECT_EQ(error_of(abort_current_operation(s.raw())), "no operation in progress");
    EXPECT_EQ(error_of(continue_current_operation(s.raw())), "no operation in progress");
    EXPECT_EQ(state_of(f.repo), GIT_REPOSITORY_STATE_BISECT);
}

TEST(Merge, BareRepositoryChecksCommitsFirstThenWantsAWorkdir) {
    Forked f;
    TestRepo bare = TestRepo::bare();
    // merged contains feature's commits, so pushing it also brings f.one and the merge commit into
    // the bare repository.
    sh(f.repo.path(), {"git", "push", "-q", bare.str(), "merged", "main"});
    // A merge or cherry-pick state file must not matter before the workdir.
    write_file(bare.path() / "MERGE_HEAD", f.one + "\n");
    Session s = open_ok(bare.path());
    const std::string no_workdir = "this repository has no working directory";
    // The commit check wins over the missing work tree: the merge commit gets its own error, while
    // the ordinary commit f.one passes that check and gets the work tree error.
    EXPECT_EQ(error_of(cherry_pick_commit(s.raw(), f.merge_commit)),
              "cannot cherry-pick a merge commit (mainline selection is not supported yet)");
    EXPECT_EQ(error_of(cherry_pick_commit(s.raw(), f.one)), no_workdir);
    EXPECT_EQ(error_of(revert_commits(s.raw(), {f.one})), no_workdir);
    EXPECT_EQ(error_of(merge_revision(s.raw(), "main")), no_workdir);
    // MERGE_HEAD makes the repository look mid-merge, yet the missing work tree is what gets
    // reported.
    EXPECT_EQ(error_of(abort_current_operation(s.raw())), no_workdir);
    EXPECT_EQ(error_of(continue_current_operation(s.raw())), no_workdir);
}

