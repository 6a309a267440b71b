/*
 * Runs bisect sessions on a history whose first bad commit is known, and holds each status against
 * git's own log, references and commit counts. History builds the repository, a Session opens it,
 * and the functions under test start, mark, run a script, read the status and reset. They share no
 * object beyond the repository: the session lives in git's files, so a test may move HEAD with
 * plain git between two calls. A session started in a test has to be reset before HEAD and the
 * references can be compared with their earlier state.
 */
#include "core/history/bisect.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

namespace {

// The tests name commits by these numbers, while `ids` counts from 0: commit 41 is ids[40], and
// the last good one, commit 40, is ids[39].
constexpr int kCommits = 64;
constexpr int kBadAt = 41;  // the commit that plants the fault (1-based)

// 64 commits on main; each writes its number to "n"; commit 41 adds the file
// "bug", which every later commit keeps. A branch "topic" sits at the tip.
struct History {
    TestRepo repo;
    std::vector<std::string> ids;  // ids[i] is commit i+1
    History() {
        // Writing the number to "n" gives each commit a change of its own and lets a script tell
        // which commit is checked out. "bug" is written once and never removed, so commits 1 to 40
        // lack it and 41 to 64 have it.
        for (int i = 1; i <= kCommits; ++i) {
            std::vector<std::pair<std::string, std::string>> files{{"n", std::to_string(i) + "\n"}};
            if (i == kBadAt) files.emplace_back("bug", "broken\n");
            ids.push_back(repo.commit("change " + std::to_string(i), files));
        }
    }
    std::string first() const { return ids.front(); }
    std::string bad() const { return ids[kBadAt - 1]; }
    std::string tip() const { return ids.back(); }
    // Looks at the work tree, so the answer is for the commit checked out at that moment, not for
    // the tip.
    bool is_bad_state() const { return fs::exists(repo.path() / "bug"); }
};

// What git's own log and references say of the session, to hold the status against.
struct GitView {
    std::string bad;
    std::set<std::string> good;
};
// Replays the log from top to bottom: a later bad mark replaces the earlier one, while good marks
// add up. Comment lines and skips match none of the prefixes and are passed over. The substr
// positions are the lengths of those prefixes, for example 15 for "git bisect bad ".
GitView git_view(const TestRepo& repo) {
    GitView v;
    std::istringstream log(repo.git({"bisect", "log"}));
    for (std::string line; std::getline(log, line);) {
        if (line.starts_with("git bisect bad ")) v.bad = line.substr(15);
        if (line.starts_with("git bisect good ")) v.good.insert(line.substr(16));
        if (line.starts_with("git bisect start ")) {
            // "git bisect start 'bad' 'good'..." as git quotes them
            std::istringstream words(line.substr(17));
            std::string word;
            bool first = true;
            while (words >> word) {
                // What follows '--' is paths, not revisions. Before it, the first word is the bad
                // commit and the rest are good ones; cutting one character from each end takes off
                // the quotes, so 'HEAD' becomes HEAD.
                if (word == "'--'") break;
                std::string id = word.substr(1, word.size() - 2);
                if (first) {
                    v.bad = id;
                } else {
                    v.good.insert(id);
                }
                first = false;
            }
        }
    }
    return v;
}

// Needs an active session with a bad and at least one good commit, since the status gives no
// counts before that. A failed ASSERT in here leaves this helper, and the calling test goes on.
void expect_status_matches_git(const TestRepo& repo, const BisectStatus& s) {
    ASSERT_TRUE(s.active);
    GitView v = git_view(repo);
    ASSERT_TRUE(s.bad_commit.has_value());
    // The log names revisions as given at the start; compare resolved ids.
    EXPECT_EQ(*s.bad_commit, repo.git({"rev-parse", repo.git({"rev-parse", "refs/bisect/bad"})}));
    std::set<std::string> good(s.good_commits.begin(), s.good_commits.end());
    std::set<std::string> from_log;
    for (const std::string& g : v.good) from_log.insert(repo.git({"rev-parse", g}));
    EXPECT_EQ(good, from_log);
    // Candidates are the commits reachable from the bad one and from no good one, the bad commit
    // itself included. With commit 64 bad and commit 1 good that is 63; a count of 1 means the bad
    // commit is the answer.
    std::vector<std::string> count_args{"rev-list", "--count", *s.bad_commit, "--not"};
    count_args.insert(count_args.end(), s.good_commits.begin(), s.good_commits.end());
    const uint64_t n = std::stoull(repo.git(count_args));
    ASSERT_TRUE(s.commits_remaining.has_value());
    EXPECT_EQ(*s.commits_remaining, n);
    ASSERT_TRUE(s.steps_remaining.has_value());
    // The smallest number of halvings that gets n down to one, worked out apart from
    // bisect_steps_for: for n = 5 the powers 1, 2 and 4 are too small and 8 is enough, so 3.
    uint64_t steps = 0;
    while ((uint64_t{1} << steps) < n) ++steps;
    EXPECT_EQ(*s.steps_remaining, n < 2 ? 0 : steps);
}

}  // namespace

