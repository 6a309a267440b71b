#include "core/references/rebase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/history/graph.hpp"
#include "core/session/session.hpp"
#include "core/references/merge.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

using Steps = std::vector<RebaseStep>;
const std::optional<std::string> none;

// Subjects of HEAD's history, oldest first, one per line.
std::string subjects(const TestRepo& r) { return r.git({"log", "--reverse", "--format=%s"}); }
std::string full_message(const TestRepo& r, const std::string& rev) { return r.git({"log", "-1", "--format=%B", rev}); }
bool in_rebase(const TestRepo& r) { return fs::exists(r.path() / ".git" / "rebase-merge"); }
fs::path git_file(const TestRepo& r, const std::string& name) { return r.path() / ".git" / name; }

// root, then c1..c4, each adding its own file.
struct Linear {
    TestRepo r;
    std::string root, c1, c2, c3, c4;
    Linear() {
        root = r.commit("root", {{"root.txt", "root\n"}});
        c1 = r.commit("c1", {{"c1.txt", "1\n"}});
        c2 = r.commit("c2", {{"c2.txt", "2\n"}});
        c3 = r.commit("c3", {{"c3.txt", "3\n"}});
        c4 = r.commit("c4", {{"c4.txt", "4\n"}});
    }
};

// Runs a plan on a session holding a built graph; the graph must be gone
// afterwards whatever the outcome.
std::string run_plan(Session& s, const std::string& from, const Steps& steps) {
    EXPECT_TRUE(s.ensure_graph());
    auto out = run_rebase_plan(s.raw(), from, steps);
    return error_of(out);
}

}  // namespace

TEST(RebaseTodo, ListsNonMergeCommitsFromTheStartOldestFirst) {
    Linear l;
    Session s = open_ok(l.r.path());
    ASSERT_TRUE(s.ensure_graph());
    auto ids = [](const std::vector<CommitSummary>& list) {
        std::vector<std::string> out;
        for (const auto& c : list) out.push_back(c.id);
        return out;
    };
    auto from_c2 = collect_rebase_todo(s.raw(), l.c2);
    ASSERT_TRUE(from_c2) << error_of(from_c2);
    EXPECT_EQ(ids(*from_c2), (std::vector<std::string>{l.c2, l.c3, l.c4}));
    EXPECT_EQ((*from_c2)[0].summary, "c2");
    EXPECT_EQ((*from_c2)[0].parent_ids, std::vector<std::string>{l.c1});
    auto from_root = collect_rebase_todo(s.raw(), l.root);
    ASSERT_TRUE(from_root);
    EXPECT_EQ(ids(*from_root), (std::vector<std::string>{l.root, l.c1, l.c2, l.c3, l.c4}));

    // A merge inside the range is left out; one at the start is refused.
    l.r.git({"checkout", "-q", "-b", "side", l.c3});
    std::string side = l.r.commit("side", {{"side.txt", "s\n"}});
    l.r.git({"checkout", "-q", "main"});
    l.r.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
    std::string merge = l.r.head();
    auto with_merge = collect_rebase_todo(s.raw(), l.c3);
    ASSERT_TRUE(with_merge);
    auto listed = ids(*with_merge);
    EXPECT_EQ(listed.size(), 3u);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), merge), 0);
    EXPECT_EQ(listed.front(), l.c3);
    EXPECT_EQ(error_of(collect_rebase_todo(s.raw(), merge)), "cannot start an interactive rebase at a merge commit");
    // Only a full id names a commit.
    EXPECT_NE(error_of(collect_rebase_todo(s.raw(), l.c2.substr(0, 7))), "<ok>");
    EXPECT_NE(error_of(collect_rebase_todo(s.raw(), "not-hex")), "<ok>");
    EXPECT_NE(s.graph, nullptr);  // listing keeps the cached graph
}

