/*
 * Checks staging, unstaging and discarding of single lines, whole hunks and changes of file kind
 * against real git repositories. A typical test sets up HEAD, the index and the working tree in
 * that order, opens the repository through libgit2, calls stage_lines or build_hunk_patch, and
 * compares the resulting bytes, patch text or error text. Hunk and line numbers refer to the diff
 * as it stands at the time of the call, so an operation that changes one side also changes what
 * later numbers mean. Two tests also run git's own command on a copy of the repository and require
 * the same result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "core/workdir/diff.hpp"
#include "core/workdir/hunks.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using tw::test::TestRepo;
namespace fs = std::filesystem;

namespace {

RepoPtr open_repo(const TestRepo& r) { return tw::test::open_git2(r.path()); }

// The file's bytes in the index, or "<absent>".
std::string index_bytes(const TestRepo& r, const std::string& file) {
    std::string out;
    // The ":" prefix names the index entry rather than a commit or the working file. A failing
    // exit status is read as no entry, so a staged empty file gives "" and stays distinct from
    // "<absent>".
    if (r.git_status({"cat-file", "blob", ":" + file}, &out) != 0) return "<absent>";
    return out;
}

// Success and failure both become text, so one comparison covers either outcome and a mismatch
// prints the actual message.
std::string error_text(const Status& s) { return s ? std::string("<ok>") : s.error().display(); }

constexpr auto Stage = LineStageMode::Stage;
constexpr auto Unstage = LineStageMode::Unstage;
constexpr auto Discard = LineStageMode::Discard;

const std::optional<std::string> kNone;  // the file is not in HEAD

// One file in three states: HEAD, index, working tree; then one operation.
struct Case {
    const char* name;
    std::optional<std::string> head;  // absent: not committed
    std::optional<std::string> index;  // absent: same as HEAD (untracked when HEAD is absent too)
    std::string work;
    LineStageMode mode;
    // Counts from 0 in the diff of this mode: index against working tree for Stage and Discard,
    // HEAD against index for Unstage.
    uint64_t hunk;
    // Positions within the hunk, counted from 0 with context lines included. nullopt takes the
    // whole hunk; an empty list is not the same thing and is refused as selecting nothing.
    LineSelection lines;
    std::string want_index;  // "<absent>" when not in the index
    std::string want_work;
    // Last and defaulted, so the rows of the table can leave it out unless the name itself is
    // under test.
    std::string file = "f.txt";
};

void run_case(const Case& c) {
    SCOPED_TRACE(c.name);
    TestRepo r;
    // Gives the repository a HEAD commit even when the case's own file is not committed, so an
    // untracked file is tested against an existing history.
    r.commit("base", {{"other.txt", "x\n"}});
    if (c.head) r.commit("head", {{c.file, *c.head}});
    if (c.index) {
        // The index is filled by way of the working file, so this has to come before the final
        // write of c.work. The other way round, the add would stage the working text and the two
        // states could not differ.
        r.write(c.file, *c.index);
        r.git({"add", "--", c.file});
    }
    r.write(c.file, c.work);

    auto repo = open_repo(r);
    Status s = stage_lines(repo.get(), c.file, c.hunk, c.lines, c.mode);
    // A failure here leaves run_case alone, not the test that loops over the table, so the
    // remaining cases still run.
    ASSERT_TRUE(s) << error_text(s);
    EXPECT_EQ(index_bytes(r, c.file), c.want_index);
    EXPECT_EQ(r.read(c.file), c.want_work);
}

}  // namespace

TEST(HunkStarts, ReadsRangeLines) {
    // Just the start numbers are returned: "-10,4 +10,5" gives 10 and 10, and text after the
    // closing "@@" is ignored. A count may be left out and a start may carry a "+" of its own.
    // 4294967295 is the largest uint32_t and is accepted; one more is an error, as are a missing
    // closing "@@" and a second range that begins with "-".
    struct {
        std::string header;
        std::optional<std::pair<uint32_t, uint32_t>> starts;
    } cases[] = {
        {"@@ -10,4 +10,5 @@ fn main()", std::pair{10u, 10u}},
        {"@@ -3 +3 @@", std::pair{3u, 3u}},
        {"@@ -0,0 +1,3 @@", std::pair{0u, 1u}},
        {"@@ -+7,1 +4294967295,2 @@", std::pair{7u, 4294967295u}},
        {"@@ -4294967296 +1 @@", std::nullopt},
        {"@@ - +1 @@", std::nullopt},
        {"@@ -1,2 +1,2", std::nullopt},
        {"@@ -1,2 -1,2 @@", std::nullopt},
        {"@@ -a +1 @@", std::nullopt},
        {"@@", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        auto r = parse_hunk_starts(c.header);
        ASSERT_EQ(r.ok(), c.starts.has_value());
        if (r) {
            EXPECT_EQ(r->old_start, c.starts->first);
            EXPECT_EQ(r->new_start, c.starts->second);
        } else {
            EXPECT_EQ(r.error().display(), "unparsable hunk header: " + c.header);
        }
    }
}

// The shape of a hunk with one context line on each side of a change block:
// lines 0 a, 1 -b, 2 +c, 3 +d, 4 e; only line 2 selected.
TEST(StageLines, SelectionWritesOneHunkPatch) {
    TestRepo r;
    r.commit("base", {{"f.txt", "a\nb\ne\n"}});
    r.write("f.txt", "a\nc\nd\ne\n");
    auto repo = open_repo(r);
    // Returns the patch or the error text, whichever there is. Context positions such as 0 and 4,
    // and positions past the end such as 5 and 99, pick no change, so a selection made only of
    // those gives an error instead of an empty patch.
    auto patch = [&](LineStageMode mode, LineSelection lines) {
        auto p = build_hunk_patch(repo.get(), "f.txt", 0, lines, mode);
        return p ? *p : p.error().display();
    };
    // A staging patch has to fit the index, which still holds b and lacks d. The unselected
    // removal of b therefore turns into context and the unselected addition of d is dropped: old
    // side a b e is 3 lines, new side a b c e is 4.
    EXPECT_EQ(patch(Stage, std::vector<uint32_t>{2}), "--- a/f.txt\n+++ b/f.txt\n@@ -1,3 +1,4 @@\n a\n b\n+c\n e\n");
    // A discard undoes the patch in the working tree, so its new side has to match a c d e. Here
    // the unselected addition of d becomes context and the unselected removal of b is dropped, the
    // mirror image of staging: old side a d e, new side a c d e.
    EXPECT_EQ(patch(Discard, std::vector<uint32_t>{2}), "--- a/f.txt\n+++ b/f.txt\n@@ -1,3 +1,4 @@\n a\n+c\n d\n e\n");
    EXPECT_EQ(patch(Stage, std::nullopt), "--- a/f.txt\n+++ b/f.txt\n@@ -1,3 +1,4 @@\n a\n-b\n+c\n+d\n e\n");
    // Order and repeats in the selection do not matter.
    EXPECT_EQ(patch(Stage, std::vector<uint32_t>{3, 1, 1}), patch(Stage, std::vector<uint32_t>{1, 3}));
    // Nothing to apply, and a hunk that is gone.
    for (auto sel : {std::vector<uint32_t>{}, std::vector<uint32_t>{0, 4}, std::vector<uint32_t>{5, 99}})
        EXPECT_EQ(patch(Stage, sel), "no changed lines selected");
    // The file has one hunk, number 0, so 1 is the first number past the end.
    auto gone = build_hunk_patch(repo.get(), "f.txt", 1, std::nullopt, Stage);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().display(), "hunk 1 no longer exists for f.txt");
    // A file without changes on that side answers the diff's own error.
    auto unchanged = build_hunk_patch(repo.get(), "f.txt", 0, std::nullopt, Unstage);
    ASSERT_FALSE(unchanged);
    EXPECT_EQ(unchanged.error().display(), "file not changed in this commit: f.txt");
    // Building a patch writes nothing: after the calls above, both the index and the file hold
    // what they held at the start.
    EXPECT_EQ(index_bytes(r, "f.txt"), "a\nb\ne\n");
    EXPECT_EQ(r.read("f.txt"), "a\nc\nd\ne\n");
}

TEST(StageLines, AppliesSelectedLines) {
    const std::string abe = "a\nb\ne\n", acde = "a\nc\nd\ne\n";
    const std::string lines20 = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n20\n";
    const std::string lines20_two_changes =
        "1\n2\nTWO\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\nNINETEEN\n20\n";
    const std::string crlf = "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj\r\nk\r\nl\r\nm\r\nn\r\n";
    const std::string crlf_edited =
        "a\r\nB\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj\r\nk\r\nL\r\nm\r\nn\r\no\r\n";
    auto sel = [](std::initializer_list<uint32_t> v) { return LineSelection(std::vector<uint32_t>(v)); };
    const Case cases[] = {
        // The worked example in each mode.
        {"example stage", abe, kNone, acde, Stage, 0, sel({2}), "a\nb\nc\ne\n", acde},
        {"example unstage", abe, acde, acde, Unstage, 0, sel({2}), "a\nd\ne\n", acde},
        {"example discard", abe, kNone, acde, Discard, 0, sel({2}), abe, "a\nd\ne\n"},
        {"whole hunk stage", abe, kNone, acde, Stage, 0, std::nullopt, acde, acde},
        {"whole hunk unstage", abe, acde, acde, Unstage, 0, std::nullopt, abe, acde},
        {"whole hunk discard", abe, kNone, acde, Discard, 0, std::nullopt, abe, abe},
        {"one added line of a block", "1\n2\n3\n", kNone, "1\nx\ny\nz\n2\n3\n", Stage, 0, sel({2}), "1\ny\n2\n3\n",
         "1\nx\ny\nz\n2\n3\n"},
        {"one removed line", "1\n2\n3\n4\n", kNone, "1\n4\n", Stage, 0, sel({2}), "1\n2\n4\n", "1\n4\n"},
        {"a removal and an addition", "1\n2\n3\n", kNone, "1\nA\nB\n3\n", Stage, 0, sel({1, 3}), "1\nB\n3\n",
         "1\nA\nB\n3\n"},
        {"discard one removal", "1\n2\n3\n4\n", kNone, "1\n4\n", Discard, 0, sel({1}), "1\n2\n3\n4\n", "1\n2\n4\n"},
        {"second of two hunks", lines20, kNone, lines20_two_changes, Stage, 1, std::nullopt,
         "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\nNINETEEN\n20\n", lines20_two_changes},
        {"additions only", "1\n2\n", kNone, "1\n2\n3\n4\n", Stage, 0, std::nullopt, "1\n2\n3\n4\n", "1\n2\n3\n4\n"},
        {"deletions only", "1\n2\n3\n4\n", kNone, "1\n", Stage, 0, std::nullopt, "1\n", "1\n"},
        {"untracked file, whole", kNone, kNone, "n1\nn2\nn3\n", Stage, 0, std::nullopt, "n1\nn2\nn3\n", "n1\nn2\nn3\n"},
        {"untracked file, some lines", kNone, kNone, "n1\nn2\nn3\n", Stage, 0, sel({0, 2}), "n1\nn3\n",
         "n1\nn2\nn3\n"},
        {"untracked file, discard some lines", kNone, kNone, "n1\nn2\nn3\n", Discard, 0, sel({1}), "<absent>",
         "n1\nn3\n"},
        {"staged new file, unstage some lines", kNone, "n1\nn2\nn3\n", "n1\nn2\nn3\n", Unstage, 0, sel({0}),
         "n2\nn3\n", "n1\nn2\nn3\n"},
        {"crlf, one line", crlf, kNone, crlf_edited, Stage, 0, sel({2}),
         "a\r\nb\r\nB\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj\r\nk\r\nl\r\nm\r\nn\r\n", crlf_edited},
        {"crlf, second hunk", crlf, kNone, crlf_edited, Stage, 1, sel({7}), crlf + "o\r\n", crlf_edited},
        {"crlf, discard in second hunk", crlf, kNone, crlf_edited, Discard, 1, sel({3, 4}), crlf,
         "a\r\nB\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj\r\nk\r\nl\r\nm\r\nn\r\no\r\n"},
        {"stage removing the only line", "a\n", kNone, "b\n", Stage, 0, sel({0}), "", "b\n"},
        {"unstage adding the only line", "a\n", "b\n", "b\n", Unstage, 0, sel({1}), "", "b\n"},
        // The last line lacks its newline on one side or both.
        {"no final newline, change last line", "a\nb", kNone, "a\nB", Stage, 0, std::nullopt, "a\nB", "a\nB"},
        {"no final newline, discard", "a\nb", kNone, "a\nB", Discard, 0, std::nullopt, "a\nb", "a\nb"},
        {"no final newline, add after it", "a\nb", kNone, "a\nb\nc\n", Stage, 0, sel({3}), "a\nb\nc\n", "a\nb\nc\n"},
        {"no final newline, keep the old last line", "a\nb", kNone, "a\nc", Stage, 0, sel({2}), "a\nb\nc", "a\nc"},
        {"no final newline, unstage the removal", "a\nb", "a\nb\nc\n", "a\nb\nc\n", Unstage, 0, sel({1}),
         "a\nb\nb\nc\n", "a\nb\nc\n"},
        {"no final newline, discard an added line", "a\nb", kNone, "a\nb\nc\n", Discard, 0, sel({3}), "a\nb",
         "a\nb\n"},
        {"invalid utf-8 kept", "\xff\n1\n", kNone, "\xff\n2\n", Stage, 0, std::nullopt, "\xff\n2\n", "\xff\n2\n"},
        // Names git would read differently unless quoted.
        {"blanks and quotes", abe, kNone, acde, Stage, 0, sel({2}), "a\nb\nc\ne\n", acde, "my \"quoted\" file.txt"},
        {"trailing blank", abe, kNone, acde, Stage, 0, sel({2}), "a\nb\nc\ne\n", acde, "trailing "},
        {"leading quote", abe, kNone, acde, Stage, 0, sel({2}), "a\nb\nc\ne\n", acde, "\"lead"},
        {"tab and newline", abe, kNone, acde, Stage, 0, sel({2}), "a\nb\nc\ne\n", acde, "t\tab\nnl"},
        {"backslash", abe, kNone, acde, Stage, 0, sel({2}), "a\nb\nc\ne\n", acde, "back\\slash.txt"},
        {"looks like a date", abe, kNone, acde, Discard, 0, std::nullopt, abe, abe, "x 2020-01-01 10:00:00"},
        {"in a folder", abe, kNone, acde, Stage, 0, std::nullopt, acde, acde, "dir/sub dir/f.txt"},
    };
    // Each case gets its own repository, so the order of the rows has no effect.
    for (const auto& c : cases) run_case(c);
}

TEST(StageLines, RepeatedStagingAndDiscardingEverything) {
    TestRepo r;
    r.commit("base", {{"f.txt", "a\nb\nc\n"}});
    r.write("f.txt", "a\nX\nY\nZ\nc\n");
    auto repo = open_repo(r);
    // Each run rebuilds the diff, so a second selection refers to what is left.
    ASSERT_TRUE(stage_lines(repo.get(), "f.txt", 0, std::vector<uint32_t>{3}, Stage));
    // The hunk was 0 a, 1 -b, 2 +X, 3 +Y, 4 +Z, 5 c. Taking 3 alone keeps b in the index and puts
    // Y after it.
    EXPECT_EQ(index_bytes(r, "f.txt"), "a\nb\nY\nc\n");
    auto d = diff_workdir_file(repo.get(), "f.txt", false, false);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->hunks.size(), 1u);
    // Y is in the index by now, so it has become context: 0 a, 1 -b, 2 +X, 3 Y, 4 +Z, 5 c.
    // Position 3 no longer names a change, while 1 is still the removal of b, which the next call
    // stages.
    EXPECT_EQ(d->hunks[0].lines[1].content, "b");
    ASSERT_TRUE(stage_lines(repo.get(), "f.txt", 0, std::vector<uint32_t>{1}, Stage));
    EXPECT_EQ(index_bytes(r, "f.txt"), "a\nY\nc\n");
    ASSERT_TRUE(stage_lines(repo.get(), "f.txt", 0, std::nullopt, Discard));
    // Discarding goes back to the index, not to HEAD: the staged Y stays and b does not return.
    EXPECT_EQ(r.read("f.txt"), "a\nY\nc\n");
    // Index and working file are now equal, so there is no hunk 0 left, and a further discard
    // reports that instead of succeeding quietly.
    Status none = stage_lines(repo.get(), "f.txt", 0, std::nullopt, Discard);
    EXPECT_EQ(error_text(none), "file not changed in this commit: f.txt");
}

TEST(StageLines, RefusedInputChangesNothing) {
    TestRepo r;
    r.commit("base", {{"f.txt", "a\n"}});
    r.write("f.txt", "b\n");
    auto repo = open_repo(r);
    // The two bad paths are expected to give the same text in all three modes, even for Unstage
    // where nothing is staged, so the path's form has to be judged before the diff is looked at.
    struct {
        std::string file;
        uint64_t hunk;
        LineSelection lines;
        std::string text;
    } cases[] = {
        {"f.txt", 0, std::vector<uint32_t>{}, "no changed lines selected"},
        {"f.txt", 3, std::nullopt, "hunk 3 no longer exists for f.txt"},
        {"../f.txt", 0, std::nullopt, "file path must not contain \"..\": ../f.txt"},
        {r.str() + "/f.txt", 0, std::nullopt, "file path must be relative to the repository: " + r.str() + "/f.txt"},
        {".git/config", 0, std::nullopt, "file not changed in this commit: .git/config"},
    };
    for (const auto& c : cases) {
        for (auto mode : {Stage, Unstage, Discard}) {
            // The diff of HEAD against the index is empty here, so Unstage would answer that the
            // file is not changed before it gets as far as the selection or the hunk number. The
            // same holds for the next line.
            if (mode == Unstage && c.text.starts_with("no changed")) continue;  // nothing staged
            if (mode == Unstage && c.text.starts_with("hunk")) continue;
            SCOPED_TRACE(c.file + " " + std::to_string(static_cast<int>(mode)));
            EXPECT_EQ(error_text(stage_lines(repo.get(), c.file, c.hunk, c.lines, mode)), c.text);
        }
    }
    // The cases share one repository, so a single look at the end shows whether any of them wrote
    // something.
    EXPECT_EQ(index_bytes(r, "f.txt"), "a\n");
    EXPECT_EQ(r.read("f.txt"), "b\n");
}

TEST(StageLines, BareRepositoryHasNoWorkingDirectory) {
    TestRepo r;
    r.commit("base", {{"f.txt", "a\n"}});
    TestRepo bare = TestRepo::clone_of(r.str());
    bare.write("f.txt", "b\n");
    bare.git({"add", "f.txt"});
    // Opened as bare, its staged change still gives a patch, but there is no
    // working directory to run git in.
    ensure_libgit2();
    git_repository* raw = nullptr;
    // Opening the .git folder as bare makes libgit2 ignore the clone's working tree while its
    // index, with the staged change, stays readable.
    ASSERT_EQ(git_repository_open_bare(&raw, (bare.path() / ".git").c_str()), 0);
    RepoPtr repo(raw);
    // Unstage compares HEAD with the index, so the diff itself needs no working directory and the
    // refusal comes from the later step.
    Status s = stage_lines(repo.get(), "f.txt", 0, std::nullopt, Unstage);
    EXPECT_EQ(error_text(s), "this repository has no working directory");
}

namespace {

// What the index and the working tree hold for `file`: the index entry (mode
// and id) and the working path's kind and bytes.
std::string file_state(const fs::path& root, const std::string& file) {
    std::string out = tw::test::sh(root, {"git", "ls-files", "-s", "--", file});
    out += "|";
    fs::path p = root / file;
    // This test has to come before fs::exists, which follows links. The links made here point to
    // "target", which is not there, so they would otherwise be reported as absent.
    if (fs::is_symlink(p)) return out + "link " + fs::read_symlink(p).string();
    if (fs::exists(p)) return out + "file " + tw::test::read_file(p);
    return out + "absent";
}

}  // namespace

// A path that changes its kind (a file turned into a symbolic link, a link
// made or deleted) moves as a whole, exactly as git's own whole-file command
// moves it, run on a copy of the same repository; picking lines of it is
// refused and changes nothing.
TEST(StageLines, ChangeOfFileKindMovesAsAWhole) {
    auto file_to_link = [](TestRepo& r) {
        r.commit("base", {{"f", "a\nb\n"}});
        // The path has to be free first, because create_symlink fails on a name that exists.
        r.remove("f");
        fs::create_symlink("target", r.path() / "f");
    };
    auto link_to_file = [](TestRepo& r) {
        fs::create_symlink("target", r.path() / "f");
        r.commit("base");
        // The link is removed before the write, since opening a link for writing reaches its
        // target and would leave the path a link.
        r.remove("f");
        r.write("f", "text\n");
    };
    auto new_link = [](TestRepo& r) {
        r.commit("base", {{"other", "x\n"}});
        fs::create_symlink("target", r.path() / "f");
    };
    auto deleted_link = [](TestRepo& r) {
        fs::create_symlink("target", r.path() / "f");
        r.commit("base");
        r.remove("f");
    };
    auto staged_file_to_link = [&](TestRepo& r) {
        file_to_link(r);
        r.git({"add", "--", "f"});
    };
    struct Case {
        const char* name;
        std::function<void(TestRepo&)> setup;
        LineStageMode mode;
        // The arguments after "git" for the command that should have the same effect. Discarding a
        // new link pairs with clean, not checkout: an untracked path has no index entry to
        // restore, so discarding it means deleting it.
        std::vector<std::string> git_equivalent;
    } cases[] = {
        {"file to link, stage", file_to_link, Stage, {"add", "--", "f"}},
        {"file to link, discard", file_to_link, Discard, {"checkout", "--", "f"}},
        {"link to file, stage", link_to_file, Stage, {"add", "--", "f"}},
        {"new link, stage", new_link, Stage, {"add", "--", "f"}},
        {"new link, discard", new_link, Discard, {"clean", "-fq", "--", "f"}},
        {"deleted link, stage", deleted_link, Stage, {"add", "--", "f"}},
        {"staged file to link, unstage", staged_file_to_link, Unstage, {"reset", "-q", "--", "f"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRepo r;
        c.setup(r);
        const std::string before = file_state(r.path(), "f");
        auto repo = open_repo(r);

        // Lines of it cannot be picked: nothing changes.
        Status some = stage_lines(repo.get(), "f", 0, std::vector<uint32_t>{0}, c.mode);
        EXPECT_TRUE(tw::test::contains(error_text(some), "cannot be picked one by one")) << error_text(some);
        EXPECT_EQ(file_state(r.path(), "f"), before);

        // The copy is taken after the refused call and before the accepted one, so git and
        // stage_lines start from the same state.
        fs::path twin = tw::test::make_temp_dir("twin");
        // Without copy_symlinks the copy would follow the link to its missing target instead of
        // reproducing the link, which is the very thing under test.
        fs::copy(r.path(), twin, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        tw::test::sh(twin, [&] {
            std::vector<std::string> argv{"git"};
            argv.insert(argv.end(), c.git_equivalent.begin(), c.git_equivalent.end());
            return argv;
        }());
        ASSERT_EQ(error_text(stage_lines(repo.get(), "f", 0, std::nullopt, c.mode)), "<ok>");
        std::string ours = file_state(r.path(), "f");
        // Guards against an empty match: if neither stage_lines nor git had done anything, the
        // comparison below would pass as well.
        EXPECT_NE(ours, before);
        EXPECT_EQ(ours, file_state(twin, "f"));
    }
}

namespace {

// Records each `git apply` the code under test starts (the wrapper is first on
// PATH while `use` runs), then runs the real git.
struct GitApplyLog {
    fs::path dir = tw::test::make_temp_dir("git-wrapper");
    // Built from dir, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    fs::path log = dir / "applies";
    GitApplyLog() {
        // The real git is looked up before PATH is changed. The wrapper then runs it by this path
        // and cannot end up calling itself.
        std::string real = tw::test::sh(dir, {"sh", "-c", "command -v git"});
        while (!real.empty() && real.back() == '\n') real.pop_back();
        // The spaces around $* let " apply " match as a whole word anywhere in the arguments,
        // including first or last. A match appends one line to the log, and then exec hands over
        // the same arguments, input and exit status, so the caller sees plain git.
        tw::test::write_file(dir / "git", "#!/bin/sh\ncase \" $* \" in *\" apply \"*) echo \"$*\" >> '" +
                                              log.string() + "';; esac\nexec '" + real + "' \"$@\"\n");
        fs::permissions(dir / "git", fs::perms::owner_all);
    }
    // How many times `call` started `git apply`.
    int count(const std::function<void()>& call) {
        // Drops what earlier calls logged, so the count covers this call alone. Removing a log
        // that does not exist is no error.
        fs::remove(log);
        // Copied into a string, because the pointer from getenv may no longer be valid once setenv
        // replaces the variable.
        const std::string path = std::getenv("PATH");
        setenv("PATH", (dir.string() + ":" + path).c_str(), 1);
        call();
        setenv("PATH", path.c_str(), 1);
        // The wrapper creates the log on its first match, so no file means that no apply was
        // started.
        if (!fs::exists(log)) return 0;
        std::string text = tw::test::read_file(log);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
};

}  // namespace

// The index entry written in this process is the one `git apply --cached` of
// the same patch writes on a copy of the repository: same mode, blob and
// (empty) file data. Entries git must judge still go to git.
TEST(StageLines, IndexEditedInProcessAsGitApplyWould) {
    auto sel = [](std::initializer_list<uint32_t> v) { return LineSelection(std::vector<uint32_t>(v)); };
    const std::string abe = "a\nb\ne\n", acde = "a\nc\nd\ne\n";
    struct Case {
        const char* name;
        std::function<void(TestRepo&)> setup;
        LineStageMode mode;
        LineSelection lines;
        // Whether the entry is expected to be written without starting `git apply`. It is false
        // for an intent-to-add entry and for an untracked file, where exactly one start is
        // expected.
        bool in_process;
    } cases[] = {
        {"one line", [&](TestRepo& r) { r.commit("b", {{"f", abe}}); r.write("f", acde); }, Stage, sel({2}), true},
        {"crlf", [](TestRepo& r) { r.commit("b", {{"f", "a\r\nb\r\n"}}); r.write("f", "a\r\nB\r\nc\r\n"); }, Stage,
         sel({2}), true},
        {"no final newline", [](TestRepo& r) { r.commit("b", {{"f", "a\nb"}}); r.write("f", "a\nb\nc\n"); }, Stage,
         sel({3}), true},
        {"executable",
         [&](TestRepo& r) {
             r.commit("b", {{"f", abe}});
             fs::permissions(r.path() / "f", fs::perms::owner_exec, fs::perm_options::add);
             // Puts the executable mode into the index, so the edited entry has to keep that mode
             // and not fall back to the one of a plain file.
             r.git({"add", "f"});
             r.write("f", acde);
         },
         Stage, sel({2}), true},
        {"line ends turned back by attributes",
         [](TestRepo& r) {
             r.commit("b", {{".gitattributes", "f text eol=crlf\n"}, {"f", "a\nb\n"}});
             r.write("f", "a\r\nB\r\nc\r\n");
         },
         Stage, sel({3}), true},
        {"unstage", [&](TestRepo& r) { r.commit("b", {{"f", abe}}); r.write("f", acde); r.git({"add", "f"}); },
         Unstage, sel({2}), true},
        {"unstage, staged new file", [](TestRepo& r) { r.commit("b"); r.write("f", "1\n2\n"); r.git({"add", "f"}); },
         Unstage, sel({0}), true},
        {"whole hunk", [&](TestRepo& r) { r.commit("b", {{"f", abe}}); r.write("f", acde); }, Stage, std::nullopt,
         true},
        {"intent to add", [](TestRepo& r) { r.commit("b"); r.write("f", "1\n2\n"); r.git({"add", "-N", "f"}); },
         Stage, sel({0}), false},
        {"untracked", [](TestRepo& r) { r.commit("b"); r.write("f", "1\n2\n"); }, Stage, sel({1}), false},
    };
    GitApplyLog git_log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRepo r;
        r.commit("base", {{"other", "x\n"}});
        c.setup(r);
        auto repo = open_repo(r);
        // Has to be built before stage_lines runs, since that changes the index and with it the
        // diff. The copy is taken before that too, and gets this same text on its standard input.
        auto patch = build_hunk_patch(repo.get(), "f", 0, c.lines, c.mode);
        ASSERT_TRUE(patch) << patch.error().display();
        fs::path twin = tw::test::make_temp_dir("twin");
        fs::copy(r.path(), twin, fs::copy_options::recursive);
        std::vector<std::string> apply = {"git", "apply", "--cached"};
        // The patch leads from HEAD to the index, so unstaging applies it backwards.
        if (c.mode == Unstage) apply.emplace_back("--reverse");
        apply.insert(apply.end(), {"--whitespace=nowarn", "-"});
        tw::test::sh(twin, apply, *patch);

        // A failing ASSERT inside the lambda returns from the lambda only, so count still goes on
        // to restore PATH.
        int applies = git_log.count(
            [&] { ASSERT_EQ(error_text(stage_lines(repo.get(), "f", 0, c.lines, c.mode)), "<ok>"); });
        EXPECT_EQ(applies, c.in_process ? 0 : 1);
        // Entry (mode, blob, file data) and what status makes of it.
        for (std::vector<std::string> look : {std::vector<std::string>{"ls-files", "-s", "--debug", "--", "f"},
                                              std::vector<std::string>{"status", "--porcelain"}}) {
            // With --debug, ls-files also prints the file data stored in the entry, such as times
            // and size. That shows a difference that mode and blob id alone would hide.
            look.insert(look.begin(), "git");
            EXPECT_EQ(tw::test::sh(r.path(), look), tw::test::sh(twin, look));
        }
    }
}

// A lock held by another program: nothing is written here, and git words the
// refusal as it always has.
TEST(StageLines, HeldIndexLockIsGitsToReport) {
    TestRepo r;
    r.commit("base", {{"f", "a\nb\ne\n"}});
    r.write("f", "a\nc\nd\ne\n");
    const std::string before = index_bytes(r, "f");
    // Git takes the lock by creating this file and fails if it exists, so an empty one is enough
    // to look like another program at work.
    tw::test::write_file(r.path() / ".git" / "index.lock", "");
    auto repo = open_repo(r);
    std::string text = error_text(stage_lines(repo.get(), "f", 0, std::vector<uint32_t>{2}, Stage));
    EXPECT_TRUE(tw::test::contains(text, "index.lock")) << text;
    fs::remove(r.path() / ".git" / "index.lock");
    EXPECT_EQ(index_bytes(r, "f"), before);
}

// A tracked file reached through a link to a folder is not the file the diff
// compares: the diff shows it deleted, and the patch follows the diff.
TEST(StageLines, PathThroughLinkedFolderFollowsTheDiff) {
    // Long enough that only the lines around the change would need a diff.
    std::string lines, edited, removal;
    for (int i = 1; i <= 40; ++i) {
        lines += std::to_string(i) + "\n";
        edited += (i == 20 ? std::string("twenty") : std::to_string(i)) + "\n";
        removal += "-" + std::to_string(i) + "\n";
    }
    TestRepo r;
    r.commit("base", {{"dir/f", lines}});
    fs::path elsewhere = tw::test::make_temp_dir("elsewhere");
    tw::test::write_file(elsewhere / "f", edited);
    fs::remove_all(r.path() / "dir");
    // dir/f can still be opened after this, but through a link, and git does not treat a path
    // beyond a link as the tracked file.
    fs::create_directory_symlink(elsewhere, r.path() / "dir");
    auto repo = open_repo(r);
    auto patch = build_hunk_patch(repo.get(), "dir/f", 0, std::nullopt, Stage);
    EXPECT_EQ(patch ? *patch : patch.error().display(), "--- a/dir/f\n+++ b/dir/f\n@@ -1,40 +0,0 @@\n" + removal);
}

// In files long enough that only the lines around a change are diffed, every
// hunk's patch holds exactly the hunk the window's diff shows (same starts,
// same lines), with the working tree's bytes read through the filters the
// diff uses.
TEST(StageLines, LongFileHunksAreTheShownHunks) {
    auto numbered = [](int n, const std::string& eol, std::map<int, std::string> edits = {}) {
        std::string s;
        for (int i = 1; i <= n; ++i) s += (edits.count(i) ? edits[i] : "line " + std::to_string(i)) + eol;
        return s;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> committed;
        std::string work;
        std::vector<std::string> config = {};
    } cases[] = {
        {"two hunks", {{"f", numbered(60, "\n")}}, numbered(60, "\n", {{15, "fifteen"}, {45, "forty-five"}})},
        {"crlf bytes", {{"f", numbered(60, "\r\n")}}, numbered(60, "\r\n", {{30, "thirty"}})},
        {"eol attribute", {{".gitattributes", "f text eol=crlf\n"}, {"f", numbered(60, "\n")}},
         numbered(60, "\r\n", {{30, "thirty"}})},
        {"autocrlf", {{"f", numbered(60, "\n")}}, numbered(60, "\r\n", {{30, "thirty"}}), {"core.autocrlf", "true"}},
        {"ident", {{".gitattributes", "f ident\n"}, {"f", numbered(60, "\n", {{10, "$Id$"}})}},
         numbered(60, "\n", {{10, "$Id: 0123456789012345678901234567890123456789 $"}, {40, "forty"}})},
        {"no final newline", {{"f", numbered(60, "\n") + "end"}}, numbered(60, "\n", {{57, "x"}}) + "end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRepo r;
        // Set before the commit and the write, so the setting already holds when the files are
        // added and when they are compared.
        if (!c.config.empty()) r.git({"config", c.config[0], c.config[1]});
        r.commit("base", c.committed);
        r.write("f", c.work);
        auto repo = open_repo(r);
        auto shown = diff_workdir_file(repo.get(), "f", false, false);
        ASSERT_TRUE(shown) << shown.error().display();
        // With no hunks the loop below would check nothing and the case would pass unnoticed.
        ASSERT_FALSE(shown->hunks.empty());
        for (size_t h = 0; h < shown->hunks.size(); ++h) {
            const DiffHunk& hunk = shown->hunks[h];
            // This only builds text and changes neither side, so the hunk numbers in shown stay
            // valid through the whole loop.
            auto patch = build_hunk_patch(repo.get(), "f", h, std::nullopt, Stage);
            ASSERT_TRUE(patch) << patch.error().display();
            std::vector<std::string> rows;
            std::string text = *patch;
            for (size_t pos = 0; pos < text.size();) {
                size_t end = text.find('\n', pos);
                rows.push_back(text.substr(pos, end - pos));
                pos = end + 1;
            }
            ASSERT_GE(rows.size(), 3u);
            // Rows 0 and 1 are the "---" and "+++" names, so row 2 is the range line and the body
            // starts at row 3.
            auto starts = parse_hunk_starts(rows[2]), want = parse_hunk_starts(hunk.header);
            ASSERT_TRUE(starts && want);
            EXPECT_EQ(starts->old_start, want->old_start);
            EXPECT_EQ(starts->new_start, want->new_start);
            std::vector<std::string> body, want_body;
            for (size_t i = 3; i < rows.size(); ++i) {
                // The "no newline" marker is a row of the patch but not one of the hunk's lines.
                if (rows[i].starts_with("\\")) continue;
                std::string row = rows[i];
                while (!row.empty() && row.back() == '\r') row.pop_back();
                // The patch keeps the CR that belongs to the file's bytes, while the shown content
                // comes without line ends, so it is taken off before comparing.
                body.push_back(row);
            }
            for (const DiffLine& line : hunk.lines)
                want_body.push_back((line.kind == DiffLineKind::Addition   ? "+"
                                     : line.kind == DiffLineKind::Deletion ? "-"
                                                                           : " ") +
                                    line.content);
            EXPECT_EQ(body, want_body);
        }
        // The number of hunks is one past the last valid position, so it must give an error.
        auto gone = build_hunk_patch(repo.get(), "f", shown->hunks.size(), std::nullopt, Stage);
        EXPECT_FALSE(gone);
    }
}
