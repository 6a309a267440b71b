/*
 * Builds small repositories with git itself, then asks `blame_lines` about one path through a
 * libgit2 handle. The tests cover which commit each line is credited to, how a file's bytes are
 * cut into lines, and how paths that cannot be blamed are refused. Blame reads the file as HEAD
 * holds it, so several tests leave the working tree or the index different from HEAD and expect no
 * effect.
 */
#include "core/blame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/git2.hpp"
#include "core/json.hpp"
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
    // The message has a body so that the check on the summary can show that just its first line is
    // taken.
    std::string first = repo.commit("first version\n\nbody", {{"f.txt", "one\ntwo\nthree\n"}});
    repo.write("f.txt", "one\nTWO\nthree\n");
    repo.git({"commit", "-q", "-am", "second"});
    // git itself would re-encode a name that is not UTF-8, so the commit is
    // rewritten with the raw bytes.
    std::string raw = repo.git({"cat-file", "commit", "HEAD"}) + "\n";
    // 18 is the length of `author Test Author`. The committer line is left alone, so blame has to
    // take the name from the author line.
    raw.replace(raw.find("author Test Author"), 18, "author Bad \xff Name");
    std::string second = repo.git({"hash-object", "-t", "commit", "-w", "--stdin"}, raw);
    // Puts the rewritten commit in place of the one git made. Its parent is still `first`, so the
    // history keeps two commits.
    repo.git({"update-ref", "HEAD", second});
    // Uncommitted edits play no part.
    repo.write("f.txt", "zero\none\n");
    auto git2 = tw::test::open_git2(repo.path());

    auto r = blame_lines(git2.get(), "f.txt");
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_EQ(r->size(), 3u);
    // The second commit touched just the middle line, so the lines around it stay with the first.
    // Had the working file been read, its new top line would have shifted them.
    const std::string expected_ids[] = {first, second, first};
    for (uint32_t i = 0; i < 3; ++i) {
        const BlameLine& l = (*r)[i];
        EXPECT_EQ(l.line, i + 1);
        EXPECT_EQ(l.id, expected_ids[i]);
        EXPECT_EQ(l.short_id, expected_ids[i].substr(0, 8));
        // `%at` is the author's time, not the committer's, in seconds.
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

// A carriage return goes when a line feed follows it and stays inside a line otherwise. An empty
// file is a success with no lines, and a byte that is not UTF-8 becomes U+FFFD instead of failing
// the call.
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
    // All files go into one commit, so the handle opened afterwards serves every case.
    for (const auto& c : cases) repo.write(c.name, c.bytes);
    repo.commit("files");
    auto git2 = tw::test::open_git2(repo.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = blame_lines(git2.get(), c.name);
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_EQ(contents_of(*r), c.lines);
        // Line numbers start at 1 and have no gaps, blank lines included.
        for (size_t i = 0; i < r->size(); ++i) EXPECT_EQ((*r)[i].line, i + 1);
    }
}

// Two kinds of failure are told apart: a path or file that is refused has a fixed text, while a
// path HEAD does not hold gives a libgit2 error.
TEST(Blame, RefusalsAndFailures) {
    TestRepo repo;
    // The zero byte makes `bin` a binary file; the length of 3 keeps it and the `b` after it in
    // the string.
    repo.commit("files", {{"bin", std::string("a\0b", 3)}, {"dir/x", "x\n"}});
    repo.write("untracked", "u\n");
    repo.write("added", "a\n");
    // Staged but not committed, so `added` is in the index and still unknown to HEAD.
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
        // libgit2 words this message, so just its kind and a telling part of it are checked.
        if (c.text.empty()) {
            EXPECT_EQ(r.error().kind(), CoreError::Kind::Git);
            EXPECT_NE(r.error().display().find("does not exist"), std::string::npos) << r.error().display();
        } else {
            EXPECT_EQ(r.error().display(), c.text);
        }
    }

    // A repository without commits has a HEAD that points at nothing, which has to come back as an
    // error. The handle is a temporary that lives until the call has returned.
    TestRepo empty;
    auto unborn = blame_lines(tw::test::open_git2(empty.path()).get(), "a");
    ASSERT_FALSE(unborn);
    EXPECT_EQ(unborn.error().kind(), CoreError::Kind::Git);
}
