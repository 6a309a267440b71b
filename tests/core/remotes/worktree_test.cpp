/*
 * Checks the worktree listing and the add, remove, lock, unlock and prune operations against real
 * git repositories in temporary folders. The tests set up state with git commands, open a Session
 * on the repository or on a linked worktree, and call the code under test with it. Results are
 * then compared with git's own answers, with the file system or with expected fields. Listings are
 * flattened to strings so that whole lists compare at once, and error_of gives "<ok>" for a
 * successful operation.
 */
#include "core/remotes/worktree.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "core/base/json.hpp"
#include "core/base/path.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

namespace {

// weakly_canonical also accepts paths that do not exist, which the deleted worktree folders need.
// Both sides of a path comparison must have this form, or a symlink in the temporary folder's path
// would make equal places differ.
std::string canon(const fs::path& p) { return normalize_repo_path(fs::weakly_canonical(p).string()); }

// Keyed by worktree name, so tests need not rely on the order of linked worktrees. emplace keeps
// the first entry if a name occurs twice.
std::map<std::string, WorktreeInfo> by_name(const std::vector<WorktreeInfo>& list) {
    std::map<std::string, WorktreeInfo> out;
    for (const auto& w : list) out.emplace(w.name, w);
    return out;
}

// A failed listing is recorded as a test failure and comes back as an empty list, so a test must
// assert the size before it indexes the result.
std::vector<WorktreeInfo> list_ok(const Session& s) {
    auto list = collect_worktrees(s.raw());
    if (!list) ADD_FAILURE() << list.error().display();
    return list ? *list : std::vector<WorktreeInfo>{};
}

}  // namespace

TEST(Worktrees, ListDescribesBranchLockAndPruneState) {
    TestRepo repo;
    std::string head = repo.commit("one");
    fs::path side = make_temp_dir("wts");
    repo.git({"worktree", "add", "-q", "-b", "feature", (side / "feature").string()});
    repo.git({"worktree", "add", "-q", "--detach", (side / "detached").string()});
    repo.git({"worktree", "add", "-q", "--detach", (side / "plain-lock").string()});
    repo.git({"worktree", "lock", (side / "plain-lock").string()});
    repo.git({"worktree", "add", "-q", "--detach", (side / "reason").string()});
    repo.git({"worktree", "lock", "--reason", "on usb  ", (side / "reason").string()});  // git adds a line end
    repo.git({"worktree", "add", "-q", "--detach", (side / "blank-reason").string()});
    repo.git({"worktree", "lock", "--reason", " \t", (side / "blank-reason").string()});
    repo.git({"worktree", "add", "-q", "--detach", (side / "gone").string()});
    repo.git({"worktree", "add", "-q", "--detach", (side / "gone-locked").string()});
    repo.git({"worktree", "lock", (side / "gone-locked").string()});
    // Deleting the folders directly, not through git, leaves their records in the repository, so
    // they are still listed.
    fs::remove_all(side / "gone");
    fs::remove_all(side / "gone-locked");

    Session s = open_ok(repo.path());
    auto list = list_ok(s);
    // The main working tree plus the seven linked ones.
    ASSERT_EQ(list.size(), 8u);
    const WorktreeInfo& main = list[0];
    EXPECT_EQ(main.name, "(main)");
    EXPECT_EQ(main.path, canon(repo.path()));
    EXPECT_EQ(main.branch, "main");
    EXPECT_EQ(main.head_id, head);
    EXPECT_TRUE(main.is_main && main.is_current);
    EXPECT_FALSE(main.is_detached || main.is_locked || main.is_prunable);

    // Holds the fields that differ between the linked worktrees; path, is_main and is_current
    // follow one rule for them all and are checked in the loop.
    struct Expect {
        std::optional<std::string> branch;
        bool has_head, detached, locked;
        std::optional<std::string> reason;
        bool prunable;
    };
    // A lock without a reason has no lock_reason, while a reason made of blanks gives an empty
    // one; "on usb  " loses its trailing blanks. A missing folder has neither head nor detached
    // state, although it was added with "--detach". It is prunable unless locked, which is why
    // "gone" and "gone-locked" differ in the last field.
    const std::map<std::string, Expect> expected{
        {"feature", {"feature", true, false, false, std::nullopt, false}},
        {"detached", {std::nullopt, true, true, false, std::nullopt, false}},
        {"plain-lock", {std::nullopt, true, true, true, std::nullopt, false}},
        {"reason", {std::nullopt, true, true, true, "on usb", false}},
        {"blank-reason", {std::nullopt, true, true, true, "", false}},
        {"gone", {std::nullopt, false, false, false, std::nullopt, true}},
        {"gone-locked", {std::nullopt, false, false, true, std::nullopt, false}},
    };
    auto linked = by_name(list);
    for (const auto& [name, e] : expected) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(linked.count(name));
        const WorktreeInfo& w = linked[name];
        EXPECT_EQ(w.path, canon(side / name));
        EXPECT_EQ(w.branch, e.branch);
        // The repository has a single commit, so each worktree whose folder exists has the same
        // head.
        EXPECT_EQ(w.head_id, e.has_head ? std::optional<std::string>(head) : std::nullopt);
        EXPECT_EQ(w.is_detached, e.detached);
        EXPECT_EQ(w.is_locked, e.locked);
        EXPECT_EQ(w.lock_reason, e.reason);
        EXPECT_EQ(w.is_prunable, e.prunable);
        EXPECT_FALSE(w.is_main || w.is_current);
    }
    // Pins the field names, their order, and null for a missing branch.
    EXPECT_EQ(to_json(linked["reason"]), "{\"name\":\"reason\",\"path\":\"" + canon(side / "reason") +
                                             "\",\"branch\":null,\"headId\":\"" + head +
                                             "\",\"isDetached\":true,\"isMain\":false,\"isCurrent\":false,"
                                             "\"isLocked\":true,\"lockReason\":\"on usb\",\"isPrunable\":false}");
}