TEST(Bisect, StepsFollowTheBinaryLogarithm) {
    // The pairs sit on the edges: 0 and 1 need no step, an exact power such as 1024 takes 10, and
    // one more commit takes 11.
    const std::pair<uint64_t, uint64_t> cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3},
                                                   {1000, 10}, {1024, 10}, {1025, 11}};
    for (auto [n, steps] : cases) EXPECT_EQ(bisect_steps_for(n), steps) << n;
}

TEST(Bisect, MarksReachThePlantedCommitAndResetRestoresHead) {
    History h;
    Session s = open_ok(h.repo.path());
    const std::string head_before = h.repo.head();

    auto inactive = read_bisect_status(s.raw());
    ASSERT_TRUE(inactive);
    EXPECT_FALSE(inactive->active);
    // Compares the whole text, so the order of the keys counts, and absent values must be written
    // as null or an empty list, not left out.
    EXPECT_EQ(to_json(*inactive),
              R"({"active":false,"currentCommit":null,"badCommit":null,"goodCommits":[],"stepsRemaining":null,)"
              R"("commitsRemaining":null,"log":[],"firstBadCommit":null})");

    // With a bad commit alone git has no range to halve yet. The session is active, but there are
    // no counts and no verdict.
    auto started = start_bisect(s.raw(), std::string("HEAD"), std::nullopt);
    ASSERT_TRUE(started) << started.error().display();
    EXPECT_TRUE(started->active);
    EXPECT_EQ(started->bad_commit, h.tip());
    EXPECT_TRUE(started->good_commits.empty());
    EXPECT_FALSE(started->commits_remaining.has_value());
    EXPECT_FALSE(started->first_bad_commit.has_value());

    // The first good mark names the root; then the checked-out state decides,
    // with one skip on the way.
    h.repo.git({"checkout", "-q", h.first()});
    // The mark takes no commit id: it applies to HEAD, which is why the root is checked out first.
    auto step = mark_bisect_commit(s.raw(), "good");
    ASSERT_TRUE(step) << step.error().display();
    bool skipped = false;
    // Halving 63 candidates takes about six marks, plus the skip. The guard ends the loop if the
    // session never settles, and the assertion after the loop then reports it.
    int guard = 0;
    while (!step->status.first_bad_commit && guard++ < 20) {
        expect_status_matches_git(h.repo, step->status);
        ASSERT_TRUE(step->status.current_commit.has_value());
        EXPECT_EQ(step->status.current_commit->id, h.repo.head());
        const char* decision = h.is_bad_state() ? "bad" : "good";
        // Commits 40 and 41 are never skipped. Git names the first bad commit only when its parent
        // is known to be good, so skipping either would leave more than one suspect. If the
        // halving offers one of them first, the skip waits for a later step.
        if (!skipped && step->status.current_commit->id != h.bad() &&
            step->status.current_commit->id != h.ids[kBadAt - 2]) {
            decision = "skip";
            skipped = true;
        }
        step = mark_bisect_commit(s.raw(), decision);
        ASSERT_TRUE(step) << step.error().display();
    }
    ASSERT_TRUE(step->status.first_bad_commit.has_value()) << step->message;
    EXPECT_EQ(step->status.first_bad_commit->id, h.bad());
    EXPECT_EQ(step->status.first_bad_commit->summary, "change 41");
    EXPECT_TRUE(contains(step->message, "is the first bad commit")) << step->message;
    EXPECT_TRUE(skipped);
    auto log = step->status.log;
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](auto& l) { return l.starts_with("git bisect skip"); }));

    // The session began on main and the loop left HEAD detached elsewhere. Comparing the id alone
    // would miss a HEAD still detached at the tip, so the branch name is checked as well.
    ASSERT_TRUE(reset_bisect(s.raw()));
    EXPECT_EQ(h.repo.head(), head_before);
    EXPECT_EQ(h.repo.git({"rev-parse", "--abbrev-ref", "HEAD"}), "main");
    std::string out, err;
    EXPECT_NE(h.repo.git_status({"bisect", "log"}, &out, &err), 0);
    EXPECT_TRUE(contains(err, "not bisecting")) << err;
    auto after = read_bisect_status(s.raw());
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->active);
}