TEST(InteractiveRebase, RefusesABadPlanBeforeWritingAnything) {
    Linear l;
    Session s = open_ok(l.r.path());
    const std::string head = l.r.head();
    const std::string c2 = l.c2, c3 = l.c3;
    const std::string first_kept = "the first kept commit must be a pick, reword, or edit (nothing before it to squash into)";
    struct Case {
        std::string from;
        Steps steps;
        std::string error;  // "*" for any libgit2 id error
    };
    const std::vector<Case> cases = {
        {c2, {}, "a rebase plan needs at least one kept commit"},
        {c2, {{"drop", c2, none}, {"drop", c3, none}}, "a rebase plan needs at least one kept commit"},
        {c2, {{"drop", c2, none}, {"drop", c3, none}, {"fixup", l.c4, none}}, first_kept},
        {c2, {{"squash", c2, none}, {"pick", c3, none}}, first_kept},
        {c2, {{"pick", c2, none}, {"Pick", c3, none}}, "unknown rebase action: Pick"},
        // The first bad step decides: the action of step 3 before the id of step 5.
        {c2, {{"pick", c2, none}, {"pick", c3, none}, {"exec", "true", none}, {"pick", c3, none}, {"pick", "zz", none}},
         "unknown rebase action: exec"},
        {c2, {{"pick", "c3; touch x", none}}, "*"},
        {c2, {{"pick", "", none}}, "*"},
        {c2, {{"pick", c2 + "0", none}}, "*"},
        {c2, {{"reword", c3, std::string(" \n\t\n")}}, "reword of " + c3.substr(0, 8) + " needs a non-empty message"},
        {c2, {{"reword", "abc", none}}, "reword of abc needs a non-empty message"},
        {l.root, {{"pick", l.root, none}}, "cannot rebase the root commit yet"},
        {"nothex", {{"pick", c2, none}}, "*"},
    };
    for (const auto& c : cases) {
        std::string got = run_plan(s, c.from, c.steps);
        if (c.error == "*") {
            EXPECT_TRUE(contains(got, "OID") || contains(got, "oid")) << got;
        } else {
            EXPECT_EQ(got, c.error);
        }
    }
    EXPECT_EQ(l.r.head(), head);
    EXPECT_FALSE(fs::exists(git_file(l.r, kRebasePlanFile)));
    EXPECT_FALSE(fs::exists(git_file(l.r, rebase_message_file_name(0))));
}

