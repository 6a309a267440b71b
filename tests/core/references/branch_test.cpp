/*
 * Runs the refs:: branch operations against repositories that each test builds with git, then
 * reads the outcome back, mostly through git itself. The usual path is to build a TestRepo or a
 * fixture, open a Session on it, pass s.raw() to the operation and compare its display text, where
 * "<ok>" stands for success. Tests of refusals mostly record refs, status or HEAD before the call
 * and compare them afterwards, so a refusal must also leave no trace. Such a record has to be
 * taken once the setup is complete, or the setup itself would count as a change.
 */
#include "core/references/branch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/history/graph.hpp"
#include "core/base/path.hpp"
#include "core/session/session.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

using Text = std::optional<std::string>;
// An absent target, which is not the same as an empty string: create_branch then starts at HEAD
// and fast_forward_branch goes to the upstream.
const Text none;
// Expected text for a name with a nul inside. The tests build such names from a pointer and a
// length, because a plain literal would end at the nul and pass as a shorter name.
const std::string kNul = "data contained a nul byte that could not be represented as a string";

// One line per ref with the id it points to, so equal text before and after means that no ref was
// made, moved or removed. HEAD is not listed and needs head_ref.
std::string all_refs(const TestRepo& r) { return r.git({"for-each-ref", "--format=%(objectname) %(refname)"}); }
// Gives the full branch name while HEAD is on a branch and the bare word HEAD once it is detached.
std::string head_ref(const TestRepo& r) { return r.git({"rev-parse", "--symbolic-full-name", "HEAD"}); }
// With --ignored an ignored file is listed too, so local.cfg in TwoBranches cannot vanish
// unnoticed.
std::string status_of(const TestRepo& r) { return r.git({"status", "--porcelain", "--ignored"}); }
// Takes only the newest entry of the ref's reflog, and of that only the message.
std::string last_reflog(const TestRepo& r, const std::string& ref) {
    return r.git({"reflog", "show", "-1", "--format=%gs", ref});
}

// Runs `op` on the session and answers its display text or "<ok>".
template <class Op>
std::string run_op(Session& s, Op op) {
    // A success also becomes text here, so one string comparison covers both outcomes and a
    // failing check prints the error itself.
    return error_of(op(s));
}

// main: a.txt "main"; topic: a.txt "topic" and tracked.txt, one commit ahead.
struct TwoBranches {
    TestRepo r;
    // Commit ids: base is the tip of main, topic the tip of the branch topic, whose parent is
    // base.
    std::string base, topic;
    TwoBranches() {
        // The ignore rule is part of the base commit, so it holds on main, where local.cfg is not
        // tracked. A local.cfg written there is ignored by git and still in the way of a switch to
        // topic.
        base = r.commit("base", {{"a.txt", "main\n"}, {"same.txt", "same\n"}, {".gitignore", "local.cfg\n"}});
        r.git({"checkout", "-q", "-b", "topic"});
        r.write("local.cfg", "tracked on topic\n");
        r.write("a.txt", "topic\n");
        // No ignore rule covers this name, so on main a file called this is plainly untracked. It
        // is the counterpart to the ignored local.cfg.
        r.write("untracked-here.txt", "tracked on topic\n");
        // Without -f git refuses to add local.cfg, since .gitignore matches it.
        r.git({"add", "-f", "a.txt", "local.cfg", "untracked-here.txt"});
        r.git({"commit", "-q", "-m", "topic"});
        topic = r.head();
        // Going back to main removes the files that only topic tracks, so a test starts with a
        // clean tree and can put its own versions in their place.
        r.git({"checkout", "-q", "main"});
    }
};

}  // namespace

