#include "core/history/file_history.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/git2.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using tw::test::TestRepo;

namespace {

std::vector<std::string> ids_of(const Result<std::vector<CommitSummary>>& list) {
    std::vector<std::string> ids;
    if (!list) {
        ADD_FAILURE() << list.error().display();
        return ids;
    }
    for (const auto& s : *list) ids.push_back(s.id);
    return ids;
}

}  // namespace

// One linear history covering additions, changes, a mode-only change, removal,
// re-addition, a rename and a folder.
TEST(FileHistory, ListsTheCommitsThatAddedChangedOrRemovedThePath) {
    TestRepo repo;
    std::string add = repo.commit("add", {{"a.txt", "1\n"}, {"other.txt", "o\n"}});
    std::string in_dir = repo.commit("other and dir", {{"other.txt", "o2\n"}, {"dir/x.txt", "x\n"}});
    std::string change = repo.commit("change a", {{"a.txt", "2\n"}});
    repo.git({"update-index", "--chmod=+x", "a.txt"});
    repo.git({"commit", "-q", "-m", "make a executable"});
    repo.remove("a.txt");
    std::string removal = repo.commit("remove a");
    std::string readd = repo.commit("add a again", {{"a.txt", "3\n"}});
    repo.git({"mv", "a.txt", "b.txt"});
    std::string rename = repo.commit("rename a to b");
    auto git2 = tw::test::open_git2(repo.path());

    struct {
        std::string file;
        uint64_t limit;
        std::vector<std::string> expected;
    } cases[] = {
        // The rename counts as a removal of a.txt; older history only where
        // the same path existed; the root commit comes last.
        {"a.txt", 100, {rename, readd, removal, change, add}},
        {"a.txt", 2, {rename, readd}},
        {"a.txt", 0, {}},
        {"b.txt", 100, {rename}},
        {"dir", 100, {in_dir}},
        {"dir/x.txt", 100, {in_dir}},
        {"never.txt", 100, {}},
        // A backslash is part of the name, not a separator.
        {"dir\\x.txt", 100, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " limit " + std::to_string(c.limit));
        EXPECT_EQ(ids_of(walk_file_history(git2.get(), c.file, c.limit)), c.expected);
    }

    auto first = walk_file_history(git2.get(), "a.txt", 1);
    ASSERT_TRUE(first) << first.error().display();
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0].summary, "rename a to b");
    EXPECT_EQ((*first)[0].parent_ids, std::vector<std::string>{readd});
}

// Only the first parent decides: a merge that brings a side change in is
// listed with the side commit; a merge that leaves the path as the first
// parent had it is not.
TEST(FileHistory, MergesAreJudgedAgainstTheirFirstParent) {
    TestRepo repo;
    std::string base = repo.commit("base", {{"f", "base\n"}, {"g", "g\n"}});
    repo.branch("side");
    repo.checkout("side");
    std::string side_f = repo.commit("side changes f", {{"f", "side\n"}});
    repo.checkout("main");
    std::string main_g = repo.commit("main changes g", {{"g", "main\n"}});
    repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
    std::string merge = repo.head();
    auto git2 = tw::test::open_git2(repo.path());

    EXPECT_EQ(ids_of(walk_file_history(git2.get(), "f", 100)), (std::vector<std::string>{merge, side_f, base}));
    // g changed on main, which is the merge's first parent: the merge is not listed.
    EXPECT_EQ(ids_of(walk_file_history(git2.get(), "g", 100)), (std::vector<std::string>{main_g, base}));
}