TEST(InteractiveRebase, ReordersDropsAndCombines) {
    struct Case {
        const char* name;
        std::function<Steps(const Linear&)> steps;
        std::string subjects;  // after c1 (which stays)
    };
    const std::vector<Case> cases = {
        {"reorder and drop",
         [](const Linear& l) { return Steps{{"pick", l.c4, none}, {"drop", l.c2, none}, {"pick", l.c3, none}}; },
         "c4\nc3"},
        // Leading drops are allowed; a short id is handed to git as sent.
        {"drop first, short ids",
         [](const Linear& l) {
             return Steps{{"drop", l.c2, none}, {"pick", l.c3.substr(0, 7), none}, {"pick", l.c4.substr(0, 9), none}};
         },
         "c3\nc4"},
        {"fixup keeps the first message",
         [](const Linear& l) { return Steps{{"pick", l.c2, none}, {"fixup", l.c3, none}, {"pick", l.c4, none}}; },
         "c2\nc4"},
        {"squash with a message",
         [](const Linear& l) {
             return Steps{{"pick", l.c2, none}, {"squash", l.c3, std::string("c2 and c3")}, {"squash", l.c4, none}};
         },
         "c2 and c3"},
        // An edit or fixup message is ignored; a blank pick message changes nothing.
        {"ignored messages",
         [](const Linear& l) {
             return Steps{{"pick", l.c2, std::string("  ")}, {"fixup", l.c3, std::string("lost")}, {"pick", l.c4, none}};
         },
         "c2\nc4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Linear l;
        Session s = open_ok(l.r.path());
        EXPECT_EQ(run_plan(s, l.c2, c.steps(l)), "<ok>");
        EXPECT_EQ(subjects(l.r), "root\nc1\n" + c.subjects);
        EXPECT_FALSE(in_rebase(l.r));
        EXPECT_FALSE(fs::exists(git_file(l.r, kRebasePlanFile)));
    }
    // The dropped commit's file is gone with it; the others' files are there.
    Linear l;
    Session s = open_ok(l.r.path());
    EXPECT_EQ(run_plan(s, l.c2, {{"pick", l.c4, none}, {"drop", l.c2, none}, {"pick", l.c3, none}}), "<ok>");
    EXPECT_EQ(l.r.git({"ls-files"}), "c1.txt\nc3.txt\nc4.txt\nroot.txt");
}

// A message travels in a file and reaches the commit byte for byte: nothing in
// it can add a todo line or run a command.
TEST(InteractiveRebase, RewordCarriesAnyMessageUnchanged) {
    Linear l;
    l.r.write("dirty.txt", "uncommitted\n");
    l.r.git({"add", "dirty.txt"});
    Session s = open_ok(l.r.path());
    const std::string message =
        "Subject with 'single' and \"double\" quotes\n\nexec touch pwned-exec\n$(touch pwned-subst) `touch pwned-bq`\n"
        "back\\slash '\\'' ; touch pwned-semi\npick " +
        l.c2 + "\n";
    EXPECT_EQ(run_plan(s, l.c3, {{"reword", l.c3, message}, {"pick", l.c4, std::string("c4 renamed")}}), "<ok>");
    EXPECT_EQ(full_message(l.r, "HEAD~1"), message.substr(0, message.size() - 1));
    EXPECT_EQ(full_message(l.r, "HEAD"), "c4 renamed");
    EXPECT_EQ(l.r.git({"rev-list", "--count", "HEAD"}), "5");
    for (const char* f : {"pwned-exec", "pwned-subst", "pwned-bq", "pwned-semi"}) {
        EXPECT_FALSE(fs::exists(l.r.path() / f)) << f;
    }
    // The staged change was set aside for the run and is back.
    EXPECT_EQ(l.r.git({"status", "--porcelain"}), "A  dirty.txt");
    // Finished: the plan and the message files are gone.
    for (const std::string& f : {std::string(kRebasePlanFile), rebase_message_file_name(0), rebase_message_file_name(1)}) {
        EXPECT_FALSE(fs::exists(git_file(l.r, f))) << f;
    }
}

TEST(InteractiveRebase, EditStopsWithMessageFilesLeftForTheRest) {
    Linear l;
    Session s = open_ok(l.r.path());
    Steps steps = {{"drop", l.c1, none},
                   {"reword", l.c2, std::string("c2 reworded")},
                   {"edit", l.c3, std::string("ignored")},
                   {"pick", l.c4, std::string("c4 ends\n\n")}};
    auto out = run_rebase_plan(s.raw(), l.c1, steps);
    ASSERT_TRUE(out) << error_of(out);
    EXPECT_TRUE(contains(*out, "Stopped at")) << *out;
    EXPECT_TRUE(in_rebase(l.r));
    EXPECT_FALSE(fs::exists(git_file(l.r, kRebasePlanFile)));
    EXPECT_EQ(read_file(git_file(l.r, rebase_message_file_name(1))), "c2 reworded\n");
    EXPECT_EQ(read_file(git_file(l.r, rebase_message_file_name(3))), "c4 ends\n\n");
    EXPECT_FALSE(fs::exists(git_file(l.r, rebase_message_file_name(2))));
    // The pending exec line names a file that is still there.
    EXPECT_TRUE(contains(read_file(git_file(l.r, "rebase-merge/git-rebase-todo")),
                         "git commit --amend --allow-empty -F '" + git_file(l.r, rebase_message_file_name(3)).string() + "'"));

    l.r.git({"-c", "core.editor=true", "rebase", "--continue"});
    EXPECT_FALSE(in_rebase(l.r));
    EXPECT_EQ(subjects(l.r), "root\nc2 reworded\nc3\nc4 ends");
    EXPECT_TRUE(fs::exists(git_file(l.r, rebase_message_file_name(3))));
}

// However a stopped rebase ends (continued or aborted in the program, or
// finished outside it and found so), its message and HEAD files go with it.
TEST(InteractiveRebase, EndingAStoppedRebaseRemovesItsMessageFiles) {
    auto left_files = [](const TestRepo& r) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(r.path() / ".git")) {
            const std::string name = e.path().filename().string();
            if (name.starts_with("tarnwick-")) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    for (const std::string ending : {"continue", "abort", "outside"}) {
        Linear l;
        Session s = open_ok(l.r.path());
        Steps steps = {{"pick", l.c1, none},
                       {"reword", l.c2, std::string("c2 reworded")},
                       {"edit", l.c3, none},
                       {"pick", l.c4, std::string("c4 ends")}};
        auto out = run_rebase_plan(s.raw(), l.c1, steps);
        ASSERT_TRUE(out) << error_of(out);
        ASSERT_TRUE(in_rebase(l.r));
        ASSERT_EQ(left_files(l.r), (std::vector<std::string>{"tarnwick-msg-1.head", "tarnwick-msg-1.txt",
                                                             "tarnwick-msg-3.txt"}));
        if (ending == "continue") {
            EXPECT_EQ(error_of(continue_current_operation(s.raw())), "<ok>");
            EXPECT_EQ(subjects(l.r), "root\nc1\nc2 reworded\nc3\nc4 ends");
        } else if (ending == "abort") {
            EXPECT_EQ(error_of(abort_current_operation(s.raw())), "<ok>");
            EXPECT_EQ(l.r.head(), l.c4);
        } else {
            l.r.git({"-c", "core.editor=true", "rebase", "--continue"});
            EXPECT_EQ(error_of(continue_current_operation(s.raw())), "no operation in progress");
        }
        EXPECT_FALSE(in_rebase(l.r)) << ending;
        EXPECT_EQ(left_files(l.r), std::vector<std::string>{}) << ending;
    }
}

TEST(InteractiveRebase, ConflictFailsWithGitsTextAndLeavesTheRebase) {
    TestRepo r;
    r.commit("root", {{"f.txt", "0\n"}});
    std::string a = r.commit("a", {{"f.txt", "1\n"}});
    std::string b = r.commit("b", {{"f.txt", "2\n"}});
    Session s = open_ok(r.path());
    EXPECT_TRUE(s.ensure_graph());
    auto out = run_rebase_plan(s.raw(), a, {{"pick", b, std::string("b first")}, {"pick", a, none}});
    ASSERT_FALSE(out);
    EXPECT_TRUE(contains(out.error().display(), "could not apply")) << out.error().display();
    EXPECT_TRUE(in_rebase(r));
    EXPECT_FALSE(fs::exists(git_file(r, kRebasePlanFile)));
    EXPECT_EQ(read_file(git_file(r, rebase_message_file_name(0))), "b first\n");
    r.git({"rebase", "--abort"});
    EXPECT_EQ(r.head(), b);
}

// A step with a new message whose commit comes out empty is dropped by git
// when the rebase goes on; its message must not land on the commit before.
TEST(InteractiveRebase, MessageOfAStepThatBecameEmptyGoesNowhere) {
    struct Case {
        const char* name;
        std::vector<std::string> contents;  // f.txt in a, b and c (root has "0")
        std::vector<std::string> actions;   // for a, b and c
        size_t with_message;                // the step that carries "new message"
        bool resolve_to_head;               // the stop is a conflict, resolved to what HEAD has
        std::string subjects;
    };
    const std::vector<Case> cases = {
        // Without b, c changes nothing: a made f what c makes it.
        {"reword of a change already present", {"1", "0", "1"}, {"pick", "drop", "reword"}, 2, false, "root\na"},
        {"pick with a message", {"1", "0", "1"}, {"pick", "drop", "pick"}, 2, false, "root\na"},
        // An empty squash still rewrites the commit it joins: the message is
        // for that commit and goes on it.
        {"squash with a message", {"1", "0", "1"}, {"pick", "drop", "squash"}, 2, false, "root\nnew message"},
        // b without a conflicts; resolved to HEAD's side it changes nothing.
        {"reword of a conflict resolved to nothing", {"1", "2", "3"}, {"drop", "reword", "drop"}, 1, true, "root"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRepo r;
        r.commit("root", {{"f.txt", "0\n"}});
        Steps steps;
        for (size_t i = 0; i < 3; ++i) {
            std::string id = r.commit(std::string(1, char('a' + i)), {{"f.txt", c.contents[i] + "\n"}});
            steps.push_back({c.actions[i], id, i == c.with_message ? std::optional<std::string>("new message") : none});
        }
        Session s = open_ok(r.path());
        (void)run_rebase_plan(s.raw(), steps[0].id, steps);
        if (c.resolve_to_head) {
            r.git({"checkout", "--ours", "--", "f.txt"});
            r.git({"add", "f.txt"});
        }
        for (int i = 0; i < 3 && in_rebase(r); ++i) (void)continue_current_operation(s.raw());
        EXPECT_FALSE(in_rebase(r));
        EXPECT_EQ(subjects(r), c.subjects);
        // The commit before keeps its own message (or, after a squash, takes
        // the one written for it).
        EXPECT_EQ(full_message(r, "HEAD"), c.subjects.substr(c.subjects.find_last_of('\n') + 1));
    }
}

// A second plan while a rebase is stopped is refused before it writes a byte.
TEST(InteractiveRebase, RefusedWhileAnotherOperationIsInProgress) {
    Linear l;
    Session s = open_ok(l.r.path());
    auto stopped = run_rebase_plan(s.raw(), l.c1, {{"pick", l.c1, none}, {"edit", l.c2, none}, {"pick", l.c3, std::string("first plan")}, {"pick", l.c4, none}});
    ASSERT_TRUE(stopped) << error_of(stopped);
    ASSERT_TRUE(in_rebase(l.r));
    const std::string before = tree_listing(l.r.path() / ".git");

    EXPECT_EQ(error_of(run_rebase_plan(s.raw(), l.c1, {{"pick", l.c1, none}, {"pick", l.c2, std::string("second plan")}})),
              "cannot start an interactive rebase: another operation is in progress (continue or abort it first)");
    EXPECT_EQ(error_of(squash_via_rebase(s.raw(), {l.c1, l.c2})),
              "cannot start an interactive rebase: another operation is in progress (continue or abort it first)");
    EXPECT_EQ(tree_listing(l.r.path() / ".git"), before);

    // The stopped rebase goes on with its own message.
    EXPECT_EQ(error_of(continue_current_operation(s.raw())), "<ok>");
    EXPECT_EQ(subjects(l.r), "root\nc1\nc2\nfirst plan\nc4");
}

// The plan names its files as single-quoted shell words, so a git directory
// with quotes in its path still works; a line break in it cannot be written
// into a todo line and is refused for plans that need one.
TEST(InteractiveRebase, GitDirectoryPathsWithQuotesAndLineBreaks) {
    for (const std::string hint : {"it's \"quoted\" $HOME", "line\nbreak"}) {
        SCOPED_TRACE(hint);
        fs::path dir = make_temp_dir(hint);
        auto git = [&](std::vector<std::string> args) {
            args.insert(args.begin(), "git");
            return sh(dir, args);
        };
        git({"init", "-q", "-b", "main"});
        auto commit = [&](const std::string& name) {
            write_file(dir / (name + ".txt"), name + "\n");
            git({"add", "-A"});
            git({"commit", "-q", "-m", name});
            std::string id = git({"rev-parse", "HEAD"});
            return id.substr(0, 40);
        };
        commit("root");
        std::string a = commit("a");
        std::string b = commit("b");
        Session s = open_ok(dir);
        Steps reword = {{"reword", a, std::string("a new")}, {"pick", b, none}};
        bool line_break = hint.find('\n') != std::string::npos;
        if (line_break) {
            EXPECT_EQ(error_of(run_rebase_plan(s.raw(), a, reword)),
                      "cannot set commit messages in a rebase: the git directory path contains a line break");
            EXPECT_FALSE(fs::exists(dir / ".git" / rebase_message_file_name(0)));
            // Plans without messages need no exec line and still run.
            EXPECT_EQ(error_of(run_rebase_plan(s.raw(), a, {{"pick", b, none}, {"pick", a, none}})), "<ok>");
            EXPECT_EQ(git({"log", "--format=%s"}), "a\nb\nroot\n");
        } else {
            EXPECT_EQ(error_of(run_rebase_plan(s.raw(), a, reword)), "<ok>");
            EXPECT_EQ(git({"log", "--format=%s"}), "b\na new\nroot\n");
        }
    }
}

// With an onto commit the plan is what `git rebase <onto>` replays: the
// branch's own commits since it left <onto>'s history, on top of <onto>.
TEST(InteractiveRebase, OntoReplaysTheBranchsOwnCommitsOnTopOfTheTarget) {
    Linear l;  // main: root c1 c2 c3 c4
    l.r.git({"checkout", "-q", "-b", "topic", l.c1});
    std::string t1 = l.r.commit("t1", {{"t1.txt", "t\n"}});
    std::string t2 = l.r.commit("t2", {{"t2.txt", "t\n"}});
    // A merge on the branch is left out of the list, as git's rebase leaves it out.
    l.r.git({"checkout", "-q", "-b", "side", l.c1});
    l.r.commit("s1", {{"s1.txt", "s\n"}});
    l.r.git({"checkout", "-q", "topic"});
    l.r.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
    Session s = open_ok(l.r.path());

    auto listed = collect_rebase_todo_onto(s.raw(), l.c4);
    ASSERT_TRUE(listed) << error_of(listed);
    std::vector<std::string> subjects_listed;
    for (const auto& c : *listed) subjects_listed.push_back(c.summary);
    EXPECT_EQ(subjects_listed, (std::vector<std::string>{"t1", "t2", "s1"}));

    Steps picks;
    for (const auto& c : *listed) picks.push_back({"pick", c.id, none});
    EXPECT_TRUE(s.ensure_graph());
    EXPECT_EQ(error_of(run_rebase_plan_onto(s.raw(), l.c4, picks)), "<ok>");
    EXPECT_EQ(subjects(l.r), "root\nc1\nc2\nc3\nc4\nt1\nt2\ns1");
    EXPECT_EQ(l.r.git({"rev-parse", "--abbrev-ref", "HEAD"}), "topic");
    EXPECT_EQ(l.r.git({"rev-parse", "main"}), l.c4);  // the target is untouched

    // Nothing to replay when the branch is already on top; a bad onto is refused.
    auto none_left = collect_rebase_todo_onto(s.raw(), l.r.head());
    ASSERT_TRUE(none_left);
    EXPECT_TRUE(none_left->empty());
    EXPECT_NE(error_of(collect_rebase_todo_onto(s.raw(), "nothex")), "<ok>");
    EXPECT_EQ(error_of(run_rebase_plan_onto(s.raw(), l.c4, {{"drop", l.c4, none}})), "a rebase plan needs at least one kept commit");
}

// A commit whose change the target already has is left out, as git's rebase
// leaves it out; with nothing left the branch ends at the target.
TEST(InteractiveRebase, OntoLeavesOutChangesTheTargetHas) {
    Linear l;
    l.r.git({"checkout", "-q", "-b", "topic", l.c1});
    std::string picked = l.r.commit("t1", {{"t1.txt", "t\n"}});
    std::string own = l.r.commit("t2", {{"t2.txt", "t\n"}});
    l.r.git({"checkout", "-q", "main"});
    l.r.git({"cherry-pick", picked});
    const std::string target = l.r.head();
    l.r.git({"checkout", "-q", "topic"});
    Session s = open_ok(l.r.path());
    auto listed = collect_rebase_todo_onto(s.raw(), target);
    ASSERT_TRUE(listed) << error_of(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].id, own);

    l.r.git({"reset", "-q", "--hard", picked});
    auto nothing = collect_rebase_todo_onto(s.raw(), target);
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->empty());
    EXPECT_EQ(error_of(run_rebase_plan_onto(s.raw(), target, {})), "<ok>");
    EXPECT_EQ(l.r.head(), target);
    EXPECT_EQ(l.r.git({"rev-parse", "--abbrev-ref", "HEAD"}), "topic");
}