TEST(Worktrees, MainEntryOfUnbornAndDetachedHead) {
    TestRepo unborn;
    auto list = list_ok(open_ok(unborn.path()));
    ASSERT_EQ(list.size(), 1u);
    // Before the first commit there is neither a branch nor a head id to report, yet this does not
    // count as detached. A missing branch alone is therefore no sign of a detached head.
    EXPECT_EQ(list[0].branch, std::nullopt);
    EXPECT_EQ(list[0].head_id, std::nullopt);
    EXPECT_FALSE(list[0].is_detached);

    TestRepo detached;
    std::string id = detached.commit("one");
    detached.git({"checkout", "-q", "--detach"});
    list = list_ok(open_ok(detached.path()));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].branch, std::nullopt);
    EXPECT_EQ(list[0].head_id, id);
    EXPECT_TRUE(list[0].is_detached);
}

namespace {

// The list as git's porcelain listing gives it: path, HEAD and branch of
// each working tree, main first; a bare main repository is left out.
std::string porcelain_of(const fs::path& dir) {
    std::string out, entry;
    bool bare = false;
    std::string text = sh(dir, {"git", "worktree", "list", "--porcelain"});
    // An entry is written out at the blank line that follows it, so the last one needs such a line
    // too. The added line end supplies it when the text ends in a single one; a surplus blank line
    // does nothing, because entry is empty by then.
    std::istringstream lines(text + "\n");
    for (std::string line; std::getline(lines, line);) {
        // The offsets are the lengths of the matched prefixes: 9, 5 and 18. The path goes through
        // canon to match the form the listing uses. A detached worktree has no branch line, so its
        // entry ends after the head.
        if (line.starts_with("worktree ")) entry = canon(line.substr(9));
        if (line.starts_with("HEAD ")) entry += " " + line.substr(5);
        if (line.starts_with("branch refs/heads/")) entry += " " + line.substr(18);
        if (line == "bare") bare = true;
        if (line.empty() && !entry.empty()) {
            if (!bare) out += entry + "\n";
            entry.clear();
            bare = false;
        }
    }
    return out;
}

// Must build the same "path head branch" lines as porcelain_of, since the two strings are compared
// directly. Without a branch the line ends after the head, with no trailing space.
std::string listed(const std::vector<WorktreeInfo>& list) {
    std::string out;
    for (const auto& w : list) out += w.path + " " + w.head_id.value_or("") + (w.branch ? " " + *w.branch : "") + "\n";
    return out;
}

// Gives one digit per entry in list order, so a single comparison shows both which entry is
// current and that no other is: "01" means the second of two.
std::string current_of(const std::vector<WorktreeInfo>& list) {
    std::string out;
    for (const auto& w : list) out += w.is_current ? "1" : "0";
    return out;
}

}  // namespace