TEST(CreateBranch, StartsAtHeadOrAFullIdAndNeverOverwrites) {
    TestRepo empty;
    Session es = open_ok(empty.path());
    // HEAD has no commit yet, so a branch without a target has nothing to start at.
    EXPECT_NE(error_of(refs::create_branch(es.raw(), "x", none)), "<ok>");
    EXPECT_EQ(all_refs(empty), "");

    TestRepo r;
    std::string first = r.commit("one");
    std::string second = r.commit("two");
    Session s = open_ok(r.path());

    EXPECT_EQ(run_op(s, [](Session& s) { return refs::create_branch(s.raw(), "at-head", none); }), "<ok>");
    EXPECT_EQ(run_op(s, [&](Session& s) { return refs::create_branch(s.raw(), "at-first", first); }), "<ok>");
    // Created under the name exactly as given.
    EXPECT_EQ(run_op(s, [&](Session& s) { return refs::create_branch(s.raw(), "refs/heads/x", first); }), "<ok>");
    // rev-parse prints one id per argument: at-head gives second, the other two give first. The
    // last argument carries refs/heads/ twice because create_branch does not strip the prefix from
    // the name it is given.
    EXPECT_EQ(r.git({"rev-parse", "at-head", "at-first", "refs/heads/refs/heads/x"}),
              second + "\n" + first + "\n" + first);

    // Taken after the three branches above were made, so they belong to the state that the refused
    // calls must leave alone.
    const std::string before = all_refs(r);
    // In the first row at-first points to first while an absent target means HEAD, which is
    // second. Overwriting would therefore move the branch and show in the ref list. The target of
    // the tree row is a full id of an existing object, so only its type is wrong.
    struct Case {
        std::string name;
        Text target;
        std::string error;  // a part of the expected text
    } cases[] = {
        {"at-first", none, "already exists"},               // never moved
        {"short", first.substr(0, 7), "not found"},         // no abbreviations
        {"tree", r.git({"rev-parse", "HEAD^{tree}"}), ""},  // not a commit
        {"bad-id", std::string("xyz"), ""},
        {"-x", none, "'-x' is not a valid branch name"},  // would read as an option
        {"HEAD", none, "'HEAD' is not a valid branch name"},
        {"../../config", none, "is not valid"},
        {"refs/../../escape", none, "is not valid"},
        {std::string("a\0b", 3), none, kNul},
    };
    for (const auto& c : cases) {
        std::string err = run_op(s, [&](Session& s) { return refs::create_branch(s.raw(), c.name, c.target); });
        EXPECT_NE(err, "<ok>") << c.name;
        EXPECT_TRUE(contains(err, c.error)) << c.name << ": " << err;
    }
    EXPECT_EQ(all_refs(r), before);
    EXPECT_FALSE(fs::exists(r.path() / ".git" / "escape"));
}

TEST(DeleteBranch, TakesFullNamesAndRefusesCheckedOutBranches) {
    TestRepo origin;
    origin.commit("one");
    TestRepo r = TestRepo::clone_of(origin.str());
    r.branch("topic");
    r.branch("elsewhere");
    // A linked worktree beside the repository now has elsewhere checked out. Deleting that branch
    // would leave the worktree on a branch that no longer exists.
    r.git({"worktree", "add", "-q", (r.path().parent_path() / "wt").string(), "elsewhere"});
    Session s = open_ok(r.path());

    EXPECT_EQ(run_op(s, [](Session& s) { return refs::delete_branch(s.raw(), "refs/heads/topic"); }), "<ok>");
    // With --verify -q, rev-parse prints nothing and exits with 1 when the name does not resolve,
    // so 1 means the branch is gone.
    EXPECT_EQ(r.git_status({"rev-parse", "--verify", "-q", "refs/heads/topic"}), 1);

    EXPECT_EQ(run_op(s, [](Session& s) { return refs::delete_branch(s.raw(), "main"); }),
              "cannot delete the current branch");
    // In turn a remote-tracking branch, a branch checked out in the linked worktree and a name
    // that does not exist.
    for (const std::string name : {"origin/main", "elsewhere", "nope"})
        EXPECT_NE(run_op(s, [&](Session& s) { return refs::delete_branch(s.raw(), name); }), "<ok>") << name;
    // Lists the local branches and origin/main in name order. Only topic is missing, so the
    // refused calls deleted nothing, neither here nor among the remote-tracking branches.
    EXPECT_EQ(r.git({"for-each-ref", "--format=%(refname)", "refs/heads", "refs/remotes/origin/main"}),
              "refs/heads/elsewhere\nrefs/heads/main\nrefs/remotes/origin/main");
}