TEST(ShellQuote, MakesOneWord) {
    EXPECT_EQ(shell_quote("/a b/c"), "'/a b/c'");
    EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
    EXPECT_EQ(shell_quote("$x `y` \\z \"q\""), "'$x `y` \\z \"q\"'");
    EXPECT_EQ(shell_quote(""), "''");
}

TEST(SquashCommits, SelectedCommitsBecomeOneInPlaceOfTheOldest) {
    // Selection c1, c3 and c4... sent newest first: c1 takes the squash, c2 follows.
    for (bool newest_first : {true, false}) {
        Linear l;
        std::string c5 = l.r.commit("c5", {{"c5.txt", "5\n"}});
        Session s = open_ok(l.r.path());
        std::vector<std::string> ids = {l.c1, l.c3, c5};
        if (newest_first) std::reverse(ids.begin(), ids.end());
        EXPECT_TRUE(s.ensure_graph());
        auto out = squash_via_rebase(s.raw(), ids);
        EXPECT_EQ(error_of(out), "<ok>");
        EXPECT_EQ(l.r.git({"log", "--reverse", "--format=%s", "--", "c1.txt", "c2.txt", "c3.txt", "c4.txt", "c5.txt"}),
                  "c1\nc2\nc4");
        EXPECT_EQ(l.r.git({"rev-list", "--count", "HEAD"}), "4");
        EXPECT_EQ(l.r.git({"show", "--format=", "--name-only", "HEAD~2"}), "c1.txt\nc3.txt\nc5.txt");
        // git's composed squash message holds the three messages.
        std::string msg = full_message(l.r, "HEAD~2");
        EXPECT_TRUE(contains(msg, "c1") && contains(msg, "c3") && contains(msg, "c5")) << msg;
    }
}