// A path that cannot name anything in a tree answers an empty list, like a
// path that never existed; it never matches another path.
TEST(FileHistory, PathsThatNameNothingAnswerAnEmptyListAndAnUnbornHeadFails) {
    TestRepo repo;
    repo.commit("one", {{"a", "1\n"}, {"x.txt", "x\n"}});
    auto git2 = tw::test::open_git2(repo.path());
    const std::string names_nothing[] = {
        "", "/etc/passwd", "./x.txt", ".", "../a", "x/../../a", std::string("a\0b", 3),
    };
    for (const std::string& file : names_nothing) {
        auto r = walk_file_history(git2.get(), file, 10);
        ASSERT_TRUE(r) << file << ": " << r.error().display();
        EXPECT_TRUE(r->empty()) << file;
    }

    TestRepo empty;
    auto unborn = walk_file_history(tw::test::open_git2(empty.path()).get(), "a", 10);
    ASSERT_FALSE(unborn);
    EXPECT_EQ(unborn.error().kind(), CoreError::Kind::Git);
    EXPECT_NE(unborn.error().display().find("not found"), std::string::npos) << unborn.error().display();
}

namespace {

// libgit2's reading of the rule, commit by commit: its own walk, its own tree
// lookups; the reference for trees outside git's canonical form.
std::vector<std::string> libgit2_file_history(git_repository* repo, const std::string& path) {
    auto entry = [&](git_commit* commit) -> std::optional<git_oid> {
        git_tree* tree_raw = nullptr;
        EXPECT_EQ(git_commit_tree(&tree_raw, commit), 0);
        TreePtr tree(tree_raw);
        git_tree_entry* e = nullptr;
        if (git_tree_entry_bypath(&e, tree.get(), path.c_str()) < 0) return std::nullopt;
        TreeEntryPtr held(e);
        return *git_tree_entry_id(e);
    };
    std::vector<std::string> ids;
    for (const std::string& hex : tw::test::libgit2_head_walk(repo)) {
        git_oid id;
        EXPECT_EQ(git_oid_fromstr(&id, hex.c_str()), 0);
        git_commit* raw = nullptr;
        EXPECT_EQ(git_commit_lookup(&raw, repo, &id), 0);
        CommitPtr commit(raw);
        std::optional<git_oid> now = entry(raw), before;
        git_commit* parent_raw = nullptr;
        if (git_commit_parent(&parent_raw, raw, 0) == 0) {
            CommitPtr parent(parent_raw);
            before = entry(parent_raw);
        }
        if (now.has_value() != before.has_value() || (now && git_oid_equal(&*now, &*before) == 0)) {
            ids.push_back(hex);
        }
    }
    return ids;
}

std::string raw_id(const std::string& hex) {
    git_oid id;
    git_oid_fromstr(&id, hex.c_str());
    return std::string(reinterpret_cast<const char*>(id.id), GIT_OID_RAWSZ);
}

}  // namespace

