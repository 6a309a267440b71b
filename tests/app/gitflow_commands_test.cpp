/*
 * Drives the Git Flow commands through the JSON bridge on one real repository and checks both the
 * replies and what git itself then reports. The steps build on each other: the settings are read
 * as defaults, a partial record is refused, a full one is stored, and a release is started and
 * finished under those settings. The order matters, because the later branch and tag names come
 * from the prefixes stored by the earlier gitflow_init. A last call checks that an unknown kind is
 * refused.
 */
#include <gtest/gtest.h>

#include "core/base/json.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

TEST(GitFlowCommands, ConfigureStartAndFinishThroughTheBridge) {
    TestApp t;
    TestRepo repo;
    // The commit id is kept to show later that the new develop branch starts exactly here.
    const std::string base = repo.commit("base", {{"a.txt", "a\n"}});
    const std::string path = "{\"path\":" + to_json(repo.str());

    auto config = t.call("gitflow_config", path + "}");
    ASSERT_TRUE(config.ok) << config.text;
    EXPECT_EQ(config.text,
              R"({"initialized":false,"masterBranch":"main","developBranch":"develop","featurePrefix":"feature/",)"
              R"("releasePrefix":"release/","hotfixPrefix":"hotfix/","versionTagPrefix":"v"})");

    // An incomplete record is refused whole: nothing is written.
    auto partial = t.call("gitflow_init", path + R"(,"config":{"masterBranch":"main"}})");
    ASSERT_FALSE(partial.ok);
    EXPECT_TRUE(contains(partial.text, "missing field `initialized`")) << partial.text;
    // git config --get exits with a nonzero status when the key is absent, so this shows that the
    // refused record left no develop branch setting behind.
    EXPECT_NE(repo.git_status({"config", "--local", "--get", "gitflow.branch.develop"}), 0);

    auto init = t.call("gitflow_init", path + R"(,"config":{"initialized":true,"masterBranch":"main",)"
                                              R"("developBranch":"dev","featurePrefix":"f/","releasePrefix":"r/",)"
                                              R"("hotfixPrefix":"h/","versionTagPrefix":"ver"}})");
    ASSERT_TRUE(init.ok) << init.text;
    EXPECT_EQ(init.text, "null");
    EXPECT_EQ(repo.git({"rev-parse", "dev"}), base);
    EXPECT_TRUE(contains(t.call("gitflow_config", path + "}").text, R"("initialized":true,"masterBranch":"main","developBranch":"dev")"));

    // The name comes with spaces around it and the prefix already typed. It is trimmed and the
    // prefix is not doubled, so the result is r/2.0 and not r/r/2.0.
    auto started = t.call("gitflow_start", path + R"(,"kind":"release","name":" r/2.0 "})");
    ASSERT_TRUE(started.ok) << started.text;
    EXPECT_EQ(started.text, "\"r/2.0\"");
    // Gives the release a commit of its own, so finishing it has something to merge.
    repo.commit("release work", {{"b.txt", "b\n"}});

    // Here the name has no prefix: 2.0 becomes branch r/2.0 and tag ver2.0. The null message
    // yields the subject "Release ver2.0", and keepBranch leaves r/2.0 in the branch list.
    auto finished = t.call("gitflow_finish", path + R"(,"kind":"release","name":"2.0","tagMessage":null,"keepBranch":true})");
    ASSERT_TRUE(finished.ok) << finished.text;
    EXPECT_EQ(finished.text, "null");
    EXPECT_EQ(repo.git({"branch", "--format=%(refname:short)"}), "dev\nmain\nr/2.0");
    EXPECT_EQ(repo.git({"tag", "-l", "--format=%(refname:short) %(contents:subject)"}), "ver2.0 Release ver2.0");

    // Kinds are matched by exact case, so "Feature" is unknown.
    auto unknown = t.call("gitflow_finish", path + R"(,"kind":"Feature","name":"x"})");
    EXPECT_EQ(unknown.text, "Unknown Git Flow kind: Feature");
}