TEST(SquashCommits, RefusalsLeaveTheRepositoryAlone) {
    Linear l;
    l.r.git({"checkout", "-q", "-b", "side", l.c1});
    std::string side = l.r.commit("side", {{"side.txt", "s\n"}});
    l.r.git({"checkout", "-q", "main"});
    l.r.git({"merge", "-q", "--no-ff", "-m", "merge", "side"});
    std::string merge = l.r.head();
    l.r.git({"checkout", "-q", "-b", "elsewhere", l.c2});
    std::string elsewhere = l.r.commit("elsewhere", {{"e.txt", "e\n"}});
    l.r.git({"checkout", "-q", "main"});
    Session s = open_ok(l.r.path());
    struct Case {
        std::vector<std::string> ids;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{}, "select at least two commits to squash"},
        {{l.c2}, "select at least two commits to squash"},
        {{l.c2, merge}, "cannot squash a merge commit"},
        {{l.c2, elsewhere}, "all commits to squash must be reachable from HEAD"},
        {{l.c2, l.c3.substr(0, 7)}, "all commits to squash must be reachable from HEAD"},
        {{l.c2, "X" + l.c3.substr(1)}, "all commits to squash must be reachable from HEAD"},
        {{l.root, l.c2}, "cannot rebase the root commit yet"},
    };
    const std::string head = l.r.head();
    for (const auto& c : cases) {
        EXPECT_TRUE(s.ensure_graph());
        EXPECT_EQ(error_of(squash_via_rebase(s.raw(), c.ids)), c.error);
    }
    EXPECT_EQ(l.r.head(), head);
    EXPECT_FALSE(in_rebase(l.r));

    // The same id twice passes the count and replays the range unchanged.
    TestRepo plain;
    plain.commit("root");
    std::string a = plain.commit("a", {{"a.txt", "a\n"}});
    plain.commit("b", {{"b.txt", "b\n"}});
    Session ps = open_ok(plain.path());
    EXPECT_EQ(error_of(squash_via_rebase(ps.raw(), {a, a})), "<ok>");
    EXPECT_EQ(subjects(plain), "root\na\nb");
}
