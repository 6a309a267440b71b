/*
 * Checks that the text printed by git range-diff is turned into one entry per commit pair, with
 * the lines below a pair kept as that pair's diff. Some tests parse fixed text; others build two
 * versions of a small commit series, run the command through a session and hold the entries
 * against what git itself prints. Much of the effort goes into the one hard question of the
 * format: which lines start a new pair, and which only look like it because the compared content
 * holds similar text.
 */
#include "core/history/range_diff.hpp"

#include <gtest/gtest.h>

#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

namespace {

// Flattens an entry into one line, so a failed comparison shows all the fields at once. Missing
// values are written as "null", which keeps them apart from a zero or an empty text, and the
// brackets make an empty summary visible. The diff lines are left out and have to be checked on
// their own.
std::string entry_line(const RangeDiffEntry& e) {
    auto text = [](const std::optional<std::string>& s) { return s ? *s : std::string("null"); };
    auto num = [](const std::optional<uint64_t>& n) { return n ? std::to_string(*n) : std::string("null"); };
    return e.status + " " + num(e.old_num) + " " + text(e.old_id) + " " + text(e.old_short_id) + " " +
           num(e.new_num) + " " + text(e.new_id) + " " + text(e.new_short_id) + " [" + e.summary + "]";
}

}  // namespace

TEST(RangeDiff, ParsesPairLinesAndTheirDiffs) {
    // Each line covers a case: text before the first pair, an equal pair, a changed pair with a
    // diff and a blank line, ids longer than usual with no subject, a commit on one side only, and
    // a line ending in CR LF.
    const std::string output =
        "preamble line dropped\n"
        "1:  a1b2c3d = 1:  a1b2c3d Keep this\n"
        "2:  a1b2c3e ! 2:  e4f5a6b Fix parser crash\n"
        "    @@ Metadata\n"
        "    -    old subject\n"
        "    ++    new line\n"
        "\n"
        "12:: 0123456789abcdef ! 3: fedcba9876543210\n"
        "-:  ------- > 4:  0f1e2d3 Add tests\n"
        "    x = 1 ; y\n"
        "3:  1234567 < -:  ------- Dropped one\r\n";
    auto entries = parse_range_diff(output);
    std::vector<std::string> got;
    for (auto& e : entries) got.push_back(entry_line(e));
    // The operator gives the status: "=" equal, "!" modified, ">" added, "<" deleted. A side
    // written as dashes has neither number nor ids. Short ids are cut to 8 digits, so
    // "0123456789abcdef" gives "01234567", while a 7-digit id stays as it is.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "equal 1 a1b2c3d a1b2c3d 1 a1b2c3d a1b2c3d [Keep this]",
                       "modified 2 a1b2c3e a1b2c3e 2 e4f5a6b e4f5a6b [Fix parser crash]",
                       "modified 12 0123456789abcdef 01234567 3 fedcba9876543210 fedcba98 []",
                       "added null null null 4 0f1e2d3 0f1e2d3 [Add tests]",
                       "deleted 3 1234567 1234567 null null null [Dropped one]",
                   }));
    // The blank line belongs to the pair above it: it is kept as an empty entry, and the indent of
    // the other lines is kept too.
    EXPECT_EQ(entries[1].diff_lines,
              (std::vector<std::string>{"    @@ Metadata", "    -    old subject", "    ++    new line", ""}));
    EXPECT_TRUE(entries[0].diff_lines.empty());
    // An indented line of five words with a lone "=" is a line of the inner
    // diff, not a pair: a pair line starts with its position.
    EXPECT_EQ(entries[3].diff_lines, (std::vector<std::string>{"    x = 1 ; y"}));
    EXPECT_TRUE(parse_range_diff("").empty());
    EXPECT_EQ(to_json(entries[3]),
              R"({"status":"added","oldNum":null,"oldId":null,"oldShortId":null,"newNum":4,"newId":"0f1e2d3",)"
              R"("newShortId":"0f1e2d3","summary":"Add tests","diffLines":["    x = 1 ; y"]})");
}

