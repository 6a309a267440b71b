#include "core/history/blame.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/base/git2.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using tw::test::TestRepo;

namespace {

std::vector<std::string> contents_of(const std::vector<BlameLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.content);
    return out;
}

}  // namespace

TEST(Blame, EachLineNamesTheCommitThatLastChangedItAsHeadHoldsIt) {
    TestRepo repo;
    std::string first = repo.commit("first version\n\nbody", {{"f.txt", "one\ntwo\nthree\n"}});
    repo.write("f.txt", "one\nTWO\nthree\n");
    repo.git({"commit", "-q", "-am", "second"});
    // git itself would re-encode a name that is not UTF-8, so the commit is
    // rewritten with the raw bytes.
    std::string raw = repo.git({"cat-file", "commit", "HEAD"}) + "\n";
    raw.replace(raw.find("author Test Author"), 18, "author Bad \xff Name");
    std::string second = repo.git({"hash-object", "-t", "commit", "-w", "--stdin"}, raw);
    repo.git({"update-ref", "HEAD", second});
    // Uncommitted edits play no part.
    repo.write("f.txt", "zero\none\n");
    auto git2 = tw::test::open_git2(repo.path());

    auto r = blame_lines(git2.get(), "f.txt");
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_EQ(r->size(), 3u);
    const std::string expected_ids[] = {first, second, first};
    for (uint32_t i = 0; i < 3; ++i) {
        const BlameLine& l = (*r)[i];
        EXPECT_EQ(l.line, i + 1);
        EXPECT_EQ(l.id, expected_ids[i]);
        EXPECT_EQ(l.short_id, expected_ids[i].substr(0, 8));
        EXPECT_EQ(l.time, std::stoll(repo.git({"log", "-1", "--format=%at", l.id})));
    }
    EXPECT_EQ(contents_of(*r), (std::vector<std::string>{"one", "TWO", "three"}));
    EXPECT_EQ((*r)[0].summary, "first version");
    EXPECT_EQ((*r)[0].author_name, "Test Author");
    EXPECT_EQ((*r)[1].summary, "second");
    EXPECT_EQ((*r)[1].author_name, "");  // not valid UTF-8

    EXPECT_EQ(to_json((*r)[0]), "{\"line\":1,\"id\":\"" + first + "\",\"shortId\":\"" + first.substr(0, 8) +
                                    "\",\"authorName\":\"Test Author\",\"time\":" + std::to_string((*r)[0].time) +
                                    ",\"summary\":\"first version\",\"content\":\"one\"}");
}

TEST(Blame, SplitsLinesAtLineFeeds) {
    struct {
        std::string name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty", "", {}},
        {"no-final-newline", "a\nb", {"a", "b"}},
        {"final-newline", "a\nb\n", {"a", "b"}},
        {"blank-lines", "\na\n\n", {"", "a", ""}},
        {"crlf", "a\r\nb\r\n", {"a", "b"}},
        {"lone-cr", "a\rb\n", {"a\rb"}},
        {"invalid-utf8", "x\xffy\n", {"x\xEF\xBF\xBDy"}},
    };
    TestRepo repo;
    // Stored byte for byte, whatever the user's line-ending settings.
    repo.write(".gitattributes", "* -text\n");
    for (const auto& c : cases) repo.write(c.name, c.bytes);
    repo.commit("files");
    auto git2 = tw::test::open_git2(repo.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = blame_lines(git2.get(), c.name);
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_EQ(contents_of(*r), c.lines);
        for (size_t i = 0; i < r->size(); ++i) EXPECT_EQ((*r)[i].line, i + 1);
    }
}

// One very long line crosses as its first part with a mark, as in diffs.
TEST(Blame, VeryLongLineIsCutWithAMark) {
    TestRepo repo;
    const std::string head(kMaxShownLineBytes, 'a');
    repo.commit("long", {{"min.js", head + std::string(200000, 'b') + "\nshort\n"}});
    auto git2 = tw::test::open_git2(repo.path());
    auto r = blame_lines(git2.get(), "min.js");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(contents_of(*r),
              (std::vector<std::string>{head + " \u2026 [line cut: 200000 more bytes not shown]", "short"}));
}

