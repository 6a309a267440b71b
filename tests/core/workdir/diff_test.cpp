/*
 * Checks single-file diffs and changed-file lists against real git repositories. The single-file
 * checks flatten each FileDiff into text rows and compare them with rows parsed from git's own
 * unified diff, so headers, line numbers and contents all count. DiffFixture builds one repository
 * for its whole suite: commits first, then staged, unstaged, untracked and ignored changes on top.
 * Its tests share that state and only read it. Tests that need another history build a TestRepo of
 * their own. The list checks use written expectations or compare commit_changed_files with
 * compare_changed_files on the same two commits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "core/workdir/diff.hpp"
#include "core/session/session.hpp"
#include "core/references/stash.hpp"
#include "core/base/text.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using tw::test::TestRepo;

namespace {

RepoPtr open_repo(const TestRepo& r) { return tw::test::open_git2(r.path()); }

// For ids that are known to parse. A failed EXPECT_TRUE is only recorded, and the next line still
// dereferences the result, so input that may be refused has to go through parse_object_id
// directly.
git_oid oid_of(const std::string& hex) {
    auto id = parse_object_id(hex);
    EXPECT_TRUE(id);
    return *id;
}

// Builds a three-line pointer text. Only the first character of oid_digit is used, repeated 64
// times, so pointer("a", 100) has an id of 64 "a" characters and the size 100. Two pointers with
// different digits and sizes differ in two lines, as the version line stays the same.
std::string pointer(const std::string& oid_digit, uint64_t size) {
    return "version https://git-lfs.github.com/spec/v1\noid sha256:" + std::string(64, oid_digit[0]) +
           "\nsize " + std::to_string(size) + "\n";
}

// Both ends are included: numbered("line", 1, 20) gives twenty lines, each ending in a newline. A
// range with from above to gives an empty text.
std::string numbered(const std::string& prefix, int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += prefix + std::to_string(i) + "\n";
    return s;
}

// A hunk as text: the header, then one "<kind> <old> <new> <content>" row per line.
using HunkRows = std::vector<std::string>;

// A side without a number prints "-", so an added second line "x" reads "+ - 2 x" and cannot be
// taken for a context line.
std::string row(char kind, std::optional<uint32_t> old_no, std::optional<uint32_t> new_no, const std::string& text) {
    auto n = [](std::optional<uint32_t> v) { return v ? std::to_string(*v) : std::string("-"); };
    return std::string(1, kind) + " " + n(old_no) + " " + n(new_no) + " " + text;
}

// Keeps the header as it stands and puts it first, so a wrong range or a wrong split into hunks
// shows up as well as a wrong line. Kinds other than addition and deletion become a blank, as in a
// unified diff.
std::vector<HunkRows> rows_of(const FileDiff& d) {
    std::vector<HunkRows> out;
    for (const auto& h : d.hunks) {
        HunkRows& rows = out.emplace_back();
        rows.push_back(h.header);
        for (const auto& l : h.lines) {
            char k = l.kind == DiffLineKind::Addition ? '+' : l.kind == DiffLineKind::Deletion ? '-' : ' ';
            rows.push_back(row(k, l.old_lineno, l.new_lineno, l.content));
        }
    }
    return out;
}

// The hunks of git's own unified diff, with line numbers counted from the
// range lines, in the same rows.
std::vector<HunkRows> rows_of_git(const std::string& text) {
    std::vector<HunkRows> out;
    std::istringstream in(text);
    std::string line;
    // Stays false through the lines above the first hunk. Without it "--- a/mod.txt" and "+++
    // b/mod.txt" would be read as a deleted and an added line.
    bool in_hunk = false;
    uint32_t old_no = 0, new_no = 0;
    while (std::getline(in, line)) {
        if (line.starts_with("@@")) {
            while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
            out.emplace_back().push_back(line);
            unsigned a = 0, c = 0;
            // Only the first line number of each range is needed, the rows below count on from it.
            // For "@@ -12,7 +12,7 @@" both counters start at 12.
            std::sscanf(line.c_str(), "@@ -%u", &a);
            // The old range holds only digits and a comma, so the first plus sign in the header is
            // the start of the new range.
            std::sscanf(line.c_str() + line.find('+'), "+%u", &c);
            old_no = a;
            new_no = c;
            in_hunk = true;
            continue;
        }
        // Within a hunk each line begins with a blank, "+", "-" or a backslash, so a line
        // beginning with "diff " can only be the header of another file.
        if (line.starts_with("diff ")) in_hunk = false;
        // A backslash line is git's note that the text has no final newline. It is not a line of
        // either side, and counting it would shift the numbers after it.
        if (!in_hunk || line.empty() || line[0] == '\\') continue;
        std::string content = line.substr(1);
        while (!content.empty() && content.back() == '\r') content.pop_back();
        if (line[0] == '+') {
            out.back().push_back(row('+', std::nullopt, new_no++, content));
        } else if (line[0] == '-') {
            // A deletion moves only the old counter, an addition only the new one, and a context
            // line both. The increment comes after the value is used, so the first line of a hunk
            // gets the number from its header.
            out.back().push_back(row('-', old_no++, std::nullopt, content));
        } else {
            out.back().push_back(row(' ', old_no++, new_no++, content));
        }
    }
    return out;
}

std::string git_diff_text(const TestRepo& r, std::vector<std::string> args) {
    std::vector<std::string> argv = {"git", "-c", "core.quotePath=false", "-C", r.str()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    int code = test::sh_status(r.path(), argv, &out);
    // Status 1 is accepted because "git diff --no-index" exits with 1 when the two files differ.
    // Higher values are real errors.
    EXPECT_LE(code, 1) << "git diff failed";
    return out;
}

// Gives a missing pointer a text of its own, so the tables can state both sides as plain strings
// and a mismatch prints readably.
std::string lfs_text(const std::optional<LfsPointer>& p) {
    return p ? p->oid + " " + std::to_string(p->size) : std::string("none");
}

// A success turns into "<ok>", so a case that should have been refused fails the text comparison
// instead of reading an error that is not there.
std::string error_text(const auto& result) { return result ? std::string("<ok>") : result.error().display(); }

// One repository holding every kind of change the diff readers must show.
class DiffFixture : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The order of steps matters: each id is read
    // right after its commit, and the staged and unstaged edits come last so that no commit picks
    // them up.
    static void SetUpTestSuite() {
        repo_ = new TestRepo();
        TestRepo& r = *repo_;
        r.write("mod.txt", numbered("line", 1, 20));
        r.write("del.txt", "gone\n");
        r.write("ren_old.txt", numbered("r", 1, 10));
        // The length is given because the text starts with a NUL byte, where a plain C string
        // would end at once. The 11 bytes are three control bytes, a blank, "binary" and the
        // newline. The NUL is what makes git treat the file as binary.
        r.write("bin.dat", std::string("\0\x01\x02 binary\n", 11));
        // No final newline on purpose, here and in the second version, so git's diff carries its
        // "no newline" notes.
        r.write("noeol.txt", "a\nb");
        r.write("crlf.txt", "one\r\ntwo\r\nthree\r\n");
        r.write("lfs.bin", pointer("a", 100));
        r.write("lfs2.bin", pointer("b", 5));
        r.write("lfs4.bin", "version https://git-lfs.github.com/spec/v1\next-0-a aaa\next-1-b bbb\noid sha256:1\nsize 1\n");
        r.write("lfs5.bin", "plain\n");
        r.write("ws.txt", "int x = 1;\nfoo(a, b);\nreal\n");
        r.write(".gitignore", "*.log\n");
        r.git({"add", "-A"});
        // Mode 160000 is a submodule entry. Writing it straight into the index needs no real
        // submodule, since git does not look for the commit it names.
        r.git({"update-index", "--add", "--cacheinfo", "160000," + std::string(40, '1') + ",sub"});
        r.git({"commit", "-q", "-m", "root"});
        root_ = r.head();
        // An empty folder stands for a submodule that is not checked out. Without it the next "add
        // -A" would stage the entry as deleted.
        std::filesystem::create_directories(r.path() / "sub");

        std::string mod = numbered("line", 1, 20);
        mod.replace(mod.find("line5\n"), 6, "LINE5\n");
        mod.replace(mod.find("line15\n"), 7, "LINE15\n");
        r.write("mod.txt", mod);
        r.remove("del.txt");
        r.remove("ren_old.txt");
        std::string ren = numbered("r", 1, 10);
        // One line of ten changes, which leaves the files similar enough to be paired as a rename
        // in the changed-file lists.
        ren.replace(ren.find("r5\n"), 3, "R5\n");
        r.write("ren_new.txt", ren);
        r.write("bin.dat", std::string("\0\x03 binary2\n", 11));
        r.write("noeol.txt", "a\nc");
        r.write("crlf.txt", "one\r\nTWO\r\nthree\r\n");
        r.write("lfs.bin", pointer("c", 200));
        r.write("lfs2.bin", numbered("x", 1, 10));
        // Four of the five lines change and the version line stays, which gives the +4 -4 that
        // ChangedFileLists expects.
        r.write("lfs4.bin", "version https://git-lfs.github.com/spec/v1\next-0-a AAA\next-1-b BBB\noid sha256:2\nsize 2\n");
        r.write("lfs5.bin", "version https://git-lfs.github.com/spec/v1\next-0-a a\next-1-b b\noid sha256:5\nsize 5\n");
        r.write("lfs_added.bin", pointer("d", 300));
        // The first two lines differ from the root commit only in blanks, the third in its
        // letters. With whitespace ignored only the third may remain as a change.
        r.write("ws.txt", "int  x = 1;  \nfoo(a,b);\nREAL\n");
        r.write("new.txt", "n1\nn2\n");
        r.git({"add", "-A"});
        // There is no --add here, so this works only while the index still has an entry for "sub".
        r.git({"update-index", "--cacheinfo", "160000," + std::string(40, '2') + ",sub"});
        r.git({"commit", "-q", "-m", "second"});
        second_ = r.head();

        // Both branches gain a file after the second commit. The first parent of the merge is the
        // main side, which already has main2.txt, so against that parent the merge adds side.txt
        // alone.
        r.git({"checkout", "-q", "-b", "side"});
        r.commit("side", {{"side.txt", "s\n"}});
        r.git({"checkout", "-q", "main"});
        r.commit("main2", {{"main2.txt", "m\n"}});
        r.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
        merge_ = r.head();

        // Working tree: a staged and an unstaged change to mod.txt, a staged new
        // file, an untracked file in an untracked folder, an ignored file.
        std::string staged = mod;
        staged.replace(staged.find("line10\n"), 7, "L10\n");
        r.write("mod.txt", staged);
        r.write("staged_new.txt", "s1\ns2\n");
        r.git({"add", "mod.txt", "staged_new.txt"});
        std::string work = staged;
        work.replace(0, 6, "L1\n");
        r.write("mod.txt", work);
        r.write("untracked dir/inner file.txt", "u1\nu2\n");
        r.write("x.log", "ignored\n");
    }
    static void TearDownTestSuite() {
        delete repo_;
        repo_ = nullptr;
    }

    // Set once and shared by the tests of the suite, which must leave the repository as they found
    // it or the result would depend on their order.
    static TestRepo* repo_;
    static std::string root_, second_, merge_;
};

TestRepo* DiffFixture::repo_ = nullptr;
std::string DiffFixture::root_, DiffFixture::second_, DiffFixture::merge_;

// Picks the function a table row goes through: the first two are the two modes of
// diff_workdir_file, the others commit_file_diff and compare_file_diff.
enum class Side { Unstaged, Staged, Commit, Compare };

}  // namespace

TEST_F(DiffFixture, FileDiffsMatchGit) {
    struct Case {
        Side side;
        std::string id;  // commit, or the old side of a comparison
        std::string file;
        bool ignore_ws;
        DeltaKind status;
        bool binary, submodule;
        std::string lfs_old, lfs_new;
        std::vector<std::string> git;  // git's diff of the same file
    };
    const std::string& R = root_;
    const std::string& C = second_;
    // Builds the arguments for git's view of one file in one commit. The empty format drops the
    // commit message, and first-parent makes git show a merge as an ordinary diff against its
    // first parent instead of a combined one. Extra flags must come before the id and the "--".
    auto show = [](const std::string& id, const std::string& f, std::vector<std::string> extra = {}) {
        std::vector<std::string> a = {"show", "--format=", "--diff-merges=first-parent"};
        a.insert(a.end(), extra.begin(), extra.end());
        a.insert(a.end(), {id, "--", f});
        return a;
    };
    const std::string pa = "sha256:" + std::string(64, 'a'), pc = "sha256:" + std::string(64, 'c');
    const std::vector<std::string> ws_flags = {"-w", "--ignore-space-change", "--ignore-space-at-eol"};
    // The flags, status and pointers are written out here, while the hunks come from running the
    // git command at the end of each row. Both have to ask for the same two sides: the row for
    // new.txt has the second commit as its old side, so the file counts as deleted.
    const Case cases[] = {
        {Side::Commit, C, "mod.txt", false, DeltaKind::Modified, false, false, "none", "none", show(C, "mod.txt")},
        {Side::Commit, C, "del.txt", false, DeltaKind::Deleted, false, false, "none", "none", show(C, "del.txt")},
        // The pathspec holds only the new name, so the rename is not paired.
        {Side::Commit, C, "ren_new.txt", false, DeltaKind::Added, false, false, "none", "none", show(C, "ren_new.txt")},
        {Side::Commit, C, "bin.dat", false, DeltaKind::Modified, true, false, "none", "none", show(C, "bin.dat")},
        {Side::Commit, C, "noeol.txt", false, DeltaKind::Modified, false, false, "none", "none", show(C, "noeol.txt")},
        {Side::Commit, C, "crlf.txt", false, DeltaKind::Modified, false, false, "none", "none", show(C, "crlf.txt")},
        {Side::Commit, C, "lfs.bin", false, DeltaKind::Modified, false, false, pa + " 100", pc + " 200", show(C, "lfs.bin")},
        {Side::Commit, C, "lfs_added.bin", false, DeltaKind::Added, false, false, "none",
         "sha256:" + std::string(64, 'd') + " 300", show(C, "lfs_added.bin")},
        // More than 8 lines on the new side: no pointer on either side.
        {Side::Commit, C, "lfs2.bin", false, DeltaKind::Modified, false, false, "none", "none", show(C, "lfs2.bin")},
        {Side::Commit, C, "sub", false, DeltaKind::Modified, false, true, "none", "none", show(C, "sub")},
        {Side::Commit, C, "ws.txt", false, DeltaKind::Modified, false, false, "none", "none", show(C, "ws.txt")},
        {Side::Commit, C, "ws.txt", true, DeltaKind::Modified, false, false, "none", "none", show(C, "ws.txt", ws_flags)},
        {Side::Commit, R, "mod.txt", false, DeltaKind::Added, false, false, "none", "none", show(R, "mod.txt")},
        {Side::Commit, merge_, "side.txt", false, DeltaKind::Added, false, false, "none", "none", show(merge_, "side.txt")},
        {Side::Compare, R, "mod.txt", false, DeltaKind::Modified, false, false, "none", "none", {"diff", R, C, "--", "mod.txt"}},
        {Side::Compare, C, "new.txt", false, DeltaKind::Deleted, false, false, "none", "none", {"diff", C, R, "--", "new.txt"}},
        {Side::Staged, "", "mod.txt", false, DeltaKind::Modified, false, false, "none", "none", {"diff", "--cached", "--", "mod.txt"}},
        {Side::Staged, "", "staged_new.txt", false, DeltaKind::Added, false, false, "none", "none",
         {"diff", "--cached", "--", "staged_new.txt"}},
        {Side::Unstaged, "", "mod.txt", false, DeltaKind::Modified, false, false, "none", "none", {"diff", "--", "mod.txt"}},
        {Side::Unstaged, "", "untracked dir/inner file.txt", false, DeltaKind::Added, false, false, "none", "none",
         {"diff", "--no-index", "--", "/dev/null", "untracked dir/inner file.txt"}},
    };
    auto repo = open_repo(*repo_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " @" + c.id.substr(0, 7) + (c.ignore_ws ? " -w" : ""));
        // Starts as an error, so a row whose side is not handled below stops with "unset" instead
        // of passing on an empty diff.
        Result<FileDiff> d = CoreError::message("unset");
        switch (c.side) {
            case Side::Unstaged: d = diff_workdir_file(repo.get(), c.file, false, c.ignore_ws); break;
            case Side::Staged: d = diff_workdir_file(repo.get(), c.file, true, c.ignore_ws); break;
            case Side::Commit: d = commit_file_diff(repo.get(), oid_of(c.id), c.file, c.ignore_ws); break;
            case Side::Compare:
                // A comparison row names only its old side. The new side is the other one of the
                // root and second commits.
                d = compare_file_diff(repo.get(), oid_of(c.id), oid_of(c.id == R ? C : R), c.file, c.ignore_ws);
                break;
        }
        ASSERT_TRUE(d) << error_text(d);
        EXPECT_EQ(d->path, c.file);
        EXPECT_FALSE(d->old_path);
        EXPECT_EQ(d->status, c.status);
        EXPECT_EQ(d->is_binary, c.binary);
        EXPECT_EQ(d->is_submodule, c.submodule);
        EXPECT_EQ(lfs_text(d->lfs_old), c.lfs_old);
        EXPECT_EQ(lfs_text(d->lfs_new), c.lfs_new);
        auto expected = rows_of_git(git_diff_text(*repo_, c.git));
        EXPECT_EQ(rows_of(*d), expected);
        // A binary file has no hunks, so empty lists are right there. For other rows two empty
        // lists would compare equal and prove nothing, for instance after a mistyped path in the
        // git command.
        if (!c.binary) EXPECT_FALSE(expected.empty());
    }
}

TEST_F(DiffFixture, WhitespaceOnlyChangesVanishWhenIgnored) {
    auto repo = open_repo(*repo_);
    auto plain = commit_file_diff(repo.get(), oid_of(second_), "ws.txt", false);
    auto ignoring = commit_file_diff(repo.get(), oid_of(second_), "ws.txt", true);
    ASSERT_TRUE(plain && ignoring);
    // Leaves context lines out. A line that differs only in blanks turns into context when
    // whitespace is ignored, so it disappears from this list although the hunk may still show it.
    auto changed = [](const FileDiff& d) {
        std::vector<std::string> out;
        for (const auto& h : d.hunks)
            for (const auto& l : h.lines)
                if (l.kind != DiffLineKind::Context) out.push_back(l.content);
        return out;
    };
    EXPECT_EQ(changed(*plain), (std::vector<std::string>{"int x = 1;", "foo(a, b);", "real", "int  x = 1;  ",
                                                          "foo(a,b);", "REAL"}));
    EXPECT_EQ(changed(*ignoring), (std::vector<std::string>{"real", "REAL"}));
}

// With no commit yet there is no HEAD tree to compare with, and the staged side has to be read
// against an empty one.
TEST(Diff, UnbornBranchStagedSideIsAllAdded) {
    TestRepo r;
    r.write("a.txt", "one\ntwo\n");
    r.git({"add", "a.txt"});
    auto repo = open_repo(r);
    auto d = diff_workdir_file(repo.get(), "a.txt", true, false);
    ASSERT_TRUE(d) << error_text(d);
    EXPECT_EQ(d->status, DeltaKind::Added);
    ASSERT_EQ(d->hunks.size(), 1u);
    // An old range of no lines starts at 0, and both lines of the file are on the new side.
    EXPECT_EQ(d->hunks[0].header, "@@ -0,0 +1,2 @@");
    for (const auto& l : d->hunks[0].lines) {
        EXPECT_EQ(l.kind, DiffLineKind::Addition);
        EXPECT_FALSE(l.old_lineno);
    }
}

// One very long line (a minified file) crosses as its first part with a mark;
// a "é" straddling the cut is not split; the other lines stay whole.
TEST(Diff, VeryLongLineIsCutWithAMark) {
    TestRepo r;
    // One byte short of the limit, so the two-byte "é" that follows has its first byte inside the
    // limit and its second outside.
    const std::string head(kMaxShownLineBytes - 1, 'a');
    const std::string line = head + "\xc3\xa9" + std::string(300000, 'b');
    const std::string id = r.commit("long", {{"min.js", "short\n" + line + "\n"}});
    auto repo = open_repo(r);
    auto d = commit_file_diff(repo.get(), oid_of(id), "min.js", false);
    ASSERT_TRUE(d) << error_text(d);
    ASSERT_EQ(d->hunks.size(), 1u);
    ASSERT_EQ(d->hunks[0].lines.size(), 2u);
    EXPECT_EQ(d->hunks[0].lines[0].content, "short");
    // The cut moves back to before the "é", so the shown part is one byte under the limit. The
    // count covers all that was left out: 2 bytes of "é" and 300000 of "b".
    EXPECT_EQ(d->hunks[0].lines[1].content, head + " \u2026 [line cut: 300002 more bytes not shown]");
}

TEST_F(DiffFixture, RefusalsAndUnchangedFiles) {
    auto repo = open_repo(*repo_);
    git_oid c = oid_of(second_);
    struct Case {
        std::string name;
        Result<FileDiff> result;
        std::string text;
    };
    // The calls run while the table is built. Well-formed paths without a change on the asked side
    // all get the "not changed" text, also for the working tree, while malformed paths each get a
    // message naming what is wrong. The NUL case needs its length of 9, or the text would end at
    // "mod.txt" and be a good path.
    Case cases[] = {
        {"staged-only file on the unstaged side", diff_workdir_file(repo.get(), "staged_new.txt", false, false),
         "file not changed in this commit: staged_new.txt"},
        {"ignored file", diff_workdir_file(repo.get(), "x.log", false, false),
         "file not changed in this commit: x.log"},
        {"file outside the merge's first-parent change", commit_file_diff(repo.get(), oid_of(merge_), "main2.txt", false),
         "file not changed in this commit: main2.txt"},
        {"glob characters are literal", commit_file_diff(repo.get(), c, "*.txt", false),
         "file not changed in this commit: *.txt"},
        {"parent folder", diff_workdir_file(repo.get(), "../mod.txt", false, false),
         "file path must not contain \"..\": ../mod.txt"},
        {"absolute", commit_file_diff(repo.get(), c, "/etc/passwd", false),
         "file path must be relative to the repository: /etc/passwd"},
        {"nul byte", diff_workdir_file(repo.get(), std::string("mod.txt\0x", 9), true, false),
         "file path contains a NUL byte"},
        {"empty", diff_workdir_file(repo.get(), "", true, false), "file path is empty"},
    };
    // Inside the loop c is the table row and hides the commit id of the same name, which is in use
    // again after it.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_text(c.result), c.text);
    }
    // Doubled separators and "." components name the same file.
    auto d = commit_file_diff(repo.get(), c, ".//mod.txt", false);
    ASSERT_TRUE(d);
    // The result carries the tidied path, not the spelling that was passed in.
    EXPECT_EQ(d->path, "mod.txt");

    // Ids are full object ids, never revision expressions.
    for (const std::string& id : std::vector<std::string>{"HEAD", "main", second_.substr(0, 7), std::string(41, 'a'), ""}) {
        SCOPED_TRACE(id);
        auto parsed = parse_object_id(id);
        // An id may be refused when it is parsed or when the commit is looked up. Either is fine
        // as long as the error is of the Git kind.
        if (parsed) {
            auto r = commit_file_diff(repo.get(), *parsed, "mod.txt", false);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind(), CoreError::Kind::Git);
        } else {
            EXPECT_EQ(parsed.error().kind(), CoreError::Kind::Git);
        }
    }
}

TEST_F(DiffFixture, ChangedFileLists) {
    auto repo = open_repo(*repo_);
    // One line of text per file, with the old name and the flags only where they apply. The lists
    // are compared whole, so order counts too.
    auto text = [](const std::vector<ChangedFile>& files) {
        std::vector<std::string> out;
        for (const auto& f : files) {
            std::string s = std::string(to_string(f.status)) + " " + f.path;
            if (f.old_path) s += " <- " + *f.old_path;
            s += " +" + std::to_string(f.additions) + " -" + std::to_string(f.deletions);
            if (f.is_binary) s += " binary";
            if (f.is_submodule) s += " submodule";
            if (f.is_lfs) s += " lfs";
            out.push_back(s);
        }
        return out;
    };
    auto forward = compare_changed_files(repo.get(), oid_of(root_), oid_of(second_));
    ASSERT_TRUE(forward) << error_text(forward);
    // Sorted by path, a renamed file under its new name. The unchanged .gitignore must not appear.
    const std::vector<std::string> expected = {
        "modified bin.dat +0 -0 binary",
        "modified crlf.txt +1 -1",
        "deleted del.txt +0 -1",
        "modified lfs.bin +2 -2 lfs",
        "modified lfs2.bin +10 -3",
        "modified lfs4.bin +4 -4 lfs",  // 4 and 4: still read as pointers
        "modified lfs5.bin +5 -1",      // 5 added lines: not read, though the new side is a pointer
        "added lfs_added.bin +3 -0 lfs",
        "modified mod.txt +2 -2",
        "added new.txt +2 -0",
        "modified noeol.txt +1 -1",
        "renamed ren_new.txt <- ren_old.txt +1 -1",
        "modified sub +1 -1 submodule",
        "modified ws.txt +3 -3",  // whitespace changes count in lists
    };
    EXPECT_EQ(text(*forward), expected);

    // The root commit is the only parent of the second one, so the commit's own list has to equal
    // the comparison of the two.
    auto commit = commit_changed_files(repo.get(), oid_of(second_));
    ASSERT_TRUE(commit);
    EXPECT_EQ(text(*commit), expected);

    // Swapped sides swap the counts and turn added and deleted around.
    auto backward = compare_changed_files(repo.get(), oid_of(second_), oid_of(root_));
    ASSERT_TRUE(backward);
    ASSERT_EQ(backward->size(), forward->size());
    for (const auto& f : *forward) {
        // In the other direction a rename is listed under what was its old name: ren_new.txt here
        // is found as ren_old.txt there. Other files keep their path.
        auto b = std::find_if(backward->begin(), backward->end(), [&](const ChangedFile& x) {
            return x.path == (f.old_path ? *f.old_path : f.path);
        });
        ASSERT_NE(b, backward->end()) << f.path;
        EXPECT_EQ(b->additions, f.deletions) << f.path;
        EXPECT_EQ(b->deletions, f.additions) << f.path;
        if (f.status == DeltaKind::Added) EXPECT_EQ(b->status, DeltaKind::Deleted) << f.path;
        if (f.status == DeltaKind::Deleted) EXPECT_EQ(b->status, DeltaKind::Added) << f.path;
    }

    auto same = compare_changed_files(repo.get(), oid_of(second_), oid_of(second_));
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->empty());

    auto root = commit_changed_files(repo.get(), oid_of(root_));
    ASSERT_TRUE(root);
    // Twelve written files, .gitignore among them, and the submodule entry. A root commit has no
    // parent, so all of them count as added.
    EXPECT_EQ(root->size(), 13u);
    for (const auto& f : *root) {
        EXPECT_EQ(f.status, DeltaKind::Added) << f.path;
        EXPECT_EQ(f.deletions, 0u) << f.path;
    }

    auto merge = commit_changed_files(repo.get(), oid_of(merge_));
    ASSERT_TRUE(merge);
    EXPECT_EQ(text(*merge), std::vector<std::string>{"added side.txt +1 -0"});

    // Forty hex digits parse as an id but name no object here, so the failure comes from the
    // lookup.
    auto missing = commit_changed_files(repo.get(), oid_of(std::string(40, 'e')));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), CoreError::Kind::Git);
}

namespace {

// Files moved unchanged are paired before the similarity search; the list is
// still the one libgit2's full search gives (compare_changed_files runs it on
// the same two commits): moved text, binary and pointer files, one moved with
// its executable bit set, two removed and three added files of one content,
// files moved with an edit, a "-diff" attribute on the new side, a moved
// symbolic link, and plain changes around them.
void check_moves_against_full_search(bool with_attributes) {
    TestRepo repo;
    std::vector<std::pair<std::string, std::string>> files = {
        {"a/text.txt", numbered("text ", 1, 20)},
        {"a/bin.dat", std::string("\0\1\2binary", 9)},
        {"a/pointer.bin", pointer("1", 42)},
        {"a/exec.sh", "#!/bin/sh\necho hi\n"},
        {"a/twin1.txt", "same\n"},
        {"a/twin2.txt", "same\n"},
        {"a/edited.txt", numbered("edited ", 1, 10)},
        {"a/attr.txt", numbered("attr ", 1, 5)},
        {"a/keep.txt", "keep\n"},
        {"a/gone.txt", "gone\n"},
    };
    // The pattern matches only names ending in ".nodiff", which attr.txt gets when it is moved.
    // The attribute therefore holds for the new side alone.
    if (with_attributes) files.emplace_back(".gitattributes", "*.nodiff -diff\n");
    std::string before = repo.commit("before", files);
    // Makes git record the link as a link also where this setting is off by default.
    repo.git({"config", "core.symlinks", "true"});
    std::filesystem::create_symlink("text.txt", repo.path() / "a/link");
    repo.git({"add", "a/link"});
    repo.git({"commit", "-q", "-m", "link"});
    // The parent of the commit that moves things. Comparing from the first commit instead would
    // show the link as added, since it did not exist yet.
    std::string with_link = repo.head();
    std::filesystem::create_directories(repo.path() / "b");
    for (const char* f : {"text.txt", "bin.dat", "pointer.bin", "exec.sh", "edited.txt", "attr.txt", "link"}) {
        repo.git({"mv", std::string("a/") + f, std::string("b/") + f + (std::string(f) == "attr.txt" ? ".nodiff" : "")});
    }
    repo.git({"update-index", "--chmod=+x", "b/exec.sh"});
    repo.git({"rm", "-q", "a/twin1.txt", "a/twin2.txt", "a/gone.txt"});
    // Nine of the ten lines stay, so the contents are no longer identical and only the similarity
    // search can pair this file: +1 -1.
    repo.write("b/edited.txt", numbered("edited ", 1, 9) + "changed\n");
    // Three added files share the content of two removed ones. Two get paired and one has to stay
    // an addition.
    repo.write("c/twin.txt", "same\n");
    repo.write("c/twin_b.txt", "same\n");
    repo.write("c/twin_c.txt", "same\n");
    repo.write("a/keep.txt", "kept, changed\n");
    std::string after = repo.commit("move things", {});
    (void)before;

    auto git2 = open_repo(repo);
    auto text = [](const std::vector<ChangedFile>& list) {
        std::vector<std::string> out;
        for (const auto& f : list) {
            out.push_back(std::string(to_string(f.status)) + " " + f.path + (f.old_path ? " <- " + *f.old_path : "") +
                          " +" + std::to_string(f.additions) + " -" + std::to_string(f.deletions) +
                          (f.is_binary ? " binary" : "") + (f.is_lfs ? " lfs" : ""));
        }
        return out;
    };
    auto full = compare_changed_files(git2.get(), oid_of(with_link), oid_of(after));
    ASSERT_TRUE(full) << error_text(full);
    // The same two commits by the other function. The texts must match in full, including the
    // order and which of the twins were paired.
    auto paired = commit_changed_files(git2.get(), oid_of(after));
    ASSERT_TRUE(paired) << error_text(paired);
    EXPECT_EQ(text(*paired), text(*full));
    // The fixture does what it says: unchanged moves, an edited move and a
    // twin left over as an addition.
    const std::vector<std::string> list = text(*paired);
    auto has = [&](const std::string& line) { return std::find(list.begin(), list.end(), line) != list.end(); };
    EXPECT_TRUE(has("renamed b/text.txt <- a/text.txt +0 -0")) << ::testing::PrintToString(list);
    EXPECT_TRUE(has("renamed b/bin.dat <- a/bin.dat +0 -0 binary")) << ::testing::PrintToString(list);
    // The content is plain text and did not change. Only the attribute on the new name makes it
    // binary, so the mark is expected just in the run with attributes.
    EXPECT_TRUE(has(std::string("renamed b/attr.txt.nodiff <- a/attr.txt +0 -0") + (with_attributes ? " binary" : "")))
        << ::testing::PrintToString(list);
    EXPECT_TRUE(has("renamed b/edited.txt <- a/edited.txt +1 -1")) << ::testing::PrintToString(list);
    EXPECT_TRUE(has("added c/twin_c.txt +1 -0")) << ::testing::PrintToString(list);
}

}  // namespace

TEST(ChangedFiles, IdenticalContentsArePairedAsTheFullSearchPairsThem) {
    // Without any attributes file the blob's content alone decides what is
    // binary; with one, each side's path may give it a diff driver of its own.
    for (bool with_attributes : {true, false}) {
        SCOPED_TRACE(with_attributes ? "with .gitattributes" : "without attributes");
        check_moves_against_full_search(with_attributes);
    }
}

// A commit (or a stash entry) that moves one file unchanged and puts a link
// or a submodule where another file was: the move, then the replaced path once
// as removed and once as added, as the full search lists them.
TEST(ChangedFiles, AFileReplacedByALinkOrASubmoduleIsListedOnceOnEachSide) {
    auto rows = [](const Result<std::vector<ChangedFile>>& list) {
        std::vector<std::string> out;
        if (!list) {
            // The ASSERT macros return without a value and cannot be used in a lambda that returns
            // a list, so the failure is recorded by hand and an empty list goes back.
            ADD_FAILURE() << list.error().display();
            return out;
        }
        for (const auto& f : *list) {
            out.push_back(std::string(to_string(f.status)) + " " + f.path + (f.old_path ? " <- " + *f.old_path : ""));
        }
        return out;
    };
    // The path "c" appears twice, added before deleted. Counts and flags are left out of the rows,
    // so one list serves the link, the submodule, the commit and the stash.
    const std::vector<std::string> expected = {"renamed b.txt <- a.txt", "added c", "deleted c"};
    for (bool submodule : {false, true}) {
        for (bool stash : {false, true}) {
            SCOPED_TRACE(std::string(submodule ? "submodule" : "symbolic link") + (stash ? ", stash entry" : ", commit"));
            TestRepo repo;
            std::string before = repo.commit("one", {{"a.txt", "hello\n"}, {"c", "text\n"}});
            repo.git({"mv", "a.txt", "b.txt"});
            repo.remove("c");
            if (submodule) {
                repo.git({"init", "-q", "c"});
                // The inner repository needs a commit, even an empty one, because git refuses to
                // add a nested repository that has none.
                repo.git({"-C", "c", "commit", "-q", "--allow-empty", "-m", "inner"});
            } else {
                repo.git({"config", "core.symlinks", "true"});
                std::filesystem::create_symlink("b.txt", repo.path() / "c");
            }
            repo.git({"add", "-A"});
            Session s = tw::test::open_ok(repo.path());
            if (stash) {
                ASSERT_TRUE(stash_save_all(s.raw(), StashSaveOptions{}));
                // Index 0 is the newest stash entry, the one just saved.
                EXPECT_EQ(rows(stash_changed_files(s.raw(), 0)), expected);
                continue;
            }
            repo.git({"commit", "-q", "-m", "two"});
            const std::string after = repo.head();
            EXPECT_EQ(rows(commit_changed_files(s.raw(), *parse_object_id(after))), expected);
            auto git2 = open_repo(repo);
            // The commit before is the only parent of the one after, so this comparison covers the
            // same change as the commit's own list above and must give the same rows.
            EXPECT_EQ(rows(compare_changed_files(git2.get(), oid_of(before), oid_of(after))), expected);
        }
    }
}