TEST(RenameBranch, KeepsExistingBranchesAndFollowsHead) {
    TestRepo r;
    std::string first = r.commit("one");
    // topic stays at first while main moves on to second, so the two can be told apart by their
    // commits after a rename.
    r.branch("topic");
    r.commit("two");
    Session s = open_ok(r.path());

    const std::string before = all_refs(r);
    // In turn an existing branch, a name that would read as an option, the reserved name HEAD, and
    // one with "..", which git does not allow in a ref name.
    for (const std::string new_name : {"main", "-x", "HEAD", "a..b"}) {
        std::string err = run_op(s, [&](Session& s) { return refs::rename_branch(s.raw(), "topic", new_name); });
        EXPECT_NE(err, "<ok>") << new_name;
        if (new_name == "-x") {
            EXPECT_EQ(err, "'-x' is not a valid branch name");
        }
    }
    EXPECT_NE(error_of(refs::rename_branch(s.raw(), "topic", std::string("x\0y", 3))), "<ok>");
    // A position of 0 means that the text begins with these words; whatever follows them is left
    // open.
    EXPECT_EQ(error_of(refs::rename_branch(s.raw(), "nope", "other")).find("cannot locate local branch 'nope'"), 0u);
    EXPECT_EQ(all_refs(r), before);

    // Both names may be given in full. The renamed branch must keep topic's commit, which is first
    // and not HEAD's second.
    EXPECT_EQ(run_op(
                  s, [](Session& s) { return refs::rename_branch(s.raw(), "refs/heads/topic", "refs/heads/feature"); }),
              "<ok>");
    EXPECT_EQ(r.git({"rev-parse", "refs/heads/feature"}), first);
    // main is checked out, so HEAD has to be changed together with the branch. Otherwise it would
    // go on naming main, which is gone.
    EXPECT_EQ(run_op(s, [](Session& s) { return refs::rename_branch(s.raw(), "main", "trunk"); }), "<ok>");
    EXPECT_EQ(head_ref(r), "refs/heads/trunk");
}

// The checkouts must never lose local work: whatever is in the way blocks the
// switch before anything is written, and the work stays as it was.
TEST(Checkout, LocalWorkInTheWayBlocksAndStays) {
    // The text in what only labels the trace. The file is written before the switch and is also
    // the path that the error has to name.
    struct Case {
        const char* what;
        std::string file;
        std::string content;
        bool stage;
    } cases[] = {
        {"modified tracked file", "a.txt", "my edit\n", false},
        {"staged change", "a.txt", "my staged edit\n", true},
        {"untracked file the target tracks", "untracked-here.txt", "mine\n", false},
        {"ignored file the target tracks", "local.cfg", "my settings\n", false},
    };
    // Each of the four kinds of local work is tried with both ways of switching, on a new fixture
    // every time, so no run sees what an earlier one left behind.
    for (const auto& c : cases) {
        for (const bool detached : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (detached ? " (commit)" : " (branch)"));
            TwoBranches f;
            f.r.write(c.file, c.content);
            if (c.stage) f.r.git({"add", c.file});
            // Recorded after the edit, so it contains the local work. An edit that was staged
            // before the call and unstaged after it would keep its content but change this text.
            const std::string status = status_of(f.r);
            Session s = open_ok(f.r.path());

            std::string err = run_op(
                s, [&](Session& s) { return detached ? refs::checkout_commit(s.raw(), f.topic) : refs::checkout_branch(s.raw(), "topic"); });
            EXPECT_EQ(err, "Checkout would overwrite local changes to " + std::string(c.file) +
                               "; commit or stash them, then try again");
            // The content is compared as well as the status, because a file can be replaced by
            // other content and still be listed in the same way.
            EXPECT_EQ(f.r.read(c.file), c.content);
            EXPECT_EQ(status_of(f.r), status);
            EXPECT_EQ(head_ref(f.r), "refs/heads/main");
        }
    }
}