TEST(Worktrees, ALinkedWorktreeListsTheMainWorkingTreeAsGitDoes) {
    TestRepo repo;
    repo.commit("one");
    fs::path wt = make_temp_dir("linked") / "wt";
    repo.git({"worktree", "add", "-q", "-b", "side", wt.string()});
    // Committed after the worktree was added, so "main" and "side" have different heads and a
    // mix-up of the two entries would show in the comparison.
    repo.commit("two");

    auto from_main = list_ok(open_ok(repo.path()));
    auto from_linked = list_ok(open_ok(wt));
    EXPECT_EQ(listed(from_main), porcelain_of(repo.path()));
    EXPECT_EQ(listed(from_linked), porcelain_of(wt));
    EXPECT_EQ(listed(from_linked), listed(from_main));
    ASSERT_EQ(from_linked.size(), 2u);
    EXPECT_EQ(from_linked[0].name, "(main)");
    EXPECT_EQ(from_linked[0].path, canon(repo.path()));
    EXPECT_EQ(from_linked[0].branch, "main");
    EXPECT_TRUE(from_linked[0].is_main);
    EXPECT_EQ(from_linked[1].name, "wt");
    EXPECT_FALSE(from_linked[1].is_main);
    // Each place is the current one in its own list.
    EXPECT_EQ(current_of(from_main), "10");
    EXPECT_EQ(current_of(from_linked), "01");
}

TEST(Worktrees, BareRepositoryListsLinkedOnlyAndRunsNothing) {
    TestRepo source;
    source.commit("one");
    TestRepo bare = TestRepo::bare();
    // Gives the bare repository a commit and a "main" branch, which the worktree added below
    // checks out.
    source.git({"push", "-q", bare.str(), "main"});
    fs::path wt = make_temp_dir("bare-wt") / "wt";
    bare.git({"worktree", "add", "-q", wt.string(), "main"});

    Session s = open_ok(bare.path());
    auto list = list_ok(s);
    // A bare main repository has no "(main)" entry, so the first entry here is a linked worktree.
    // Code must not take list[0] for the main one without looking at is_main.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "wt");
    EXPECT_FALSE(list[0].is_main || list[0].is_current);
    EXPECT_EQ(listed(list), porcelain_of(bare.path()));
    // From the linked worktree: the same list, that worktree current.
    auto from_linked = list_ok(open_ok(wt));
    EXPECT_EQ(listed(from_linked), porcelain_of(wt));
    EXPECT_EQ(current_of(from_linked), "1");

    // The calls are wrapped so that they run one by one in the loop below. They capture s and wt
    // by reference, and both outlive the vector.
    const std::vector<std::function<Result<std::string>()>> ops{
        [&] { return run_worktree_add(s.raw(), "x", std::nullopt, std::nullopt); },
        [&] { return run_worktree_remove(s.raw(), wt.string(), false); },
        [&] { return run_worktree_lock(s.raw(), wt.string(), std::nullopt); },
        [&] { return run_worktree_unlock(s.raw(), wt.string()); },
        [&] { return run_worktree_prune(s.raw()); },
    };
    for (const auto& op : ops) EXPECT_EQ(error_of(op()), "this repository has no working directory");
    // The worktree is still there, so the refused remove did not touch it.
    EXPECT_TRUE(fs::exists(wt));
    // The blank path is reported even though this repository has no working directory, so the path
    // check comes first.
    EXPECT_EQ(error_of(run_worktree_add(s.raw(), "  ", std::nullopt, std::nullopt)), "worktree needs a path");
}

