/*
 * Splits texts with git conflict markers into plain and conflict chunks, settles single blocks,
 * and reads and writes whole work tree files. The parser rules are checked on literal strings
 * through `shape`, the file functions on temporary repositories, some of them left in a real
 * failed merge. Settling a block takes its index, counted from 0 among the blocks still in the
 * file, so later indexes move down after each success. The file is written back with LF line ends
 * and not staged, and a settlement that fails leaves it unchanged.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/workdir/conflict.hpp"
#include "core/base/json.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

// The chunks of a text in one comparable line: "P[a,b]" for a plain run,
// "C[ours|theirs]" for a block, or the error text.
std::string shape(std::string_view text) {
    auto chunks = parse_conflicts(text);
    if (!chunks) return chunks.error().display();
    auto join = [](const std::vector<std::string>& v) {
        std::string s;
        for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + v[i];
        return s;
    };
    std::string out;
    for (const auto& c : *chunks) {
        if (!out.empty()) out += ' ';
        // An empty side shows as nothing, so "C[|t]" is a block whose first side has no lines.
        out += c.is_conflict ? "C[" + join(c.ours) + "|" + join(c.theirs) + "]" : "P[" + join(c.lines) + "]";
    }
    return out;
}

// A file with two conflicting places, a markdown underline of equals signs
// outside them, and a line that only looks like a marker (indented).
void make_two_block_conflict(TestRepo& r, bool diff3) {
    // The style must be set before the merge, since git writes the markers, and with diff3 the
    // base section, at that moment.
    if (diff3) r.git({"config", "merge.conflictStyle", "diff3"});
    // Lines l2 and l8 change on both branches. The five equal lines between them keep git from
    // joining the two places into one block.
    const std::string base = "Title\n=======\nl1\nl2\nl3\nl4\nl5\nl6\n <<<<<<< not a marker\nl8\n";
    r.commit("base", {{"f.txt", base}});
    r.git({"checkout", "-q", "-b", "side"});
    r.commit("side", {{"f.txt", "Title\n=======\nl1\nSIDE2\nl3\nl4\nl5\nl6\n <<<<<<< not a marker\nSIDE8\n"}});
    r.git({"checkout", "-q", "main"});
    r.commit("main", {{"f.txt", "Title\n=======\nl1\nMAIN2\nl3\nl4\nl5\nl6\n <<<<<<< not a marker\nMAIN8\n"}});
    // The merge has to stop with a conflict, or the tests that follow would have no markers to
    // work on.
    EXPECT_NE(r.git_status({"merge", "side"}), 0);
}

}  // namespace

TEST(ConflictParse, MarkerAndLineRules) {
    // A marker is at least seven equal characters at the start of a line. In the case that yields
    // "C[|t,u]" the first side is empty, t goes to the second, the bars open a base section that
    // swallows b, and the next separator leads back to the second side for u. A final line break
    // adds no empty line, and a block still open at the end fails the whole text.
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"", ""},
        {"a\nb\n", "P[a,b]"},
        {"a\r\nb", "P[a,b]"},
        {"a\r\nb\r", "P[a,b\r]"},  // a CR without LF stays
        {"x\n<<<<<<< HEAD\no\n=======\nt\n>>>>>>> side\ny\n", "P[x] C[o|t] P[y]"},
        {"<<<<<<<\r\no\r\n=======\r\nt\r\n>>>>>>>\r\n", "C[o|t]"},
        // eight equals separate; six are content; an indented marker is content
        {"<<<<<<<\no\n======\n ========\n========\nt\n>>>>>>>\n", "C[o,======, ========|t]"},
        // blocks do not nest; a lone separator or closer outside is plain text
        {"=======\n>>>>>>> x\n<<<<<<< a\n<<<<<<< b\n=======\nt\n>>>>>>>\n", "P[=======,>>>>>>> x] C[<<<<<<< b|t]"},
        // the base section is dropped, markers may come in any order
        {"<<<<<<< a\no\n||||||| base\nb\n=======\nt\n>>>>>>> c\n", "C[o|t]"},
        {"<<<<<<<\n=======\nt\n|||||||\nb\n=======\nu\n>>>>>>>\n", "C[|t,u]"},
        {"<<<<<<<\no\n=======\n>>>>>>>\n<<<<<<<\n=======\nt\n>>>>>>>", "C[o|] C[|t]"},
        {"a\n<<<<<<< HEAD\no\n=======\n", "unterminated conflict markers in file"},
    };
    for (const auto& c : cases) EXPECT_EQ(shape(c.text), c.want) << c.text;
}

TEST(ConflictParse, RawKeepsTheWholeBlock) {
    auto chunks = parse_conflicts("<<<<<<< HEAD\no\n||||||| b\nbase\n=======\nt\n>>>>>>> side\n");
    ASSERT_TRUE(chunks);
    ASSERT_EQ(chunks->size(), 1u);
    // The raw lines hold what `ours` and `theirs` leave out: the markers with their labels and the
    // base section. With them an unsettled block can be written back as it was.
    EXPECT_EQ((*chunks)[0].raw, (std::vector<std::string>{"<<<<<<< HEAD", "o", "||||||| b", "base", "=======", "t",
                                                          ">>>>>>> side"}));
}

TEST(ConflictFile, SegmentsAndResolutionsOfARealMerge) {
    TestRepo r;
    make_two_block_conflict(r, false);
    auto repo = open_git2(r.path());

    auto segs = load_conflict_segments(repo.get(), "f.txt");
    ASSERT_TRUE(segs) << segs.error().display();
    // The underline of seven equals signs lies outside a block and stays in the first plain chunk.
    // For plain chunks both sides are empty, for conflicts `lines` is.
    EXPECT_EQ(to_json(*segs),
              R"([{"isConflict":false,"lines":["Title","=======","l1"],"ours":[],"theirs":[]},)"
              R"({"isConflict":true,"lines":[],"ours":["MAIN2"],"theirs":["SIDE2"]},)"
              R"({"isConflict":false,"lines":["l3","l4","l5","l6"," <<<<<<< not a marker"],"ours":[],"theirs":[]},)"
              R"({"isConflict":true,"lines":[],"ours":["MAIN8"],"theirs":["SIDE8"]}])");

    // Settling block 1 leaves block 0 untouched, labels included; the
    // remaining block is then block 0.
    ASSERT_TRUE(apply_conflict_choice(repo.get(), "f.txt", 1, "both"));
    // The choice "both" puts ours before theirs, so MAIN8 precedes SIDE8.
    EXPECT_EQ(r.read("f.txt"),
              "Title\n=======\nl1\n<<<<<<< HEAD\nMAIN2\n=======\nSIDE2\n>>>>>>> side\nl3\nl4\nl5\nl6\n"
              " <<<<<<< not a marker\nMAIN8\nSIDE8\n");
    // One block is left and its index is 0, so index 1, valid a moment ago, now names nothing.
    EXPECT_EQ(error_of(apply_conflict_choice(repo.get(), "f.txt", 1, "ours")), "conflict block 1 not found in f.txt");
    ASSERT_TRUE(apply_conflict_choice(repo.get(), "f.txt", 0, "theirs"));
    EXPECT_EQ(r.read("f.txt"), "Title\n=======\nl1\nSIDE2\nl3\nl4\nl5\nl6\n <<<<<<< not a marker\nMAIN8\nSIDE8\n");
    // Nothing was staged: git still sees the path as conflicted.
    EXPECT_EQ(r.git({"status", "--porcelain"}), "UU f.txt");
}

TEST(ConflictFile, Diff3BlocksDropOnlyTheSettledBase) {
    TestRepo r;
    make_two_block_conflict(r, true);
    auto repo = open_git2(r.path());
    auto segs = load_conflict_segments(repo.get(), "f.txt");
    ASSERT_TRUE(segs);
    // Plain, conflict, plain, conflict: the base sections add no chunks, and their lines appear in
    // neither side.
    ASSERT_EQ(segs->size(), 4u);
    EXPECT_EQ((*segs)[1].ours, std::vector<std::string>{"MAIN2"});
    EXPECT_EQ((*segs)[1].theirs, std::vector<std::string>{"SIDE2"});

    ASSERT_TRUE(apply_conflict_choice(repo.get(), "f.txt", 0, "ours"));
    std::string text = r.read("f.txt");
    EXPECT_TRUE(contains(text, "\nl1\nMAIN2\nl3\n")) << text;
    EXPECT_FALSE(contains(text, "\nl2\n")) << text;     // the settled block's base is gone
    EXPECT_TRUE(contains(text, "\nl8\n=======\n")) << text;  // the other block keeps its base
}

TEST(ConflictFile, CrlfConflictComesBackWithLf) {
    TestRepo r;
    r.commit("base", {{"w.txt", "a\r\nb\r\nc\r\n"}});
    r.git({"checkout", "-q", "-b", "side"});
    r.commit("side", {{"w.txt", "a\r\nSIDE\r\nc\r\n"}});
    r.git({"checkout", "-q", "main"});
    r.commit("main", {{"w.txt", "a\r\nMAIN\r\nc\r\n"}});
    EXPECT_NE(r.git_status({"merge", "side"}), 0);
    auto repo = open_git2(r.path());

    auto segs = load_conflict_segments(repo.get(), "w.txt");
    ASSERT_TRUE(segs);
    // The carriage returns are gone from plain lines and from both sides alike.
    EXPECT_EQ(to_json(*segs), R"([{"isConflict":false,"lines":["a"],"ours":[],"theirs":[]},)"
                              R"({"isConflict":true,"lines":[],"ours":["MAIN"],"theirs":["SIDE"]},)"
                              R"({"isConflict":false,"lines":["c"],"ours":[],"theirs":[]}])");
    // The replacement text is split by the same rule, so its CR LF endings vanish too. The whole
    // file is joined with LF, including the lines a and c that no one touched.
    ASSERT_TRUE(apply_conflict_text(repo.get(), "w.txt", 0, "x\r\ny\r\n"));
    EXPECT_EQ(r.read("w.txt"), "a\nx\ny\nc\n");
}

TEST(ConflictFile, ResolutionTable) {
    TestRepo r;
    auto repo = open_git2(r.path());
    // Block 0 has an empty first side and block 1 has both sides filled, so one text serves for
    // removal, for joining and for an index past the end. The file need not be tracked or in a
    // merge.
    const std::string two = "<<<<<<< a\n=======\nt\n>>>>>>> b\n<<<<<<< c\no\n=======\nu\n>>>>>>> d\n";
    struct Case {
        std::string before;
        uint64_t block;
        // True passes `arg` as replacement text, false as the name of a choice.
        bool custom;
        std::string arg;
        // An empty custom text still counts as one empty line and gives "\n", whereas choosing an
        // empty side removes the block entirely. A single line break at the end of a custom text
        // adds no further line. With both a bad index and a bad choice, the missing block is
        // reported.
        std::string result;  // file after, or the error text (file then unchanged)
    } cases[] = {
        {two, 0, false, "ours", "<<<<<<< c\no\n=======\nu\n>>>>>>> d\n"},  // empty ours: block gone
        {two, 0, false, "both", "t\n<<<<<<< c\no\n=======\nu\n>>>>>>> d\n"},
        {"p\n<<<<<<<\no\n=======\nt\n>>>>>>>\nq", 0, false, "theirs", "p\nt\nq"},  // no final LF stays so
        {"<<<<<<<\no\n=======\nt\n>>>>>>>\n", 0, true, "", "\n"},
        {"p\n<<<<<<<\no\n=======\nt\n>>>>>>>\nq\n", 0, true, "x\n", "p\nx\nq\n"},
        {two, 0, false, "Ours", "unknown conflict choice: Ours"},
        {two, 2, false, "Ours", "conflict block 2 not found in r.txt"},
        {"plain\n", 0, false, "ours", "conflict block 0 not found in r.txt"},
        {"a\n<<<<<<<\no\n", 0, true, "x", "unterminated conflict markers in file"},
    };
    for (const auto& c : cases) {
        r.write("r.txt", c.before);
        Status st = c.custom ? apply_conflict_text(repo.get(), "r.txt", c.block, c.arg)
                             : apply_conflict_choice(repo.get(), "r.txt", c.block, c.arg);
        if (st) {
            EXPECT_EQ(r.read("r.txt"), c.result) << c.before;
        } else {
            EXPECT_EQ(st.error().display(), c.result) << c.before;
            // Both the choice and the markers are checked before anything is written.
            EXPECT_EQ(r.read("r.txt"), c.before);
        }
    }
    // Markers do not matter to whole-file reads and writes.
    r.write("r.txt", "a\n<<<<<<<\no\n");
    EXPECT_EQ(error_of(load_conflict_segments(repo.get(), "r.txt")), "unterminated conflict markers in file");
    // Only the segment loader needs well-formed markers, so a file with a broken block can still
    // be opened and repaired by hand.
    EXPECT_EQ(*read_workdir_text(repo.get(), "r.txt"), "a\n<<<<<<<\no\n");
}

TEST(ConflictFile, ReadErrorsAndPaths) {
    TestRepo r;
    // The byte order mark and the CR LF must come back unchanged from a whole-file read, unlike
    // the line ends after a settlement.
    r.write("sub/f.txt", "\xEF\xBB\xBFsub\r\n");
    // Neither 0xff nor 0xfe can occur in UTF-8, so this file must be refused and not altered
    // silently.
    r.write("bad.txt", "\xff\xfe");
    fs::create_directories(r.path() / "dir");
    auto repo = open_git2(r.path());

    // Components of a single dot are accepted, but a path with ".." is refused even if it would
    // end inside the tree, as "sub/../sub/f.txt" would. Error texts name the path exactly as it
    // was passed in.
    struct Case {
        std::string file;
        std::string want;  // the text read, or the error
    } cases[] = {
        {"sub/f.txt", "\xEF\xBB\xBFsub\r\n"},
        {"./sub/f.txt", "\xEF\xBB\xBFsub\r\n"},
        {"sub/./f.txt", "\xEF\xBB\xBFsub\r\n"},
        {"", "invalid repository path: "},
        {"/etc/hostname", "invalid repository path: /etc/hostname"},
        {"../x", "invalid repository path: ../x"},
        {"sub/../sub/f.txt", "invalid repository path: sub/../sub/f.txt"},
        {"bad.txt", "failed to read bad.txt: stream did not contain valid UTF-8"},
        {"none.txt", "failed to read none.txt: No such file or directory (os error 2)"},
        {"dir", "failed to read dir: Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        auto got = read_workdir_text(repo.get(), c.file);
        EXPECT_EQ(got ? *got : got.error().display(), c.want) << c.file;
    }
    // The repository's own data lies below the work tree root, yet is closed to both reading and
    // writing.
    EXPECT_FALSE(read_workdir_text(repo.get(), ".git/config"));
    EXPECT_FALSE(write_workdir_text(repo.get(), ".git/config", "x"));

    TestRepo bare = TestRepo::bare();
    auto bare_repo = open_git2(bare.path());
    EXPECT_EQ(error_of(read_workdir_text(bare_repo.get(), "f.txt")), "this repository has no working directory");
    // The path is checked before the work tree, so a bad path in a bare repository is reported as
    // a bad path.
    EXPECT_EQ(error_of(read_workdir_text(bare_repo.get(), "../f")), "invalid repository path: ../f");
}

TEST(ConflictFile, WritesReplaceTheFileWhole) {
    TestRepo r;
    r.write("run.sh", "old\n");
    fs::permissions(r.path() / "run.sh", fs::perms(0755));
    auto repo = open_git2(r.path());

    ASSERT_TRUE(write_workdir_text(repo.get(), "run.sh", "new"));
    EXPECT_EQ(r.read("run.sh"), "new");
    // Replacing a file through a temporary one gives it a new inode, so the mode must be carried
    // over or the script would lose its execute bit.
    EXPECT_EQ(fs::status(r.path() / "run.sh").permissions() & fs::perms::all, fs::perms(0755));
    // A missing file is created, and empty text gives a file of zero bytes without an added line
    // break.
    ASSERT_TRUE(write_workdir_text(repo.get(), "empty.txt", ""));
    EXPECT_EQ(r.read("empty.txt"), "");

    EXPECT_EQ(error_of(write_workdir_text(repo.get(), "nodir/x.txt", "x")),
              "failed to write nodir/x.txt: No such file or directory (os error 2)");
    // Missing parent directories are an error and are not created along the way.
    EXPECT_FALSE(fs::exists(r.path() / "nodir"));
    fs::create_directories(r.path() / "d");
    EXPECT_EQ(error_of(write_workdir_text(repo.get(), "d", "x")), "failed to write d: Is a directory (os error 21)");

    // No temporary file stays behind.
    for (const auto& e : fs::directory_iterator(r.path()))
        EXPECT_EQ(e.path().filename().string().find(".tarnwick-"), std::string::npos) << e.path();
}

// A name near the file system's limit of 255 bytes: the temporary file beside
// it must still have a name that fits.
TEST(ConflictFile, LongNamesAreResolvedAndWritten) {
    TestRepo r;
    // 246 + 4 is 250 bytes, which leaves 5 up to the limit. A temporary name made by adding more
    // than that to the full name would be refused by the file system.
    const std::string name = std::string(246, 'n') + ".txt";
    ASSERT_EQ(name.size(), 250u);
    r.write(name, "a\n<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> side\n");
    auto repo = open_git2(r.path());

    // Comparing text instead of a bool makes a failure print its error.
    EXPECT_EQ(error_of(apply_conflict_choice(repo.get(), name, 0, "theirs")), "<ok>");
    EXPECT_EQ(r.read(name), "a\ntheirs\n");
    EXPECT_EQ(error_of(write_workdir_text(repo.get(), name, "whole")), "<ok>");
    EXPECT_EQ(r.read(name), "whole");
    int entries = 0;
    // The comparison adds 1 for each entry other than .git, so a total of 1 means that the file
    // alone is there and no temporary one was left.
    for (const auto& e : fs::directory_iterator(r.path())) entries += e.path().filename() != ".git";
    EXPECT_EQ(entries, 1);
}

TEST(ConflictFile, SymbolicLinksDoNotLeadOutOfTheTree) {
    TestRepo r;
    fs::path outside = make_temp_dir("outside");
    write_file(outside / "secret.txt", "keep\n");
    r.write("real.txt", "in\n");
    fs::create_symlink(outside / "secret.txt", r.path() / "out.txt");
    fs::create_directory_symlink(outside, r.path() / "linkdir");
    fs::create_symlink("real.txt", r.path() / "alias.txt");
    fs::create_symlink(".git/config", r.path() / "cfg");
    auto repo = open_git2(r.path());

    // Three ways out: a link as the last component, a link as a parent directory, and a link that
    // stays below the root but leads into .git.
    for (const char* file : {"out.txt", "linkdir/secret.txt", "cfg"}) {
        EXPECT_FALSE(write_workdir_text(repo.get(), file, "gone")) << file;
        EXPECT_FALSE(read_workdir_text(repo.get(), file)) << file;
    }
    // The target does not exist yet, so checking the file alone would find nothing wrong; its
    // parent directory has to be resolved as well.
    EXPECT_FALSE(write_workdir_text(repo.get(), "linkdir/new.txt", "x"));
    EXPECT_EQ(read_file(outside / "secret.txt"), "keep\n");
    EXPECT_FALSE(fs::exists(outside / "new.txt"));

    // A link to a file of the tree is read and written through, and stays a link.
    EXPECT_EQ(*read_workdir_text(repo.get(), "alias.txt"), "in\n");
    ASSERT_TRUE(write_workdir_text(repo.get(), "alias.txt", "changed\n"));
    // Renaming a temporary file onto the link itself would replace the link with a plain file and
    // leave real.txt as it was. The write therefore has to go to the resolved target.
    EXPECT_TRUE(fs::is_symlink(r.path() / "alias.txt"));
    EXPECT_EQ(r.read("real.txt"), "changed\n");
}
