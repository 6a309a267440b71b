/*
 * Runs append_gitignore_pattern on real repositories and compares the .gitignore that results, or
 * the error text, with literal bytes. A test sets up a TestRepo, opens a Session on it and passes
 * the session's raw handle to the call, then reads the file back through the repository. The cases
 * run from plain appending to refused input, and on to how the file is replaced on disk and how
 * symbolic links are treated. Refusals are checked together with the file or folder that was there
 * before, because an error must leave it as it was.
 */
#include <gtest/gtest.h>

#include "core/session/session.hpp"
#include "core/workdir/ignore.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

// Throws when the repository cannot be opened, so the test fails with the error's text and the
// empty result is not dereferenced.
Session open(const TestRepo& r) {
    auto s = Session::open(r.str());
    if (!s) throw std::runtime_error(s.error().display());
    return std::move(*s);
}

// Flattens a status to one string, so a single EXPECT_EQ checks success or an exact error and
// prints the reason on a mismatch.
std::string error_of(const Status& st) { return st ? std::string("ok") : st.error().display(); }

}  // namespace

TEST(AddToGitignore, Contents) {
    struct Case {
        const char* name;
        std::optional<std::string> before;  // none: no file
        std::string pattern;
        std::optional<std::string> after;   // none: still no file
    } cases[] = {
        {"creates the file", std::nullopt, "*.log", "*.log\n"},
        {"appends after a line without a line feed", "a", "b", "a\nb\n"},
        {"empty file gets no blank line", "", "b", "b\n"},
        {"trims the pattern, keeps inner spaces", "a\n", "  my file.txt \t\n", "a\nmy file.txt\n"},
        {"present with a trailing blank", "*.log  \nx\n", "*.log", "*.log  \nx\n"},
        {"present on a CR LF line", "x\r\n*.log\r\n", " *.log", "x\r\n*.log\r\n"},
        {"present as a last line without a line feed", "x\n/build", "/build", "x\n/build"},
        {"letter case differs", "x\r\n*.LOG\r\n", "*.log", "x\r\n*.LOG\r\n*.log\n"},
        {"a comment line counts", "# note\n", "# note", "# note\n"},
        {"blank pattern writes nothing", std::nullopt, " \t\n", std::nullopt},
        {"blank pattern leaves the file", "a", "   ", "a"},
    };
    // The result is compared byte for byte. With "a" on disk and pattern "b", the missing line
    // feed goes in first, giving "a\nb\n"; with "x\r\n*.log\r\n" and " *.log", both sides match
    // once trimmed, so nothing is added.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRepo r;
        // No value means no file, while an empty string creates an empty file; the table has a
        // case for each.
        if (c.before) r.write(".gitignore", *c.before);
        Session s = open(r);
        EXPECT_EQ(error_of(append_gitignore_pattern(s.raw(), c.pattern)), "ok");
        fs::path file = r.path() / ".gitignore";
        // Must stop the test on a mismatch, since the read below needs the file.
        ASSERT_EQ(fs::exists(file), c.after.has_value());
        if (c.after) {
            EXPECT_EQ(r.read(".gitignore"), *c.after);
        }
    }
}

TEST(AddToGitignore, GitHonoursTheNewLine) {
    TestRepo r;
    r.commit("init", {{"a.txt", "a\n"}});
    r.write("debug.log", "x\n");
    Session s = open(r);
    ASSERT_TRUE(append_gitignore_pattern(s.raw(), "*.log"));
    // debug.log matches the new rule, so only .gitignore itself is untracked; an ineffective line
    // would list debug.log too.
    EXPECT_EQ(r.git({"status", "--porcelain=v1", "-uall"}), "?? .gitignore");
}