TEST(Blame, RefusalsAndFailures) {
    TestRepo repo;
    repo.commit("files", {{"bin", std::string("a\0b", 3)}, {"dir/x", "x\n"}});
    repo.write("untracked", "u\n");
    repo.write("added", "a\n");
    repo.git({"add", "added"});
    auto git2 = tw::test::open_git2(repo.path());

    struct {
        std::string file;
        std::string text;  // the whole display text, or "" for libgit2's not-found error
    } cases[] = {
        {"bin", "cannot blame binary file bin"},
        {"untracked", ""},
        {"added", ""},
        {"dir\\x", ""},  // a backslash is part of the name
        {"", "repo path should not be empty"},
        {"/etc/passwd", "repo path `/etc/passwd` should be relative"},
        {"./dir/x", "repo path `./dir/x` should not start with `.`"},
        {"../x", "repo path `../x` should not start with `..`"},
        {"dir/../../x", "repo path `dir/../../x` should not contain `..`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto r = blame_lines(git2.get(), c.file);
        ASSERT_FALSE(r);
        if (c.text.empty()) {
            EXPECT_EQ(r.error().kind(), CoreError::Kind::Git);
            EXPECT_NE(r.error().display().find("does not exist"), std::string::npos) << r.error().display();
        } else {
            EXPECT_EQ(r.error().display(), c.text);
        }
    }

    TestRepo empty;
    auto unborn = blame_lines(tw::test::open_git2(empty.path()).get(), "a");
    ASSERT_FALSE(unborn);
    EXPECT_EQ(unborn.error().kind(), CoreError::Kind::Git);
}

// The commit of each line is the one `git blame --porcelain` names: through a
// rename with an edit, lines moved to the end of the file, and a commit on a
// merged side branch.
TEST(Blame, AttributionIsGitsThroughRenamesAndMovedLines) {
    TestRepo repo;
    std::string lines;
    for (int i = 1; i <= 12; ++i) lines += "line " + std::to_string(i) + " of the original file\n";
    repo.commit("original", {{"old/name.txt", lines}});
    repo.commit("edit two lines", {{"old/name.txt", [&] {
                                        std::string t = lines;
                                        t.replace(t.find("line 3 "), 6, "LINE 3");
                                        t.replace(t.find("line 9 "), 6, "LINE 9");
                                        return t;
                                    }()}});
    repo.git({"mv", "old/name.txt", "new.txt"});
    std::string text = repo.read("new.txt");
    text.replace(text.find("line 5 "), 6, "LINE 5");
    repo.write("new.txt", text);
    repo.commit("rename with an edit");
    // The first four lines move to the end.
    size_t cut = 0;
    for (int i = 0; i < 4; ++i) cut = text.find('\n', cut) + 1;
    repo.write("new.txt", text.substr(cut) + text.substr(0, cut));
    repo.commit("move the first lines to the end");
    repo.branch("side");
    repo.checkout("side");
    std::string side = repo.read("new.txt");
    side.replace(side.find("line 7 "), 6, "side 7");
    repo.commit("side edit", {{"new.txt", side}});
    repo.checkout("main");
    repo.commit("unrelated", {{"other.txt", "x\n"}});
    repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});

    std::vector<std::string> expected;
    std::string porcelain = repo.git({"blame", "--porcelain", "HEAD", "--", "new.txt"});
    size_t at = 0;
    while (at < porcelain.size()) {
        size_t end = porcelain.find('\n', at);
        if (end == std::string::npos) end = porcelain.size();
        std::string line = porcelain.substr(at, end - at);
        at = end + 1;
        // Each line's entry starts with its commit's 40 digits and a space.
        if (line.size() > 41 && line[40] == ' ' && line.find_first_not_of("0123456789abcdef") == 40) {
            expected.push_back(line.substr(0, 40));
        }
    }
    ASSERT_EQ(expected.size(), 12u);

    auto git2 = tw::test::open_git2(repo.path());
    auto r = blame_lines(git2.get(), "new.txt");
    ASSERT_TRUE(r) << r.error().display();
    std::vector<std::string> ids;
    for (const auto& l : *r) ids.push_back(l.id);
    EXPECT_EQ(ids, expected);
    // The fixture really spreads the lines over five commits, some from
    // before the rename; moved lines belong to the commit that moved them.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 5u);
    EXPECT_EQ((*r)[0].summary, "rename with an edit");
    EXPECT_EQ((*r)[1].summary, "original");
    EXPECT_EQ((*r)[1].content, "line 6 of the original file");
    EXPECT_EQ((*r)[2].summary, "side edit");
    EXPECT_EQ((*r)[11].summary, "move the first lines to the end");

    // The same through a handle of its own, as the command runs it.
    auto own = blame_lines_at(repo.str(), "new.txt");
    ASSERT_TRUE(own) << own.error().display();
    ASSERT_EQ(own->size(), r->size());
    for (size_t i = 0; i < r->size(); ++i) EXPECT_EQ((*own)[i].id, (*r)[i].id);
}
