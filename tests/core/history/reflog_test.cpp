/*
 * Runs refs::reflog and refs::reflog_action against real repositories that the git command builds.
 * Expected values come from git's own log output, from log lines written by hand, or from fixed
 * tables. Most tests read through read_log, which opens a libgit2 handle for that one call, then
 * compare the messages or the JSON form of the entries. The last test calls refs::reflog directly,
 * because there a refused name is an expected answer.
 */
#include "core/history/reflog.hpp"

#include <gtest/gtest.h>

#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

namespace {

// A failed read is recorded as a non-fatal test failure and gives an empty list, so a test that
// expects no entries still fails on an error. The handle is closed on return, so the entries must
// not depend on it.
std::vector<ReflogEntry> read_log(const TestRepo& repo, const std::optional<std::string>& reference,
                                  uint64_t limit = 100) {
    RepoPtr handle = open_git2(repo.path());
    auto entries = refs::reflog(handle.get(), reference, limit);
    EXPECT_TRUE(entries) << (entries ? "" : entries.error().display());
    return entries ? *entries : std::vector<ReflogEntry>{};
}

std::vector<std::string> messages(const std::vector<ReflogEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.message);
    return out;
}

// Splits at each newline: "a\nb" gives "a" and "b", while "a\n" gives "a" and an empty string.
// Empty text gives an empty list, to match a log without entries.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // The comparison includes the end of the text, so a final newline yields its empty last piece.
    // After the last piece, start is one past the size and the loop ends.
    while (start <= text.size() && !text.empty()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Git's null id, which a log line carries as the old id when the reference did not exist before.
const std::string kZero(40, '0');

}  // namespace

TEST(Reflog, ReferenceNameResolution) {
    TestRepo origin;
    origin.commit("one");
    TestRepo repo = TestRepo::clone_of(origin.str());
    repo.git({"checkout", "-q", "-b", "feature"});
    repo.commit("two");
    repo.git({"branch", "head"});  // a branch called "head" is not HEAD

    // The %gs format prints the message of each log entry, newest first, the order expected of
    // refs::reflog too.
    const std::vector<std::string> head_log = lines(repo.git({"log", "-g", "--format=%gs", "HEAD"}));
    const std::vector<std::string> feature_log = lines(repo.git({"log", "-g", "--format=%gs", "refs/heads/feature"}));
    // If both logs were equal, the table below could not tell a name resolved to HEAD from one
    // resolved to the branch.
    ASSERT_NE(head_log, feature_log);

    struct Case {
        std::optional<std::string> reference;
        std::vector<std::string> expected;
    };
    // A null, empty or blank name means HEAD. Other names are trimmed, and one without refs/ is
    // taken under refs/heads/, so " feature\n" reads refs/heads/feature. A missing reference gives
    // an empty list, not an error.
    const Case cases[] = {
        {std::nullopt, head_log},
        {"", head_log},
        {" \t ", head_log},
        {"HEAD", head_log},
        {" feature\n", feature_log},
        {"refs/heads/feature", feature_log},
        {"head", lines(repo.git({"log", "-g", "--format=%gs", "refs/heads/head"}))},
        {"refs/remotes/origin/main", lines(repo.git({"log", "-g", "--format=%gs", "refs/remotes/origin/main"}))},
        {"origin/main", {}},  // looked for under refs/heads/
        {"refs/heads/missing", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messages(read_log(repo, c.reference)), c.expected) << c.reference.value_or("<null>");
    }
}

TEST(Reflog, EntryFieldsAndLimit) {
    TestRepo repo;
    std::string first = repo.commit("first line\n\nbody");
    repo.git({"checkout", "-q", "-b", "side"});
    std::string second = repo.commit("second");

    auto all = read_log(repo, std::string("side"));
    ASSERT_EQ(all.size(), 2u);
    // Prints the newest entry's selector with its time in seconds, in the form side@{1700000000}.
    std::string time = repo.git({"log", "-g", "-1", "--date=unix", "--format=%gd", "side"});
    // The time is cut from between the braces: in side@{1700000000}, of 17 characters with the
    // brace at 5, it starts at 6 and runs 17 - 5 - 2 = 10 characters.
    EXPECT_EQ(to_json(all[0]), "{\"id\":\"" + second + "\",\"shortId\":\"" + second.substr(0, 7) + "\",\"oldId\":\"" +
                                   first + "\",\"oldShortId\":\"" + first.substr(0, 7) +
                                   "\",\"message\":\"commit: second\",\"action\":\"commit\",\"commitSummary\":"
                                   "\"second\",\"authorName\":\"Test Author\",\"time\":" +
                                   time.substr(time.find('{') + 1, time.size() - time.find('{') - 2) + "}");
    // The entry that created the branch has no old id.
    EXPECT_EQ(all[1].old_id, std::nullopt);
    EXPECT_EQ(all[1].old_short_id, std::nullopt);
    EXPECT_EQ(all[1].commit_summary, "first line");
    EXPECT_EQ(all[1].action, "branch");

    // A limit of zero means no entries, not an unlimited read.
    EXPECT_EQ(read_log(repo, std::string("side"), 0).size(), 0u);
    auto one = read_log(repo, std::string("side"), 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].id, second);
}

