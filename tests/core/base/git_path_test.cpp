// In its own binary: the git program is chosen once per process.
#include <gtest/gtest.h>

#include "core/base/git_runner.hpp"

TEST(GitPath, SetOnceAndObeyedByEveryRunner) {
    EXPECT_EQ(tw::git_program(), "git");
    tw::set_git_path("/nonexistent/bundled/git");
    tw::set_git_path("/usr/bin/git");  // a second set is ignored
    EXPECT_EQ(tw::git_program(), "/nonexistent/bundled/git");
    const tw::GitArgList version = tw::GitArgs{"version"}.finish().value();
    EXPECT_EQ(tw::git_command("/", version).program, "/nonexistent/bundled/git");
    auto r = tw::run_git("/", version);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "failed to run git: No such file or directory (os error 2)");
    auto inv = tw::run_git_invocation({"/", version}, [](std::string_view) {});
    ASSERT_FALSE(inv);
    EXPECT_EQ(inv.error().display(), "failed to run git: No such file or directory (os error 2)");
}
