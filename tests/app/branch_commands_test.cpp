/*
 * Runs the branch, checkout and reset commands through the app's command bridge and compares each
 * answer with what git reports for the same repository. The tests build their JSON arguments by
 * appending to a prefix `p`, which opens the object and holds the path but leaves the brace open.
 * The steps of a test build on each other: later checks rely on the branches, HEAD and file
 * contents that earlier calls left behind, so their order matters.
 */
#include <gtest/gtest.h>

#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

TEST(BranchCommands, BranchLifecycleThroughTheBridge) {
    TestApp t;
    TestRepo repo;
    std::string first = repo.commit("one", {{"a.txt", "1\n"}});
    std::string second = repo.commit("two", {{"a.txt", "2\n"}});
    std::string p = "{\"path\":" + to_json(repo.str());

    EXPECT_EQ(t.call("create_branch", p + ",\"name\":\"topic\",\"target\":\"" + first + "\"}").text, "null");
    // Without a `target` the branch starts at HEAD, here the second commit; the rev-parse check
    // below shows it.
    EXPECT_EQ(t.call("create_branch", p + ",\"name\":\"at-head\"}").text, "null");
    EXPECT_EQ(t.call("rename_branch", p + ",\"name\":\"at-head\",\"newName\":\"renamed\"}").text, "null");
    EXPECT_EQ(t.call("is_merged_into_head", p + ",\"id\":\"" + first + "\"}").text, "true");
    // `topic` moves from the first commit up to `main`, so both names must then resolve to
    // `second`.
    EXPECT_EQ(t.call("fast_forward_branch", p + ",\"branchName\":\"topic\",\"target\":\"main\"}").text, "null");
    EXPECT_EQ(repo.git({"rev-parse", "topic", "renamed"}), second + "\n" + second);

    auto current = t.call("delete_branch", p + ",\"name\":\"main\"}");
    EXPECT_FALSE(current.ok);
    EXPECT_EQ(current.text, "cannot delete the current branch");
    // The full ref name is accepted as well as the short one. The listing at the end shows that
    // `renamed` is gone and that the refused calls changed no branch.
    EXPECT_EQ(t.call("delete_branch", p + ",\"name\":\"refs/heads/renamed\"}").text, "null");

    auto missing = t.call("rename_branch", p + ",\"name\":\"topic\"}");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text.rfind("invalid args `newName` for command `rename_branch`", 0), 0u) << missing.text;
    EXPECT_EQ(repo.git({"for-each-ref", "--format=%(refname)", "refs/heads"}), "refs/heads/main\nrefs/heads/topic");
}

TEST(BranchCommands, CheckoutAndResetThroughTheBridge) {
    TestApp t;
    TestRepo repo;
    std::string first = repo.commit("one", {{"a.txt", "1\n"}});
    repo.branch("old", first);
    repo.commit("two", {{"a.txt", "2\n"}});
    std::string p = "{\"path\":" + to_json(repo.str());

    // `old` holds "1\n" and HEAD holds "2\n" for this file, so switching would have to replace the
    // edit. The refusal must leave both the file and HEAD as they were.
    repo.write("a.txt", "unsaved work\n");
    auto blocked = t.call("checkout_branch", p + ",\"name\":\"old\"}");
    EXPECT_FALSE(blocked.ok);
    EXPECT_EQ(blocked.text, "Checkout would overwrite local changes to a.txt; commit or stash them, then try again");
    EXPECT_EQ(repo.read("a.txt"), "unsaved work\n");
    EXPECT_EQ(repo.git({"symbolic-ref", "HEAD"}), "refs/heads/main");

    // Mode names are case-sensitive: `Hard` is refused, while `hard` resets and discards the
    // unsaved edit.
    auto mode = t.call("reset_to_commit", p + ",\"id\":\"" + first + "\",\"mode\":\"Hard\"}");
    EXPECT_FALSE(mode.ok);
    EXPECT_EQ(mode.text, "unknown reset mode: Hard");
    EXPECT_EQ(t.call("reset_to_commit", p + ",\"id\":\"" + first + "\",\"mode\":\"hard\"}").text, "null");
    EXPECT_EQ(repo.read("a.txt"), "1\n");

    EXPECT_EQ(t.call("checkout_commit", p + ",\"id\":\"" + first + "\"}").text, "null");
    // With `-q`, symbolic-ref exits with 1 when HEAD is detached, which is the state after
    // checking out a commit by id.
    EXPECT_EQ(repo.git_status({"symbolic-ref", "-q", "HEAD"}), 1);
    EXPECT_EQ(t.call("checkout_branch", p + ",\"name\":\"old\"}").text, "null");
    EXPECT_EQ(repo.git({"symbolic-ref", "HEAD"}), "refs/heads/old");

    auto remote = t.call("checkout_remote_branch", p + ",\"name\":\"old\"}");
    EXPECT_FALSE(remote.ok);
    EXPECT_EQ(remote.text, "not a remote branch: old");
}