TEST(Checkout, SwitchesKeepingLocalChangesOutOfTheWay) {
    TwoBranches f;
    // same.txt is the same in both commits, so the switch has no need to write it and the edit can
    // be carried along. new.txt is tracked by neither side.
    f.r.write("same.txt", "my edit\n");
    f.r.write("new.txt", "untracked\n");
    Session s = open_ok(f.r.path());

    EXPECT_EQ(run_op(s, [](Session& s) { return refs::checkout_branch(s.raw(), "refs/heads/topic"); }), "<ok>");
    EXPECT_EQ(head_ref(f.r), "refs/heads/topic");
    EXPECT_EQ(f.r.read("a.txt"), "topic\n");
    EXPECT_EQ(f.r.read("same.txt"), "my edit\n");
    // The edit is still there and still unstaged. local.cfg does not appear although .gitignore
    // matches it, because topic tracks it.
    EXPECT_EQ(f.r.git({"status", "--porcelain"}), " M same.txt\n?? new.txt");

    // Changes made behind the handle's back (here by git) are seen.
    f.r.git({"checkout", "-q", "main"});
    // The session's own last switch went to topic, but git has put main back since. Only a fresh
    // look at HEAD and the index shows this edit as a change against main that topic would
    // overwrite.
    f.r.write("a.txt", "edited after git switched\n");
    EXPECT_TRUE(contains(error_of(refs::checkout_branch(s.raw(), "topic")), "would overwrite local changes to a.txt"));
    // Drops the edit again, which would otherwise block the later checkout of the topic commit.
    f.r.git({"checkout", "-q", "--", "a.txt"});

    EXPECT_TRUE(contains(run_op(s, [](Session& s) { return refs::checkout_branch(s.raw(), "origin/main"); }),
                         "cannot locate local branch 'origin/main'"));
    // Cut off at the nul, this would be the existing branch topic. The seven bytes have to be
    // refused as a whole.
    EXPECT_EQ(run_op(s, [](Session& s) { return refs::checkout_branch(s.raw(), std::string("topic\0x", 7)); }), kNul);

    EXPECT_EQ(run_op(s, [&](Session& s) { return refs::checkout_commit(s.raw(), f.topic); }), "<ok>");
    // HEAD is detached although the branch topic points to the same commit: a checkout by id does
    // not pick up a branch.
    EXPECT_EQ(head_ref(f.r), "HEAD");
    EXPECT_EQ(f.r.head(), f.topic);
    auto refs = list_refs(s.raw());
    ASSERT_TRUE(refs);
    // topic has the very commit that HEAD is at, so is_head must not be decided by comparing ids.
    for (const auto& ref : *refs) EXPECT_FALSE(ref.is_head) << ref.name;
    // An abbreviated id is refused, and HEAD stays at the commit checked out before.
    EXPECT_NE(run_op(s, [&](Session& s) { return refs::checkout_commit(s.raw(), f.base.substr(0, 7)); }), "<ok>");
    EXPECT_EQ(f.r.head(), f.topic);
}