TEST(RangeDiff, MatchesGitOnARebasedBranch) {
    TestRepo repo;
    repo.commit("base", {{"base.txt", "base\n"}});
    repo.git({"checkout", "-q", "-b", "topic"});
    repo.commit("one", {{"one.txt", "one\n"}});
    repo.commit("two", {{"two.txt", "two\n"}});
    const std::string lines = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
    repo.commit("three", {{"three.txt", lines}});
    // Keeps the first version of the series reachable under a name while "topic" is rebuilt, so
    // that both can be given as ranges.
    repo.git({"branch", "before"});
    // Rework the series: reword "two", change what "three" writes.
    repo.git({"reset", "-q", "--hard", "HEAD~2"});
    // After the reset "topic" ends at "one". "before~1" is the old "two", which is brought back
    // and then given a new message only, so its content stays the same.
    repo.git({"cherry-pick", "before~1"});
    repo.git({"commit", "-q", "--amend", "-m", "two, reworded"});
    // Only the fifth of ten lines differs. Git pairs commits by how alike their patches are; with
    // too little in common it would show one deleted and one added commit instead of a modified
    // pair.
    repo.commit("three", {{"three.txt", "1\n2\n3\n4\nfive, changed\n6\n7\n8\n9\n10\n"}});
    Session s = open_ok(repo.path());

    auto diff = run_range_diff(s.raw(), "main..before", "main..topic");
    ASSERT_TRUE(diff) << diff.error().display();
    EXPECT_EQ(diff->range1, "main..before");
    EXPECT_EQ(diff->range2, "main..topic");
    const std::string git_out = repo.git({"range-diff", "--no-color", "main..before", "main..topic"});
    std::vector<std::string> statuses, from_git;
    for (auto& e : diff->entries) statuses.push_back(e.status + " " + e.summary);
    // "one" is the very same commit on both sides, hence equal. A new message is enough to make
    // "two" modified, although its patch did not change.
    EXPECT_EQ(statuses, (std::vector<std::string>{"equal one", "modified two", "modified three"}));
    // The same pair lines as git prints them, in the same order.
    for (auto& e : parse_range_diff(git_out + "\n")) from_git.push_back(e.status + " " + e.summary);
    EXPECT_EQ(statuses, from_git);
    // The ids are those git abbreviates by default, and the old one comes from the first range,
    // the new one from the second.
    EXPECT_EQ(diff->entries[1].old_id, repo.git({"rev-parse", "--short", "before~1"}));
    EXPECT_EQ(diff->entries[1].new_id, repo.git({"rev-parse", "--short", "topic~1"}));
    // The changes must show up in the diff of their own pair: the new line under "three", the new
    // subject under "two".
    bool shows_change = false;
    for (auto& line : diff->entries[2].diff_lines) shows_change |= contains(line, "five, changed");
    EXPECT_TRUE(shows_change);
    bool shows_reword = false;
    for (auto& line : diff->entries[1].diff_lines) shows_reword |= contains(line, "two, reworded");
    EXPECT_TRUE(shows_reword);
}

// Code is full of lines such as "int v = 5 + 1;": in a pair's inner diff they
// are lines of that pair, never pairs of their own.
TEST(RangeDiff, CodeWithLoneOperatorsStaysInsideItsPair) {
    TestRepo repo;
    repo.commit("base", {{"base.txt", "base\n"}});
    repo.git({"checkout", "-q", "-b", "before"});
    std::string code;
    // Thirty lines of the form "int v5 = 5 + 1;", each with a lone "=" between spaces like the
    // operator of a pair line. So many unchanged lines also keep the two versions alike enough for
    // git to pair them.
    for (int i = 1; i <= 30; ++i) code += "int v" + std::to_string(i) + " = " + std::to_string(i) + " + 1;\n";
    repo.commit("series", {{"big.c", code}});
    // Starts again from "main", so each range holds exactly one commit, and both have the same
    // subject.
    repo.git({"checkout", "-q", "-b", "after", "main"});
    std::string changed = code;
    // The text searched for is 15 characters long, and "int v5" with its space cannot match inside
    // "int v15". One line changes and the rest stay as context.
    changed.replace(changed.find("int v5 = 5 + 1;"), 15, "int v5 = 5 + 2;");
    repo.commit("series", {{"big.c", changed}});
    Session s = open_ok(repo.path());

    auto diff = run_range_diff(s.raw(), "main..before", "main..after");
    ASSERT_TRUE(diff) << diff.error().display();
    ASSERT_EQ(diff->entries.size(), 1u);
    EXPECT_EQ(diff->entries[0].status, "modified");
    EXPECT_EQ(diff->entries[0].summary, "series");
    bool old_line = false, new_line = false;
    for (const std::string& line : diff->entries[0].diff_lines) {
        // Two signs stand before the code. The first tells which version of the patch the line
        // comes from, "-" for the old and "+" for the new; the second is the patch's own "+",
        // since both patches add the file.
        old_line |= contains(line, "-+int v5 = 5 + 1;");
        new_line |= contains(line, "++int v5 = 5 + 2;");
    }
    EXPECT_TRUE(old_line && new_line);
}