TEST(Worktrees, AddPassesBranchesAndPathAsGiven) {
    TestRepo repo;
    std::string first = repo.commit("one");
    // "base" stays at the first commit while "main" moves on to the second. A topic that resolves
    // to first was therefore started at "base" and not at the current head.
    repo.branch("base");
    repo.commit("two");
    Session s = open_ok(repo.path());
    fs::path side = make_temp_dir("add");

    // A new branch started at a named branch.
    ASSERT_EQ(error_of(run_worktree_add(s.raw(), (side / "nb").string(), std::string("base"), std::string("topic"))), "<ok>");
    EXPECT_EQ(repo.git({"rev-parse", "topic"}), first);
    EXPECT_EQ(repo.git({"-C", (side / "nb").string(), "branch", "--show-current"}), "topic");

    // A blank new branch adds no "-b". A relative path with a leading space is
    // resolved in the working directory as it is.
    ASSERT_EQ(error_of(run_worktree_add(s.raw(), " spaced", std::string("base"), std::string("  "))), "<ok>");
    EXPECT_TRUE(fs::is_directory(repo.path() / " spaced"));
    EXPECT_EQ(repo.git({"-C", (repo.path() / " spaced").string(), "branch", "--show-current"}), "base");

    // A path that starts with "-" stays a path.
    ASSERT_EQ(error_of(run_worktree_add(s.raw(), "--detach", std::nullopt, std::string("dash"))), "<ok>");
    EXPECT_TRUE(fs::is_directory(repo.path() / "--detach"));
    EXPECT_EQ(repo.git({"-C", (repo.path() / "--detach").string(), "branch", "--show-current"}), "dash");
}