TEST(CheckoutRemoteBranch, CreatesATrackingBranchOrUsesTheLocalOne) {
    TestRepo up;
    std::string first = up.commit("one");
    // The branch name has a slash of its own, so origin/feature/x must be split after the remote's
    // name and not at the last slash.
    up.git({"checkout", "-q", "-b", "feature/x"});
    std::string feature = up.commit("feature");
    up.git({"checkout", "-q", "main"});
    std::string second = up.commit("two");
    TestRepo r = TestRepo::clone_of(up.str());
    r.git({"reset", "-q", "--hard", first});  // local main is behind origin/main
    Session s = open_ok(r.path());

    // A local branch main exists, but this operation takes names of remote-tracking branches only.
    EXPECT_EQ(run_op(s, [](Session& s) { return refs::checkout_remote_branch(s.raw(), "main"); }),
              "not a remote branch: main");
    EXPECT_NE(run_op(s, [](Session& s) { return refs::checkout_remote_branch(s.raw(), "origin/nope"); }), "<ok>");
    // A clone has origin/HEAD as a pointer to the remote's default branch. Treated like an
    // ordinary branch it would lead to a local branch called HEAD, which the next check rules out.
    EXPECT_NE(run_op(s, [](Session& s) { return refs::checkout_remote_branch(s.raw(), "origin/HEAD"); }), "<ok>");
    EXPECT_EQ(r.git_status({"rev-parse", "--verify", "-q", "refs/heads/HEAD"}), 1);

    EXPECT_EQ(run_op(s, [](Session& s) { return refs::checkout_remote_branch(s.raw(), "origin/feature/x"); }), "<ok>");
    auto refs = list_refs(s.raw());
    ASSERT_TRUE(refs);
    // Points into the list held by refs, so it is valid only as long as that list is alive and
    // unchanged.
    const RefInfo* created = nullptr;
    for (const auto& ref : *refs)
        if (ref.name == "refs/heads/feature/x") created = &ref;
    ASSERT_NE(created, nullptr);
    // One comparison covers the whole result: the new branch has the remote's commit, is checked
    // out, has its upstream set and is level with it.
    EXPECT_EQ(to_json(*created),
              "{\"name\":\"refs/heads/feature/x\",\"shortName\":\"feature/x\",\"kind\":\"localBranch\","
              "\"targetId\":\"" +
                  feature + "\",\"isHead\":true,\"upstream\":\"origin/feature/x\",\"ahead\":0,\"behind\":0}");

    // A local main exists already, so it is checked out as it stands. It stays at first and is not
    // moved up to second, where origin/main is.
    EXPECT_EQ(run_op(s, [](Session& s) { return refs::checkout_remote_branch(s.raw(), "origin/main"); }), "<ok>");
    EXPECT_EQ(head_ref(r), "refs/heads/main");
    EXPECT_EQ(r.head(), first);
    EXPECT_NE(r.head(), second);
}

