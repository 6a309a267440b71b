/*
 * Checks that a repository path is brought to one spelling by its text alone: runs of slashes
 * shrink to one and a slash at the end goes, but slashes alone give `/` and an empty path stays
 * empty.
 */
#include <gtest/gtest.h>

#include "core/base/path.hpp"

TEST(NormalizeRepoPath, CanonicalForms) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/home/me/repo/", "/home/me/repo"},
        {"/home/me/repo", "/home/me/repo"},
        {"/home//me///repo//", "/home/me/repo"},
        {"/", "/"},
        {"//", "/"},
        {"///", "/"},
        {"", ""},
        {"repo/", "repo"},
        {"a\\b\\", "a\\b\\"},         // a backslash is a file-name character
        {"/x/./y/../z", "/x/./y/../z"},  // dots are kept: a pure text function
        {"/x y/ z ", "/x y/ z "},
        {"/caf\xc3\xa9/", "/caf\xc3\xa9"},
    };
    for (const auto& c : cases) EXPECT_EQ(tw::normalize_repo_path(c.in), c.out) << c.in;
}
