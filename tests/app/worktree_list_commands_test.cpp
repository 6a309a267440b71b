/*
 * Drives the worktree and submodule commands through TestApp::call with hand-written JSON and
 * compares the raw reply text. The steps of each test build on one another: a worktree is added,
 * locked, listed, unlocked and removed, and submodules are committed before a clone updates and
 * lists them. Replies are matched by prefix or by a fragment of JSON, so the order of the keys in
 * a reply counts.
 */
#include <gtest/gtest.h>

#include "core/base/json.hpp"
#include "core/base/path.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

namespace {
// rfind from position 0 can match only at the start, so a text that holds head further on gives
// false.
bool starts_with(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }
}  // namespace

TEST(WorktreeListCommands, WorktreePathArgumentsAndResults) {
    TestApp t;
    TestRepo repo;
    repo.commit("one");
    // Has no closing brace: each call appends either "}" or more keys that begin with a comma.
    std::string p = "{\"path\":" + to_json(repo.str());
    // The last part, "wt", is left for git to create, and it is the name the list shows later.
    fs::path wt = make_temp_dir("cmd-wt") / "wt";

    // "worktreePath", even empty, wins over "worktree".
    auto shadowed = t.call("add_worktree", p + ",\"worktree\":" + to_json(wt.string()) + ",\"worktreePath\":\"\"}");
    EXPECT_FALSE(shadowed.ok);
    EXPECT_EQ(shadowed.text, "worktree needs a path");
    // A null branch passes as an absent one: the reply is about the path, not about the type of
    // the argument.
    EXPECT_EQ(t.call("add_worktree", p + ",\"branch\":null}").text, "worktree needs a path");

    auto added = t.call("add_worktree", p + ",\"worktree\":" + to_json(wt.string()) + ",\"newBranch\":\"side\"}");
    ASSERT_TRUE(added.ok) << added.text;
    EXPECT_TRUE(starts_with(added.text, "\"")) << added.text;
    // An empty result arrives as a JSON string of two quotes. The reason given here is what the
    // list must show as lockReason.
    EXPECT_EQ(t.call("lock_worktree", p + ",\"worktreePath\":" + to_json(wt.string()) + ",\"reason\":\"why\"}").text,
              "\"\"");

    auto list = t.call("list_worktrees", p + "}");
    ASSERT_TRUE(list.ok) << list.text;
    // canonical follows symbolic links in the temp folder and needs wt to exist, so this can run
    // only after the add.
    std::string wt_path = normalize_repo_path(fs::canonical(wt).string());
    // The "]" at the end of the sought text pins this entry as the last one. Its headId is the
    // main repository's head because "side" started there and has no commit of its own.
    EXPECT_NE(list.text.find("{\"name\":\"wt\",\"path\":" + to_json(wt_path) +
                             ",\"branch\":\"side\",\"headId\":\"" + repo.head() +
                             "\",\"isDetached\":false,\"isMain\":false,\"isCurrent\":false,"
                             "\"isLocked\":true,\"lockReason\":\"why\",\"isPrunable\":false}]"),
              std::string::npos)
        << list.text;

    // Leaving out `force` is an error rather than false, and the worktree stays in place for the
    // calls that follow.
    auto no_force = t.call("remove_worktree", p + ",\"worktreePath\":" + to_json(wt.string()) + "}");
    EXPECT_FALSE(no_force.ok);
    EXPECT_TRUE(starts_with(no_force.text, "invalid args `force` for command `remove_worktree`")) << no_force.text;
    // git does not remove a locked worktree when force is false, so the unlock has to come first.
    EXPECT_TRUE(t.call("unlock_worktree", p + ",\"worktreePath\":" + to_json(wt.string()) + "}").ok);
    EXPECT_TRUE(t.call("remove_worktree", p + ",\"worktree\":" + to_json(wt.string()) + ",\"force\":false}").ok);
    EXPECT_FALSE(fs::exists(wt));
    EXPECT_TRUE(t.call("prune_worktrees", p + "}").ok);
}

TEST(WorktreeListCommands, SubmoduleArguments) {
    TestApp t;
    TestRepo lib;
    lib.commit("lib");
    TestRepo super;
    super.commit("top");
    std::string p = "{\"path\":" + to_json(super.str());

    auto missing = t.call("add_submodule", p + ",\"url\":" + to_json(lib.str()) + "}");
    EXPECT_TRUE(starts_with(missing.text, "invalid args `submodule` for command `add_submodule`")) << missing.text;
    ASSERT_TRUE(t.call("add_submodule", p + ",\"url\":" + to_json(lib.str()) + ",\"submodule\":\"x\"}").ok);
    ASSERT_TRUE(t.call("add_submodule", p + ",\"url\":" + to_json(lib.str()) + ",\"submodule\":\"y\"}").ok);
    // A clone gets its submodule entries from a commit; without this one it would have none to
    // update or list.
    super.git({"commit", "-q", "-m", "subs"});

    TestRepo clone = TestRepo::clone_of(super.str());
    std::string c = "{\"path\":" + to_json(clone.str());
    // A string where a flag belongs is refused, not read as true.
    auto bad_flag = t.call("update_submodules", c + ",\"recursive\":\"yes\"}");
    EXPECT_TRUE(starts_with(bad_flag.text, "invalid args `recursive` for command `update_submodules`"))
        << bad_flag.text;
    // "submodulePath" wins over "submodule"; false flags change nothing.
    ASSERT_TRUE(t.call("update_submodules",
                       c + ",\"recursive\":false,\"init\":false,\"submodule\":\"x\",\"submodulePath\":\"y\"}")
                    .ok);
    auto list = t.call("list_submodules", c + "}");
    ASSERT_TRUE(list.ok) << list.text;
    // The update went to "y" alone, so "x" has the recorded headId but nothing checked out, hence
    // the null.
    EXPECT_NE(list.text.find("\"path\":\"x\",\"url\":" + to_json(lib.str()) + ",\"headId\":\"" + lib.head() +
                             "\",\"workdirId\":null,\"status\":\"uninitialized\"}"),
              std::string::npos)
        << list.text;
    // "y" was checked out at the recorded commit although init was false, so both ids equal lib's
    // head.
    EXPECT_NE(list.text.find("\"path\":\"y\",\"url\":" + to_json(lib.str()) + ",\"headId\":\"" + lib.head() +
                             "\",\"workdirId\":\"" + lib.head() + "\",\"status\":\"clean\"}"),
              std::string::npos)
        << list.text;
    EXPECT_TRUE(t.call("sync_submodules", c + "}").ok);
}