TEST(ResetToCommit, ModesMoveHeadIndexAndFilesAsNamed) {
    for (const std::string mode : {"Hard", "keep", ""}) {
        TestRepo r;
        r.commit("one");
        Session s = open_ok(r.path());
        // The id is invalid as well, yet the error is about the mode, so the mode is checked
        // first. Mode names must match exactly: "Hard" is not "hard".
        EXPECT_EQ(run_op(s, [&](Session& s) { return refs::reset_to_commit(s.raw(), "not an id", mode); }),
                  "unknown reset mode: " + mode);
    }

    // a.txt is "1" in the first commit, "2" in the second and "3" on disk. Soft moves only HEAD,
    // so the index still holds "2" and differs both from HEAD's "1" and from the file. Mixed also
    // sets the index to "1", which leaves only the file different. Hard writes "1" to the file
    // too.
    struct Case {
        std::string mode;
        std::string staged, unstaged;  // changed file names
        std::string content;
    } cases[] = {
        {"soft", "a.txt", "a.txt", "3\n"},
        {"mixed", "", "a.txt", "3\n"},
        {"hard", "", "", "1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TestRepo r;
        std::string first = r.commit("one", {{"a.txt", "1\n"}});
        // Made before the second commit, so v1 leads to first, the commit that the reset has to
        // reach.
        r.git({"tag", "-a", "-m", "annotated", "v1"});
        r.commit("two", {{"a.txt", "2\n"}});
        r.write("a.txt", "3\n");
        r.write("u.txt", "untracked\n");
        Session s = open_ok(r.path());
        // An annotated tag's id stands for its commit.
        std::string tag_id = r.git({"rev-parse", "v1"});
        EXPECT_EQ(run_op(s, [&](Session& s) { return refs::reset_to_commit(s.raw(), tag_id, c.mode); }), "<ok>");
        EXPECT_EQ(r.head(), first);
        EXPECT_EQ(head_ref(r), "refs/heads/main");
        // The --cached form compares HEAD with the index, the plain form below compares the index
        // with the files. Together they show which of the three the mode has moved.
        EXPECT_EQ(r.git({"diff", "--cached", "--name-only"}), c.staged);
        EXPECT_EQ(r.git({"diff", "--name-only"}), c.unstaged);
        EXPECT_EQ(r.read("a.txt"), c.content);
        // No commit tracks u.txt, so even a hard reset leaves it alone.
        EXPECT_EQ(r.read("u.txt"), "untracked\n");
        EXPECT_NE(run_op(s, [&](Session& s) { return refs::reset_to_commit(s.raw(), first.substr(0, 7), c.mode); }),
                  "<ok>");
    }
}

// up: main and topic (two commits); the clone's topic sits one behind its
// upstream origin/topic.
struct BehindUpstream {
    // The order of these members matters. They are initialized as declared, and r is built by
    // init(), which uses up and assigns base and tip. Declared after r, they would be used before
    // they exist.
    TestRepo up;
    std::string base, tip;
    TestRepo r;
    BehindUpstream() : r(init()) {
        r.git({"branch", "-q", "topic", base});
        r.git({"branch", "-q", "-u", "origin/topic", "topic"});
    }
    TestRepo init() {
        base = up.commit("one");
        up.git({"checkout", "-q", "-b", "topic"});
        tip = up.commit("two");
        // A clone checks out the branch that the source's HEAD names. Going back to main makes the
        // clone start there, with no local topic, so that the constructor can create one at base.
        up.git({"checkout", "-q", "main"});
        return TestRepo::clone_of(up.str());
    }
};

TEST(FastForwardBranch, MovesTheBranchAndWritesItsReflog) {
    struct Way {
        Text target;
        std::string label;  // names the target in the reflog
    };
    for (const std::string how : {"upstream", "remote branch", "full id"}) {
        SCOPED_TRACE(how);
        BehindUpstream f;
        // With no target the upstream is used and the reflog names it as origin/topic. A full id
        // appears in the reflog as it was given.
        const Way c = how == "upstream"        ? Way{none, "origin/topic"}
                      : how == "remote branch" ? Way{std::string("origin/topic"), "origin/topic"}
                                               : Way{f.tip, f.tip};
        Session s = open_ok(f.r.path());
        EXPECT_EQ(run_op(s, [&](Session& s) { return refs::fast_forward_branch(s.raw(), "topic", c.target); }), "<ok>");
        EXPECT_EQ(f.r.git({"rev-parse", "topic"}), f.tip);
        EXPECT_EQ(last_reflog(f.r, "refs/heads/topic"), "branch: fast-forward to " + c.label);
        // topic is not checked out here, so only its ref may move. Files, index and HEAD stay on
        // main at base.
        EXPECT_EQ(status_of(f.r), "");
        EXPECT_EQ(head_ref(f.r), "refs/heads/main");
        EXPECT_EQ(f.r.head(), f.base);

        // Already there: nothing is written, and it succeeds all the same.
        const std::string reflog = f.r.git({"reflog", "show", "--format=%H %gs", "refs/heads/topic"});
        EXPECT_EQ(run_op(
                      s, [&](Session& s) { return refs::fast_forward_branch(s.raw(), "refs/heads/topic", c.target); }),
                  "<ok>");
        // The whole reflog is compared, so even an added entry that leaves the branch at the same
        // commit would show.
        EXPECT_EQ(f.r.git({"reflog", "show", "--format=%H %gs", "refs/heads/topic"}), reflog);
    }
}

TEST(FastForwardBranch, RefusesCheckedOutBranchesAndNonDescendants) {
    BehindUpstream f;
    // Made without an upstream, so a fast-forward without a target has nothing to go to and fails
    // on the missing configuration.
    f.r.branch("lonely");
    f.r.branch("elsewhere", f.base);
    f.r.git({"worktree", "add", "-q", (f.r.path().parent_path() / "wt").string(), "elsewhere"});
    f.r.git({"checkout", "-q", "topic"});
    // The new commit is a child of base, and so is origin/topic. Neither contains the other, which
    // rules out a fast-forward.
    f.r.commit("local work");  // topic now diverges from origin/topic
    f.r.git({"checkout", "-q", "main"});
    const std::string before = all_refs(f.r);
    Session s = open_ok(f.r.path());

    // The second row has a target that does not exist, yet the error is about the checkout, so
    // that check comes before the target is looked up. For topic to main the target is an ancestor
    // of the branch: moving there would go backwards and drop the local commit.
    struct Case {
        std::string branch;
        Text target;
        std::string error;
    } cases[] = {
        {"main", none, "branch 'main' is currently checked out; use pull or merge instead"},
        {"refs/heads/main", std::string("no-such-revision"),
         "branch 'main' is currently checked out; use pull or merge instead"},
        // Checked out in a linked worktree: moving it would strand that tree.
        {"elsewhere", std::string("origin/topic"),
         "branch 'elsewhere' is currently checked out; use pull or merge instead"},
        {"topic", none, "cannot fast-forward branch 'topic' to 'origin/topic': not a descendant"},
        {"refs/heads/topic", std::string("origin/topic"),
         "cannot fast-forward branch 'refs/heads/topic' to 'origin/topic': not a descendant"},
        {"topic", std::string("main"), "cannot fast-forward branch 'topic' to 'main': not a descendant"},
        {"lonely", none, "config value 'branch.lonely.remote' was not found"},
        {"topic", std::string(), "Invalid pattern ''"},  // empty is not "no target"
        {"origin/topic", none, "cannot locate local branch 'origin/topic'"},
        {std::string("topic\0", 6), none, kNul},
        {"topic", std::string("origin/topic\0", 13), kNul},
    };
    for (const auto& c : cases) {
        std::string err = run_op(s, [&](Session& s) { return refs::fast_forward_branch(s.raw(), c.branch, c.target); });
        EXPECT_TRUE(contains(err, c.error)) << c.branch << ": " << err;
        EXPECT_NE(err, "<ok>");
    }
    EXPECT_EQ(all_refs(f.r), before);
}

TEST(IsMergedIntoHead, AnswersWhetherHeadContainsTheCommit) {
    TestRepo empty;
    Session es = open_ok(empty.path());
    // Without a commit HEAD itself cannot be resolved, so the answer is an error and not false.
    EXPECT_NE(error_of(refs::is_merged_into_head(es.raw(), "HEAD")), "<ok>");

    TestRepo r;
    std::string first = r.commit("one");
    r.git({"checkout", "-q", "-b", "side"});
    std::string side = r.commit("side");
    r.git({"checkout", "-q", "main"});
    std::string head = r.commit("two");
    Session s = open_ok(r.path());
    // Built up front so that the last check of this test can tell whether the queries left the
    // session's graph in place.
    ASSERT_TRUE(s.ensure_graph());

    // HEAD's own commit counts as merged. side branched off at first and was never merged, so it
    // is not, whether named by id or by branch.
    struct Case {
        std::string revision;
        bool merged;
    } cases[] = {{head, true}, {first, true}, {"HEAD~1", true}, {side, false}, {"side", false}};
    for (const auto& c : cases) {
        auto merged = refs::is_merged_into_head(s.raw(), c.revision);
        ASSERT_TRUE(merged) << c.revision << ": " << error_of(merged);
        EXPECT_EQ(*merged, c.merged) << c.revision;
    }
    EXPECT_NE(error_of(refs::is_merged_into_head(s.raw(), "no-such-revision")), "<ok>");
    // The revision resolves, but to a tree, and only a commit can be contained in HEAD.
    EXPECT_NE(error_of(refs::is_merged_into_head(s.raw(), "HEAD^{tree}")), "<ok>");
    EXPECT_EQ(error_of(refs::is_merged_into_head(s.raw(), std::string("HEAD\0", 5))), kNul);
    EXPECT_NE(s.graph, nullptr);
}

TEST(CountUnmergedCommits, CountsWhatNoOtherReferenceHolds) {
    TestRepo origin;
    origin.commit("one");
    TestRepo r = TestRepo::clone_of(origin.str());
    const std::string base = r.head();
    // Makes a branch at base with the given number of commits of its own, then returns to main so
    // that HEAD does not hold them.
    auto on_branch = [&](const std::string& name, int commits) {
        r.git({"checkout", "-q", "-b", name, base});
        for (int i = 0; i < commits; ++i) r.commit(name + " " + std::to_string(i));
        r.git({"checkout", "-q", "main"});
    };
    on_branch("lonely", 2);
    on_branch("copied", 1);
    // The other branch has the same tip, so deleting copied would lose nothing.
    r.branch("copy", "copied");
    on_branch("tagged", 1);
    r.git({"tag", "-a", "-m", "keep", "kept", "tagged"});
    on_branch("pushed", 1);
    // Pushing also records origin/pushed in this clone, and that remote-tracking ref then holds
    // the commit.
    r.git({"push", "-q", "origin", "pushed"});
    on_branch("partly", 2);
    // half holds the first of partly's two commits, so only the tip is left to lose.
    r.branch("half", "partly~1");
    r.branch("merged", base);
    // A tag of a tree keeps no commit and must not stop the count.
    r.git({"tag", "treetag", "HEAD^{tree}"});
    // A detached HEAD holds commits as well. At lonely~1 it keeps the first of lonely's two
    // commits, which brings its count from 2 down to 1.
    r.git({"checkout", "-q", "--detach", "lonely~1"});
    Session s = open_ok(r.path());

    struct Case {
        std::string name;
        uint32_t lost;
    } cases[] = {{"lonely", 1}, {"refs/heads/copied", 0}, {"tagged", 0}, {"pushed", 0},
                 {"partly", 1}, {"merged", 0},            {"main", 0}};
    for (const auto& c : cases) {
        auto lost = refs::count_unmerged_commits(s.raw(), c.name);
        ASSERT_TRUE(lost) << c.name << ": " << error_of(lost);
        EXPECT_EQ(*lost, c.lost) << c.name;
    }
    // Only local branches are counted; a remote-tracking name gives an error and not a zero.
    EXPECT_NE(error_of(refs::count_unmerged_commits(s.raw(), "origin/main")), "<ok>");
    EXPECT_NE(error_of(refs::count_unmerged_commits(s.raw(), "nope")), "<ok>");
}

TEST(Checkout, ABranchOfAnotherWorktreeIsRefusedBeforeAnyFileChanges) {
    TwoBranches f;
    const fs::path wt = f.r.path().parent_path() / "linked";
    f.r.git({"worktree", "add", "-q", wt.string(), "topic"});
    const std::string head_before = head_ref(f.r);
    Session s = open_ok(f.r.path());

    // The two branches differ in files, so a switch that began before the refusal would show in
    // a.txt or in the status. The path in the error has the form that normalize_repo_path gives.
    EXPECT_EQ(run_op(s, [](Session& s) { return refs::checkout_branch(s.raw(), "topic"); }),
              "branch 'topic' is already checked out in the worktree at " + normalize_repo_path(wt.string()));
    EXPECT_EQ(head_ref(f.r), head_before);
    EXPECT_EQ(status_of(f.r), "");
    EXPECT_EQ(f.r.read("a.txt"), "main\n");

    // From the linked worktree, the main worktree's branch is refused the same way.
    Session ws = open_ok(wt);
    EXPECT_EQ(error_of(refs::checkout_branch(ws.raw(), "main")),
              "branch 'main' is already checked out in the worktree at " + normalize_repo_path(f.r.path().string()));
    // The -C option makes git run in the linked worktree, so this is its status and not that of
    // the main one.
    EXPECT_EQ(f.r.git({"-C", wt.string(), "status", "--porcelain"}), "");
}