// Trees git would not write (a name twice, entries out of order, a padded
// mode, a submodule where a folder was) give the answer libgit2's own lookups
// give, next to trees in git's form.
TEST(FileHistory, TreesOutsideGitsFormAnswerAsLibgit2ReadsThem) {
    TestRepo repo;
    auto blob = [&](const std::string& text) { return repo.git({"hash-object", "-w", "--stdin"}, text); };
    auto tree = [&](const std::vector<std::tuple<std::string, std::string, std::string>>& entries) {
        std::string bytes;
        for (const auto& [mode, name, id] : entries) bytes += mode + " " + name + std::string(1, '\0') + raw_id(id);
        return repo.git({"hash-object", "-t", "tree", "-w", "--literally", "--stdin"}, bytes);
    };
    std::vector<std::string> commits;
    auto commit = [&](const std::string& root) {
        std::string body = "tree " + root + "\n";
        if (!commits.empty()) body += "parent " + commits.back() + "\n";
        const std::string when = std::to_string(1600000000 + commits.size() * 60);
        body += "author A <a@x> " + when + " +0000\ncommitter A <a@x> " + when + " +0000\n\nc\n";
        commits.push_back(repo.git({"hash-object", "-t", "commit", "-w", "--literally", "--stdin"}, body));
    };
    const std::string x1 = blob("1\n"), x2 = blob("2\n"), x3 = blob("3\n"), x4 = blob("4\n");
    auto dir_of = [&](const std::string& f) { return tree({{"100644", "f", f}}); };
    commit(tree({{"40000", "dir", dir_of(x1)}, {"100644", "z", x1}}));
    commit(tree({{"100644", "dir", x1}, {"40000", "dir", dir_of(x2)}}));            // "dir" twice
    commit(tree({{"100644", "z", x1}, {"40000", "dir", dir_of(x2)}}));              // out of order
    commit(tree({{"040000", "dir", dir_of(x3)}}));                                  // padded mode
    commit(tree({{"40000", "dir", dir_of(x3)}}));
    commit(tree({{"40000", "dir", tree({{"100644", "f", x4}, {"100644", "a", x4}})}}));  // out of order below
    commit(tree({{"160000", "dir", commits.front()}}));                              // a submodule
    commit(tree({{"40000", "dir", dir_of(x4)}}));
    repo.git({"update-ref", "refs/heads/main", commits.back()});
    repo.git({"symbolic-ref", "HEAD", "refs/heads/main"});

    auto git2 = tw::test::open_git2(repo.path());
    for (const std::string path : {"dir/f", "dir", "z"}) {
        SCOPED_TRACE(path);
        const std::vector<std::string> expected = libgit2_file_history(git2.get(), path);
        EXPECT_EQ(ids_of(walk_file_history(git2.get(), path, 100)), expected);
        EXPECT_GE(expected.size(), 2u);
    }
}

// A cache kept across calls answers as a walk without one, however the
// repository moves on between calls: new commits, a rewritten tip, a repack
// with git's commit-graph file (and commits newer than it), a reset, a switch
// of branch, and more paths asked for than it keeps.
TEST(FileHistory, ACacheKeptAcrossCallsAnswersAsAFreshWalk) {
    TestRepo repo;
    repo.commit("one", {{"a", "1\n"}, {"d/x", "x\n"}, {"d/y", "y\n"}});
    repo.commit("two", {{"a", "2\n"}, {"d/y", "y2\n"}});
    repo.branch("side");
    repo.commit("three", {{"d/x", "x3\n"}});
    auto git2 = tw::test::open_git2(repo.path());
    FileHistoryCache cache;
    const std::vector<std::string> paths = {"a", "d", "d/x", "d/y", "b", "d/z"};
    auto check = [&](const std::string& step) {
        SCOPED_TRACE(step);
        for (const std::string& path : paths) {
            for (uint64_t limit : {uint64_t(1), uint64_t(100)}) {
                SCOPED_TRACE(path + " limit " + std::to_string(limit));
                EXPECT_EQ(ids_of(walk_file_history(git2.get(), path, limit, &cache)),
                          ids_of(walk_file_history(git2.get(), path, limit)));
            }
            // Loose or packed, the objects read as libgit2 reads them.
            EXPECT_EQ(ids_of(walk_file_history(git2.get(), path, 100)), libgit2_file_history(git2.get(), path)) << path;
        }
    };
    check("start");
    repo.commit("four", {{"a", "4\n"}, {"b", "b\n"}});
    check("a commit on top");
    repo.write("d/x", "amended\n");
    repo.git({"add", "d/x"});
    repo.git({"commit", "-q", "--amend", "-m", "four, amended"});
    check("the tip rewritten");
    repo.git({"repack", "-adq"});
    check("repacked");
    repo.git({"commit-graph", "write", "--reachable"});
    check("with a commit-graph file");
    repo.git({"reset", "-q", "--hard", "HEAD~2"});
    check("reset");
    repo.checkout("side");
    repo.commit("side", {{"a", "side\n"}, {"d/z", "z\n"}});
    repo.git({"merge", "-q", "--no-ff", "-m", "merge main", "main"});
    check("another branch with a merge");
}