TEST(Worktrees, AddRefusalsRunNothingAndDropTheGraph) {
    TestRepo repo;
    repo.commit("one");
    repo.branch("keep");
    Session s = open_ok(repo.path());
    // Only the parent folder is created, so the later check that dir does not exist shows that no
    // refused call made it.
    fs::path dir = make_temp_dir("refused") / "wt";
    struct Case {
        std::string path;
        std::optional<std::string> branch, new_branch;
        std::string error;
    };
    // The NUL case needs its explicit length of 4, or the string would end at "wt". In the last
    // case the folder name is "-D" despite the trailing slash, and the blank new branch counts as
    // none given, so git would derive the branch name from the folder.
    const std::vector<Case> cases{
        {"", std::nullopt, std::nullopt, "worktree needs a path"},
        {" \t ", std::nullopt, std::string("x"), "worktree needs a path"},
        // git would hand these on to "git branch" as options (-D deletes a branch).
        {dir.string(), std::string("keep"), std::string("-D"), "new branch name must not start with \"-\""},
        {dir.string(), std::string("--delete"), std::string("n"), "branch name must not start with \"-\""},
        // git would read the path only up to the NUL.
        {std::string("wt\0x", 4), std::string("keep"), std::nullopt, "worktree path must not contain a NUL character"},
        // With no branch given, git takes the folder name as the new branch's name.
        {(dir.parent_path() / "-D/").string(), std::nullopt, std::string(" "),
         "a worktree folder whose name starts with \"-\" needs a branch name"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(s.ensure_graph());
        EXPECT_EQ(error_of(run_worktree_add(s.raw(), c.path, c.branch, c.new_branch)), c.error);
    }
    // "keep" is named by the cases that carry "-D" and by the NUL case, and it has to survive them
    // all.
    EXPECT_EQ(repo.git({"branch", "--list", "--format=%(refname:short)", "keep"}), "keep");
    EXPECT_FALSE(fs::exists(dir));
    // Asks git as well as the file system, because a worktree can be registered without its folder
    // being there.
    EXPECT_EQ(repo.git({"worktree", "list", "--porcelain"}).find("worktree " + dir.string()), std::string::npos);
}

TEST(Worktrees, RemoveRespectsDirtyAndLockedWorktrees) {
    TestRepo repo;
    repo.commit("one", {{"a.txt", "a\n"}});
    fs::path side = make_temp_dir("remove");
    repo.git({"worktree", "add", "-q", "--detach", (side / "dirty").string()});
    repo.git({"worktree", "add", "-q", "--detach", (side / "locked").string()});
    repo.git({"worktree", "lock", "--reason", "busy", (side / "locked").string()});
    // Changes a tracked file; with a clean worktree the unforced remove below would succeed.
    write_file(side / "dirty" / "a.txt", "changed\n");
    Session s = open_ok(repo.path());

    ASSERT_TRUE(s.ensure_graph());
    // Without force git itself refuses, and its message is passed on in the error. The file must
    // still be there afterwards.
    auto refused = run_worktree_remove(s.raw(), (side / "dirty").string(), false);
    EXPECT_TRUE(contains(error_of(refused), "contains modified or untracked files")) << error_of(refused);
    EXPECT_TRUE(fs::exists(side / "dirty" / "a.txt"));

    ASSERT_EQ(error_of(run_worktree_remove(s.raw(), (side / "dirty").string(), true)), "<ok>");
    EXPECT_FALSE(fs::exists(side / "dirty"));

    // One "--force" does not override a lock.
    auto locked = run_worktree_remove(s.raw(), (side / "locked").string(), true);
    EXPECT_TRUE(contains(error_of(locked), "locked")) << error_of(locked);
    EXPECT_TRUE(fs::exists(side / "locked"));

    // An empty path reaches git, which answers it.
    auto empty = run_worktree_remove(s.raw(), "", false);
    // Stops the test here if the call succeeded, since the next line reads the error.
    ASSERT_FALSE(empty);
    EXPECT_FALSE(empty.error().display().empty());
}

TEST(Worktrees, LockUnlockKeepTheGraphAndPruneDropsIt) {
    TestRepo repo;
    repo.commit("one");
    fs::path side = make_temp_dir("lock");
    repo.git({"worktree", "add", "-q", "--detach", (side / "wt").string()});
    repo.git({"worktree", "add", "-q", "--detach", (side / "gone").string()});
    // Leaves a stale record behind for the prune at the end.
    fs::remove_all(side / "gone");
    Session s = open_ok(repo.path());
    ASSERT_TRUE(s.ensure_graph());
    std::string wt = (side / "wt").string();

    // The operation is held as a function so that it runs just before its own check, not while the
    // table is built.
    struct Step {
        std::function<Result<std::string>()> op;
        bool locked;
        std::optional<std::string> reason;
    };
    // The order matters: git refuses to lock a locked worktree, so the unlock stands between the
    // two locks. "  kept  " is listed as "  kept", with its leading blanks intact. A blank reason
    // counts as none here, so lock_reason is missing and not empty as it is when git is given
    // blanks directly.
    const std::vector<Step> steps{
        {[&] { return run_worktree_lock(s.raw(), wt, std::string("  kept  ")); }, true, "  kept"},
        {[&] { return run_worktree_unlock(s.raw(), wt); }, false, std::nullopt},
        {[&] { return run_worktree_lock(s.raw(), wt, std::string("   ")); }, true, std::nullopt},  // no "--reason"
    };
    for (const auto& step : steps) {
        ASSERT_EQ(error_of(step.op()), "<ok>");
        // The list is collected anew after each step from the same open session, so changes made
        // by the operations have to show without reopening it.
        auto entries = by_name(list_ok(s));
        EXPECT_EQ(entries["wt"].is_locked, step.locked);
        EXPECT_EQ(entries["wt"].lock_reason, step.reason);
    }
    // Locking and unlocking leave the session's loaded graph in place.
    EXPECT_NE(s.graph, nullptr);
    // A path that is no worktree makes the unlock fail.
    EXPECT_FALSE(run_worktree_unlock(s.raw(), (side / "nowhere").string()));

    ASSERT_EQ(error_of(run_worktree_prune(s.raw())), "<ok>");
    // The prune drops the record whose folder was deleted and keeps "wt", whose folder exists and
    // which the last step left locked.
    auto entries = by_name(list_ok(s));
    EXPECT_TRUE(entries.count("wt"));
    EXPECT_FALSE(entries.count("gone"));
}