// A test script that checks range-diff's own output holds lines such as
// "1:  $(test_oid t1) = 1:  ...": in the inner diff of a change to it they are
// context, indented like every inner line, and stay inside their pair.
TEST(RangeDiff, InnerLinesThatReadAsPairsStayInsideTheirPair) {
    TestRepo repo;
    // The file is cut into three pieces so that both branches can insert a third line at the same
    // spot. The two pair-like lines before it stay unchanged and turn up as context in the inner
    // diff.
    const std::string head = "test_expect_success 'simple' '\n\tcat >expect <<-EOF &&\n";
    const std::string pairs =
        "\t1:  $(test_oid t1) = 1:  $(test_oid u1) s/5/A/\n"
        "\t2:  $(test_oid t2) = 2:  $(test_oid u2) s/4/A/\n";
    const std::string tail = "\tEOF\n\ttest_cmp expect actual\n'\n";
    repo.commit("base", {{"t3206.sh", head + pairs + tail}});
    repo.git({"checkout", "-q", "-b", "before"});
    // The two versions of the commit differ in a single letter, A against B, and the line that
    // differs also reads like a pair.
    repo.commit("one more pair", {{"t3206.sh", head + pairs + "\t3:  $(test_oid t3) = 3:  $(test_oid u3) s/3/A/\n" + tail}});
    repo.git({"checkout", "-q", "-b", "after", "main"});
    repo.commit("one more pair", {{"t3206.sh", head + pairs + "\t3:  $(test_oid t3) = 3:  $(test_oid u3) s/3/B/\n" + tail}});
    Session s = open_ok(repo.path());

    auto diff = run_range_diff(s.raw(), "main..before", "main..after");
    ASSERT_TRUE(diff) << diff.error().display();
    ASSERT_EQ(diff->entries.size(), 1u);
    EXPECT_EQ(entry_line(diff->entries[0]).substr(0, 9), "modified ");
    EXPECT_EQ(diff->entries[0].summary, "one more pair");
    // Every line git printed under its one pair line belongs to that pair.
    const std::string git_out = repo.git({"range-diff", "--no-color", "main..before", "main..after"});
    std::vector<std::string> below;
    // The lines are views into git_out, so they are copied into strings of their own before being
    // compared.
    for (std::string_view line : split_lines(git_out)) below.emplace_back(line);
    below.erase(below.begin());
    EXPECT_EQ(diff->entries[0].diff_lines, below);
    // Guards the test itself: if git did not print the pair-like context, the comparison above
    // would prove nothing about it.
    bool shows_context = false;
    for (const std::string& line : below) shows_context |= contains(line, "1:  $(test_oid t1) = 1:");
    EXPECT_TRUE(shows_context) << git_out;
    // With ten commits or more git right-aligns the positions: " 9:" is a pair.
    auto aligned = parse_range_diff(" 9:  a1b2c3d = 10:  e4f5a6b nine\n    @@ Metadata\n");
    ASSERT_EQ(aligned.size(), 1u);
    EXPECT_EQ(entry_line(aligned[0]), "equal 9 a1b2c3d a1b2c3d 10 e4f5a6b e4f5a6b [nine]");
}

TEST(RangeDiff, RefusesOptionsAndReportsGitsError) {
    TestRepo repo;
    repo.commit("only", {{"a.txt", "a\n"}});
    Session s = open_ok(repo.path());
    // A range goes to git as an argument, and one with a leading dash would be read as an option;
    // this one would make git write a file. The repository has one commit, so HEAD~1 does not
    // exist, yet the answer is about the dash: that check comes before the ranges are resolved.
    EXPECT_EQ(error_of(run_range_diff(s.raw(), "--output=/tmp/x", "HEAD~1..HEAD")),
              "the first range must not start with \"-\"");
    EXPECT_EQ(error_of(run_range_diff(s.raw(), "HEAD~1..HEAD", "-s")), "the second range must not start with \"-\"");
    // One reflog entry: HEAD@{1} names nothing, and git says so.
    auto failed = run_range_diff(s.raw(), "HEAD@{1}..HEAD", "HEAD");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().display().starts_with("git range-diff failed: ")) << failed.error().display();
    // The message must be longer than its fixed prefix, so the reason given by git is passed on to
    // the caller.
    EXPECT_TRUE(failed.error().display().size() > std::string("git range-diff failed: ").size());
}