TEST(AddToGitignore, Failures) {
    TestRepo r;
    Session s = open(r);

    r.write(".gitignore", "ok\n\xff\xfe\n");
    // rfind with position 0 is a prefix test: it yields 0 only if the text starts with the prefix,
    // which leaves the detail after it open.
    EXPECT_EQ(error_of(append_gitignore_pattern(s.raw(), "x")).rfind("failed to read .gitignore: ", 0), 0u);
    EXPECT_EQ(r.read(".gitignore"), "ok\n\xff\xfe\n");

    r.remove(".gitignore");
    fs::create_directories(r.path() / ".gitignore");
    EXPECT_EQ(error_of(append_gitignore_pattern(s.raw(), "x")), "failed to write .gitignore: Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(r.path() / ".gitignore"));

    TestRepo bare = TestRepo::bare();
    Session b = open(bare);
    EXPECT_EQ(error_of(append_gitignore_pattern(b.raw(), "x")), "this repository has no working directory");
}

// One pattern is one line: a pattern that would write several lines, or a NUL
// byte, is refused and the file stays as it was.
TEST(AddToGitignore, RefusesLineBreaksAndNul) {
    TestRepo r;
    r.write(".gitignore", "a\n");
    Session s = open(r);
    // The explicit length 3 keeps the NUL inside the string; without it the literal would end at
    // "x", a valid pattern.
    for (const std::string& pattern : {std::string("*.log\n!keep.log"), std::string("a\rb"),
                                       std::string("x\0y", 3), std::string(" one\r\ntwo ")}) {
        EXPECT_EQ(error_of(append_gitignore_pattern(s.raw(), pattern)),
                  "an ignore pattern is one line: it cannot hold a line break or a NUL character")
            << pattern;
    }
    EXPECT_EQ(r.read(".gitignore"), "a\n");
    // Line breaks at the ends are white space, trimmed as before.
    EXPECT_EQ(error_of(append_gitignore_pattern(s.raw(), "\r\nb\n")), "ok");
    EXPECT_EQ(r.read(".gitignore"), "a\nb\n");
}

TEST(AddToGitignore, ReplacesWholeAndKeepsPermissions) {
    TestRepo r;
    r.write(".gitignore", "a\n");
    // Owner-only access differs from the usual mode of a new file, so a replacement that dropped
    // the old permissions would show.
    fs::permissions(r.path() / ".gitignore", fs::perms::owner_read | fs::perms::owner_write);
    Session s = open(r);
    ASSERT_TRUE(append_gitignore_pattern(s.raw(), "b"));
    EXPECT_EQ(r.read(".gitignore"), "a\nb\n");
    EXPECT_EQ(fs::status(r.path() / ".gitignore").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // No temporary file is left beside it.
    int entries = 0;
    // Each comparison adds 0 or 1, so the sum counts the entries other than .git.
    for (const auto& e : fs::directory_iterator(r.path())) entries += e.path().filename() != ".git";
    EXPECT_EQ(entries, 1);
}

TEST(AddToGitignore, ThroughALink) {
    TestRepo r;
    r.write("rules/ignore", "a\n");
    fs::create_symlink("rules/ignore", r.path() / ".gitignore");
    Session s = open(r);
    ASSERT_TRUE(append_gitignore_pattern(s.raw(), "b"));
    // Renaming a new file over the link's own path would leave a regular file here and
    // rules/ignore unchanged.
    EXPECT_TRUE(fs::is_symlink(r.path() / ".gitignore"));
    EXPECT_EQ(r.read("rules/ignore"), "a\nb\n");

    // A link that leads out of the working tree is never written through.
    fs::path outside = make_temp_dir("outside");
    write_file(outside / "profile", "keep\n");
    // Removes the link itself, not its target, which frees the name for the next link.
    fs::remove(r.path() / ".gitignore");
    fs::create_symlink(outside / "profile", r.path() / ".gitignore");
    EXPECT_EQ(error_of(append_gitignore_pattern(s.raw(), "c")).rfind("failed to write .gitignore: ", 0), 0u);
    EXPECT_EQ(read_file(outside / "profile"), "keep\n");
    EXPECT_TRUE(fs::is_symlink(r.path() / ".gitignore"));
}