// The script's exit status is the verdict: 0 is good, 125 means the commit cannot be tested, and
// the 1 from `test ! -f bug` is bad. In the second case 42 is skipped (42 % 3 = 0), while 40 and
// 41 leave remainders 1 and 2 and get tested.
TEST(Bisect, ScriptRunFindsThePlantedCommitAndSkipsOn125) {
    struct Case {
        const char* name;
        const char* script;
        bool skips;
    } cases[] = {
        {"fails on the bad state", "test ! -f bug", false},
        // Every commit whose number divides by 3 cannot be tested; 40 and 41
        // can, so git still knows the first bad one.
        {"skips some", "n=$(cat n); if [ $((n % 3)) -eq 0 ]; then exit 125; fi; test ! -f bug", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        History h;
        Session s = open_ok(h.repo.path());
        ASSERT_TRUE(start_bisect(s.raw(), h.tip(), h.first()));
        auto run = run_bisect_script(s.raw(), c.script);
        ASSERT_TRUE(run) << run.error().display();
        ASSERT_TRUE(run->status.first_bad_commit.has_value()) << run->message;
        EXPECT_EQ(run->status.first_bad_commit->id, h.bad());
        EXPECT_TRUE(contains(run->message, h.bad() + " is the first bad commit")) << run->message;
        // Finding the commit does not end the session, so the status can still be held against
        // git's log and references until the reset.
        expect_status_matches_git(h.repo, run->status);
        const bool skipped = std::any_of(run->status.log.begin(), run->status.log.end(),
                                         [](auto& l) { return l.starts_with("git bisect skip"); });
        EXPECT_EQ(skipped, c.skips);
        ASSERT_TRUE(reset_bisect(s.raw()));
        EXPECT_EQ(h.repo.head(), h.tip());
    }
}

TEST(Bisect, ScriptRunsInTheWorkTreeAndItsOutputIsText) {
    History h;
    Session s = open_ok(h.repo.path());
    ASSERT_TRUE(start_bisect(s.raw(), h.tip(), h.first()));
    // A script starting with "-" is still sh's command text, not its option.
    auto run = run_bisect_script(s.raw(), "-x 2>/dev/null; printf 'dir=%s\\n' \"$(pwd)\"; test ! -f bug");
    ASSERT_TRUE(run) << run.error().display();
    // The shell's pwd may print the path with symbolic links resolved, so the expected folder is
    // made canonical too. The failing "-x" command before it changes nothing, as the last command
    // decides the exit status.
    EXPECT_TRUE(contains(run->message, "dir=" + fs::canonical(h.repo.path()).string())) << run->message;
    ASSERT_TRUE(run->status.first_bad_commit.has_value()) << run->message;
    ASSERT_TRUE(reset_bisect(s.raw()));
}

TEST(Bisect, BadInputIsRefusedAndChangesNothing) {
    History h;
    Session s = open_ok(h.repo.path());
    const std::string head = h.repo.head();
    auto refs = [&] { return h.repo.git({"for-each-ref"}); };
    // A snapshot of all references. Comparing it at the end shows that refused calls wrote none
    // and that the reset removed those the session made.
    const std::string refs_before = refs();

    // Outside a session.
    EXPECT_EQ(error_of(mark_bisect_commit(s.raw(), "good")), "no bisect session is in progress; start one first");
    EXPECT_EQ(error_of(run_bisect_script(s.raw(), "true")), "no bisect session is in progress; start one first");
    EXPECT_FALSE(fs::exists(h.repo.path() / ".git" / "BISECT_START"));

    // Bad arguments to a start.
    EXPECT_EQ(error_of(start_bisect(s.raw(), std::string("--no-checkout"), std::nullopt)),
              "the bad commit must not start with \"-\"");
    EXPECT_EQ(error_of(start_bisect(s.raw(), std::string("HEAD"), std::string("-q"))),
              "the good commit must not start with \"-\"");
    EXPECT_EQ(error_of(start_bisect(s.raw(), std::nullopt, h.first())),
              "a bisect started with a good commit needs a bad commit too");
    // This name passes the check for a leading "-", so git itself refuses it, and the error
    // carries git's words behind a fixed prefix. No session may be left half started.
    auto unknown = start_bisect(s.raw(), std::string("no-such-rev"), std::nullopt);
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().display().starts_with("git bisect start failed: ")) << unknown.error().display();
    EXPECT_FALSE(fs::exists(h.repo.path() / ".git" / "BISECT_START"));

    // Inside a session: unknown decisions and empty scripts start no git.
    ASSERT_TRUE(start_bisect(s.raw(), h.tip(), h.first()));
    const std::string during = h.repo.head();
    const std::string log_during = h.repo.git({"bisect", "log"});
    // Decisions are matched exactly, with no trimming and no change of case. "reset" and "--help"
    // mean something to git bisect, so passing them on would do something other than mark a
    // commit.
    for (const char* decision : {"Good", " good", "", "reset", "--help"}) {
        EXPECT_EQ(error_of(mark_bisect_commit(s.raw(), decision)),
                  "invalid bisect decision: " + std::string(decision) + " (expected 'good', 'bad', or 'skip')");
    }
    for (const char* script : {"", "   ", "\n\t"}) {
        EXPECT_EQ(error_of(run_bisect_script(s.raw(), script)), "the bisect script is empty: give the command to run");
    }
    EXPECT_EQ(h.repo.head(), during);
    EXPECT_EQ(h.repo.git({"bisect", "log"}), log_during);
    ASSERT_TRUE(reset_bisect(s.raw()));
    EXPECT_EQ(h.repo.head(), head);
    EXPECT_EQ(refs(), refs_before);
}