TEST(Reflog, EntriesWhoseObjectsAreGoneOrWhoseTextIsNotUtf8) {
    TestRepo repo;
    std::string first = repo.commit("one");
    std::string gone = "abcdef0123456789abcdef0123456789abcdef01";
    // A log written by hand: a movement to an object that no longer exists,
    // then one whose message is not UTF-8, then one without a message.
    write_file(repo.path() / ".git/logs/refs/heads/odd",
               kZero + " " + gone + " A <a@b> 1700000000 +0000\tcommit: vanished\n" + gone + " " + first +
                   " A <a@b> 1700000100 +0000\treset: \xff\xfe\n" + first + " " + first +
                   " A <a@b> 1700000200 +0000\n");

    // The newest entry comes first, so the last line of the file is log[0].
    auto log = read_log(repo, std::string("odd"));
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].message, "");
    EXPECT_EQ(log[0].action, "other");
    EXPECT_EQ(log[0].time, 1700000200);
    // A message that is not UTF-8 becomes empty as a whole; its readable "reset: " part is not
    // kept.
    EXPECT_EQ(log[1].message, "");
    // With no object to abbreviate, the short id has eight digits, against seven for the existing
    // commits in the test above.
    EXPECT_EQ(log[1].old_short_id, "abcdef01");
    EXPECT_EQ(log[1].commit_summary, "one");
    // The id and time come from the log line itself, so they survive the loss of the object. The
    // summary and author need the commit and become null.
    EXPECT_EQ(to_json(log[2]), "{\"id\":\"" + gone + "\",\"shortId\":\"abcdef01\",\"oldId\":null,\"oldShortId\":null,"
                               "\"message\":\"commit: vanished\",\"action\":\"commit\",\"commitSummary\":null,"
                               "\"authorName\":null,\"time\":1700000000}");
}

TEST(Reflog, ActionWord) {
    // Leading blanks and letter case are ignored, and a message that starts with none of the known
    // words gives "other".
    const std::pair<const char*, const char*> cases[] = {
        {"commit: x", "commit"},
        {"COMMIT (amend): x", "commit"},
        {"  \t commit (initial): x", "commit"},
        {"committed", "commit"},  // a prefix test, not a word test
        {"checkout: moving from a to b", "checkout"},
        {"reset: moving to HEAD~1", "reset"},
        {"rebase (finish): returning", "rebase"},
        {"merge feature: Fast-forward", "merge"},
        {"cherry-pick: x", "cherry-pick"},
        {"pull: Fast-forward", "pull"},
        {"branch: fast-forward to abc", "branch"},
        {"clone: from /x", "clone"},
        {"Stash: WIP", "stash"},
        {"fetch: fast-forward", "other"},
        {"", "other"},
    };
    for (const auto& [message, action] : cases) EXPECT_EQ(refs::reflog_action(message), action) << message;
}

// Reading a log never writes: not for a name without a log, not for a dotted
// or traversing name (refused), and not outside the repository.
TEST(Reflog, ReadingWritesNothingAndRefusesInvalidNames) {
    TestRepo origin;
    origin.commit("one");
    TestRepo repo = TestRepo::clone_of(origin.str());
    repo.commit("two");
    // The listing starts one level above the repository: from .git/logs, refs/../../../../outside
    // would land in this directory, so a stray file there would show up.
    const fs::path around = repo.path().parent_path();
    const std::string before = tree_listing(around);

    struct Case {
        std::string reference;
        std::string answer;  // "[]" or the error text
    };
    const Case cases[] = {
        {"feature/new", "[]"},
        {"origin/main", "[]"},
        {"head", "[]"},
        {"refs/heads/missing", "[]"},
        {"main/sub", "[]"},  // under an existing branch's own log
        {"refs/../../../../outside", "invalid reference name: refs/../../../../outside"},
        {"refs/heads/a..b", "invalid reference name: refs/heads/a..b"},
        {"feature.lock", "invalid reference name: refs/heads/feature.lock"},
    };
    RepoPtr handle = open_git2(repo.path());
    for (const Case& c : cases) {
        auto entries = refs::reflog(handle.get(), c.reference, 100);
        // Success and refusal are compared as one text. The refusal of feature.lock quotes
        // refs/heads/feature.lock, so the name is checked after it is completed.
        EXPECT_EQ(entries ? to_json(*entries) : entries.error().display(), c.answer) << c.reference;
    }
    EXPECT_EQ(tree_listing(around), before);
    // The names stay free for branches.
    repo.git({"branch", "feature"});
    repo.git({"branch", "head"});
}
