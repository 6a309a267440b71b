#include "core/workdir/patch.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

namespace {

// Bytes no text diff can carry: git writes them only in its binary form.
const std::string kBinary = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(64, '\xff');
const std::string kBinary2 = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(64, '\x01');
// A text file in Latin-1, as an older project keeps its sources.
const std::string kLatin1 = "caf\xe9 cr\xe8me\n";
const std::string kLatin1Changed = "caf\xe9 cr\xe8me br\xfbl\xe9e\n";

// The tree of everything in the working tree (tracked or not), as git would
// commit it; the repository's index is left as it was.
std::string worktree_tree(const TestRepo& repo) {
    const std::string index = "GIT_INDEX_FILE='" + (make_temp_dir("index") / "index").string() + "' ";
    std::string out = sh(repo.path(), {"sh", "-c", index + "git add -A && " + index + "git write-tree"});
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The base every round trip starts from; the last line of a.txt is blank, so a
// diff that touches the end of it ends with a context line holding one blank.
void commit_base(TestRepo& repo) {
    repo.commit("base", {{"a.txt", "one\ntwo\nthree\n\n"},
                         {"old name.txt", "moves\nunchanged\n"},
                         {"pic.bin", kBinary},
                         {"latin1.txt", kLatin1}});
}

}  // namespace

// Each export is git's own output byte for byte, applies after a check to a
// clone of where it started, and the clone then holds exactly what the
// exported side holds. Every case changes a Latin-1 file too: its bytes are
// no UTF-8 and must come through unchanged.
TEST(Patch, ExportsRoundTripThroughCheckAndApply) {
    struct Made {
        Result<Bytes> patch;
        std::string tree;    // the tree the clone must reach
        std::string by_git;  // git's own output for the same export
    };
    struct Case {
        const char* name;
        // Changes `origin` (a repository at the base) and exports.
        std::function<Made(TestRepo&, git_repository*)> make;
    } cases[] = {
        {"one commit",
         [](TestRepo& origin, git_repository* repo) {
             std::string id = origin.commit(
                 "edit", {{"a.txt", "one\ntwo\nTHREE\n\n"}, {"new.txt", "new\n"}, {"latin1.txt", kLatin1Changed}});
             return Made{format_commit_patch(repo, id), origin.git({"rev-parse", id + "^{tree}"}),
                         sh(origin.path(), {"git", "format-patch", "-1", id, "--stdout"})};
         }},
        {"a comparison of two commits",
         [](TestRepo& origin, git_repository* repo) {
             std::string from = origin.head();
             origin.commit("edit", {{"a.txt", "ONE\ntwo\nthree\n\n"}, {"latin1.txt", kLatin1Changed}});
             origin.git({"mv", "old name.txt", "new name.txt"});
             std::string to = origin.commit("rename and binary", {{"pic.bin", kBinary2}});
             return Made{format_comparison_patch(repo, from, to), origin.git({"rev-parse", to + "^{tree}"}),
                         sh(origin.path(), {"git", "diff", "--binary", from + ".." + to})};
         }},
        {"the working tree",
         [](TestRepo& origin, git_repository* repo) {
             origin.write("a.txt", "one\ntwo\nthree, changed\n\n");
             origin.git({"mv", "old name.txt", "new name.txt"});
             origin.write("added.txt", "added\n");
             origin.git({"add", "added.txt"});
             origin.write("pic.bin", kBinary2);
             origin.write("latin1.txt", kLatin1Changed);
             return Made{format_workdir_patch(repo, false), worktree_tree(origin),
                         sh(origin.path(), {"git", "diff", "--binary", "HEAD"})};
         }},
        {"the staged changes",
         [](TestRepo& origin, git_repository* repo) {
             origin.write("a.txt", "one\ntwo\nstaged\n\n");
             origin.git({"add", "a.txt"});
             origin.write("a.txt", "one\ntwo\nnot staged\n\n");
             origin.git({"mv", "old name.txt", "new name.txt"});
             origin.write("latin1.txt", kLatin1Changed);
             origin.git({"add", "latin1.txt"});
             return Made{format_workdir_patch(repo, true), origin.git({"write-tree"}),
                         sh(origin.path(), {"git", "diff", "--binary", "--cached"})};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRepo origin;
        commit_base(origin);
        TestRepo clone = TestRepo::clone_of(origin.str());
        auto git2 = open_git2(origin.path());
        auto [patch, want_tree, by_git] = c.make(origin, git2.get());
        ASSERT_TRUE(patch) << patch.error().display();
        // Whole, as git wrote it: the final newline is there for git apply,
        // and the Latin-1 lines are the file's own bytes.
        EXPECT_EQ(patch->data, by_git);
        EXPECT_TRUE(contains(patch->data, "+caf\xe9 cr\xe8me br\xfbl\xe9e\n"));

        auto target = open_git2(clone.path());
        EXPECT_EQ(error_of(check_patch(target.get(), *patch)), "<ok>");
        auto applied = apply_patch(target.get(), *patch, false);
        EXPECT_TRUE(applied) << applied.error().display();
        EXPECT_EQ(worktree_tree(clone), want_tree);
        EXPECT_EQ(clone.read("latin1.txt"), kLatin1Changed);
    }
}

TEST(Patch, NothingToExportIsAnEmptyText) {
    TestRepo repo;
    commit_base(repo);
    auto git2 = open_git2(repo.path());
    EXPECT_EQ(format_workdir_patch(git2.get(), false).value().data, "");
    EXPECT_EQ(format_workdir_patch(git2.get(), true).value().data, "");
    EXPECT_EQ(format_comparison_patch(git2.get(), repo.head(), repo.head()).value().data, "");

    // Without a commit there is no HEAD: the changes against the index count.
    TestRepo unborn;
    unborn.write("f.txt", "staged\n");
    unborn.git({"add", "f.txt"});
    unborn.write("f.txt", "changed\n");
    auto fresh = open_git2(unborn.path());
    auto patch = format_workdir_patch(fresh.get(), false);
    ASSERT_TRUE(patch) << patch.error().display();
    EXPECT_TRUE(contains(patch->data, "-staged\n+changed\n")) << patch->data;
}

// A patch that does not apply cleanly fails the check with git's reason and
// applies three-way exactly as `git apply --3way` does.
TEST(Patch, PatchThatDoesNotApplyCleanlyAppliesThreeWayAsGitDoes) {
    TestRepo origin;
    origin.commit("base", {{"a.txt", "1\n2\n3\n4\n5\n6\n7\n"}});
    TestRepo ours = TestRepo::clone_of(origin.str());
    std::string id = origin.commit("theirs", {{"a.txt", "1\n2\nTHREE\n4\n5\n6\n7\n"}});
    auto source = open_git2(origin.path());
    Bytes patch = format_commit_patch(source.get(), id).value();

    // A line of the patch's context changed: it no longer applies as it is,
    // while a merge keeps both changes.
    ours.commit("ours", {{"a.txt", "1\n2\n3\n4\n5\nSIX\n7\n"}});
    TestRepo by_git = TestRepo::clone_of(ours.str());
    auto target = open_git2(ours.path());
    const std::string before = tree_listing(ours.path());
    std::string why = error_of(check_patch(target.get(), patch));
    EXPECT_TRUE(contains(why, "patch does not apply")) << why;
    EXPECT_EQ(error_of(apply_patch(target.get(), patch, false)), why);
    EXPECT_EQ(tree_listing(ours.path()), before);

    auto applied = apply_patch(target.get(), patch, true);
    ASSERT_TRUE(applied) << applied.error().display();
    EXPECT_EQ(ours.read("a.txt"), "1\n2\nTHREE\n4\n5\nSIX\n7\n");
    by_git.git({"apply", "--3way"}, patch.data);
    EXPECT_EQ(ours.read("a.txt"), by_git.read("a.txt"));
    EXPECT_EQ(ours.git({"ls-files", "-s"}), by_git.git({"ls-files", "-s"}));
    EXPECT_EQ(ours.git({"status", "--porcelain"}), by_git.git({"status", "--porcelain"}));
}

// Bad input gets git's or our own clear text and changes nothing.
TEST(Patch, BadInputIsRefusedAndChangesNothing) {
    TestRepo repo;
    commit_base(repo);
    std::string head = repo.head();
    // A patch of a file this repository never held: not even a three-way
    // merge has the blob it starts from.
    TestRepo stranger;
    stranger.commit("one", {{"a.txt", "someone else's\nfile\n"}});
    std::string foreign_id = stranger.commit("two", {{"a.txt", "someone else's\nchanged file\n"}});
    auto stranger_git2 = open_git2(stranger.path());
    Bytes foreign = format_commit_patch(stranger_git2.get(), foreign_id).value();

    auto git2 = open_git2(repo.path());
    const auto outside = make_temp_dir("written");
    const std::string listing = tree_listing(repo.path());
    struct Case {
        const char* name;
        std::function<std::string()> run;
        std::string message;  // the whole text, or a part of git's own after "~"
    } cases[] = {
        {"empty patch, check", [&] { return error_of(check_patch(git2.get(), Bytes{})); }, "~No valid patches in input"},
        {"empty patch, apply", [&] { return error_of(apply_patch(git2.get(), Bytes{}, false)); }, "~No valid patches in input"},
        {"foreign patch, three-way",
         [&] { return error_of(apply_patch(git2.get(), foreign, true)); },
         "~repository lacks the necessary blob"},
        {"commit id reading as an option",
         [&] { return error_of(format_commit_patch(git2.get(), "-o" + outside.string())); },
         "commit id must not start with \"-\""},
        {"from id reading as an option",
         [&] { return error_of(format_comparison_patch(git2.get(), "--output=" + (outside / "f").string(), head)); },
         "from id must not start with \"-\""},
        {"to id reading as an option",
         [&] { return error_of(format_comparison_patch(git2.get(), head, "--output=" + (outside / "t").string())); },
         "to id must not start with \"-\""},
        {"an id naming no commit",
         [&] { return error_of(format_commit_patch(git2.get(), "no-such-commit")); },
         "~no-such-commit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.run();
        if (c.message.starts_with('~')) {
            EXPECT_TRUE(contains(text, c.message.substr(1))) << text;
        } else {
            EXPECT_EQ(text, c.message);
        }
        EXPECT_EQ(tree_listing(repo.path()), listing);
        EXPECT_EQ(tree_listing(outside), "");
    }
}

TEST(Patch, BareRepositoryExportsButAppliesNothing) {
    TestRepo work;
    commit_base(work);
    std::string id = work.commit("edit", {{"a.txt", "changed\n"}});
    std::string bare_dir = (make_temp_dir("bare") / "b.git").string();
    sh(work.path(), {"git", "clone", "-q", "--bare", work.str(), bare_dir});
    auto git2 = open_git2(bare_dir);
    auto patch = format_commit_patch(git2.get(), id);
    ASSERT_TRUE(patch) << patch.error().display();
    EXPECT_TRUE(contains(patch->data, "+changed\n"));
    EXPECT_EQ(error_of(apply_patch(git2.get(), *patch, false)), "this repository has no working directory");
    EXPECT_EQ(error_of(apply_patch(git2.get(), *patch, true)), "this repository has no working directory");
}