// A mark git refuses is the step's error in git's words, never a verdict:
// git has recorded the mark all the same, which leaves a good commit that
// reaches the bad one (no candidate left), and the status says so without
// naming a first bad commit.
TEST(Bisect, MarkGitRefusesIsAnErrorAndNoVerdict) {
    // `start` has to leave HEAD on the commit to be marked, since the mark applies to HEAD.
    struct Case {
        const char* name;
        std::function<void(History&, Session&)> start;
        const char* decision;
        const char* says;
    } cases[] = {
        // "Bisect from here" on an older commit: HEAD stays at the tip, which
        // descends from the bad commit.
        {"the tip marked good after a start with an older bad commit",
         [](History& h, Session& s) { ASSERT_TRUE(start_bisect(s.raw(), h.bad(), std::nullopt)); }, "good",
         "Some good revs are not ancestors of the bad rev"},
        {"the good root marked bad",
         [](History& h, Session& s) {
             // The start checks out a commit in the middle, so the root, already good, is checked
             // out again for the bad mark to land on it.
             ASSERT_TRUE(start_bisect(s.raw(), h.tip(), h.first()));
             h.repo.git({"checkout", "-q", h.first()});
         },
         "bad", "was both good and bad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        History h;
        Session s = open_ok(h.repo.path());
        c.start(h, s);
        const std::string head = h.repo.head();
        auto step = mark_bisect_commit(s.raw(), c.decision);
        ASSERT_FALSE(step) << step->message;
        EXPECT_TRUE(contains(step.error().display(), c.says)) << step.error().display();
        auto status = read_bisect_status(s.raw());
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->active);
        expect_status_matches_git(h.repo, *status);
        // In the first case all that commit 41 reaches is also reached by the good tip; in the
        // second the root is both good and bad. Either way the count is 0, which must not be taken
        // for a search that has finished.
        EXPECT_EQ(status->commits_remaining, 0u);
        EXPECT_FALSE(status->first_bad_commit.has_value());
        EXPECT_EQ(h.repo.head(), head);
        ASSERT_TRUE(reset_bisect(s.raw()));
    }
}

TEST(Bisect, StatusReadsLogAndToleratesBadFiles) {
    History h;
    Session s = open_ok(h.repo.path());
    // References without BISECT_START are no session.
    h.repo.git({"update-ref", "refs/bisect/bad", h.tip()});
    auto none = read_bisect_status(s.raw());
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->active);
    // Takes the hand-made reference away again, so that the session below starts from a clean
    // state.
    h.repo.git({"update-ref", "-d", "refs/bisect/bad"});

    // Commit 63 is good and 64 is bad, so the tip is the one candidate and the verdict is there
    // right after the start, with no mark made.
    ASSERT_TRUE(start_bisect(s.raw(), h.tip(), h.ids[kCommits - 2]));
    // Two candidates left counted, one remains: the tip is the first bad one.
    auto one = read_bisect_status(s.raw());
    ASSERT_TRUE(one);
    EXPECT_EQ(one->commits_remaining, 1u);
    EXPECT_EQ(one->steps_remaining, 0u);
    ASSERT_TRUE(one->first_bad_commit.has_value());
    EXPECT_EQ(one->first_bad_commit->id, h.tip());

    const fs::path log = h.repo.path() / ".git" / "BISECT_LOG";
    // Covers CRLF line ends, an empty line, blanks around a line and a last line without a line
    // end. The lines come back trimmed, and the empty one is dropped.
    write_file(log, "# a comment\r\n\r\n  git bisect bad x  \r\ngit bisect good y");
    auto read = read_bisect_status(s.raw());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->log, (std::vector<std::string>{"# a comment", "git bisect bad x", "git bisect good y"}));
    // The bytes 0xff and 0xfe cannot occur in UTF-8. The status then gives an empty log instead of
    // failing, and the bad commit is still known because it does not depend on the log's text.
    write_file(log, "git bisect \xff\xfe\n");
    auto invalid = read_bisect_status(s.raw());
    ASSERT_TRUE(invalid);
    EXPECT_TRUE(invalid->log.empty());
    EXPECT_TRUE(invalid->bad_commit.has_value());
    ASSERT_TRUE(reset_bisect(s.raw()));
}
