/*
 * Pins down the texts and name tables of CoreError and the way tw::Result and tw::Status carry it.
 * The first two tests compare fixed strings: what display gives for errors made by the factories,
 * and the names for libgit2's class and code numbers. The third makes libgit2 fail for real and
 * turns its last error into a CoreError. The last checks that a result is true when it holds a
 * value and false when it holds an error.
 */
#include <git2.h>
#include <gtest/gtest.h>

#include "core/base/error.hpp"

using tw::CoreError;

// The second stash index, 18446744073709551615, is the largest unsigned 64-bit value; a signed
// conversion on the way to the text would print -1.
TEST(CoreError, DisplayTextsOfEveryVariant) {
    struct Case {
        CoreError error;
        std::string text;
    } cases[] = {
        {CoreError::not_a_repository("/tmp/x y"), "not a git repository: /tmp/x y"},
        {CoreError::file_not_changed("src/a.c"), "file not changed in this commit: src/a.c"},
        {CoreError::no_workdir(), "this repository has no working directory"},
        {CoreError::cannot_delete_current_branch(), "cannot delete the current branch"},
        {CoreError::stash_not_found(3), "stash entry not found: stash@{3}"},
        {CoreError::stash_not_found(18446744073709551615ull), "stash entry not found: stash@{18446744073709551615}"},
        {CoreError::message("remote name cannot be empty"), "remote name cannot be empty"},
        {CoreError::message(""), ""},
        // libgit2's class and code never reach the text a person reads.
        {CoreError::git({"M", 4, -3}), "M"},
        {CoreError::git({"M", 0, -1}), "M"},
        {CoreError::git_text("index path refused"), "index path refused"},
        {CoreError::git({"M", 35, -37}), "M"},
        {CoreError::git({"M", 34, -25}), "M"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

TEST(CoreError, ClassAndCodeTablesAreComplete) {
    // Classes count from 1 and the array from 0, hence k - 1 below: class 1 is "NoMemory" and
    // class 34 is "Http".
    const char* classes[] = {"NoMemory", "Os", "Invalid", "Reference", "Zlib", "Repository", "Config",
                             "Regex", "Odb", "Index", "Object", "Net", "Tag", "Tree", "Indexer", "Ssl",
                             "Submodule", "Thread", "Stash", "Checkout", "FetchHead", "Merge", "Ssh",
                             "Filter", "Revert", "Callback", "CherryPick", "Describe", "Rebase",
                             "Filesystem", "Patch", "Worktree", "Sha1", "Http"};
    for (int k = 1; k <= 34; ++k) EXPECT_STREQ(tw::git_error_class_name(k), classes[k - 1]) << k;
    // Both neighbours of the range give null, so a caller has to test the pointer before using it
    // as text.
    EXPECT_EQ(tw::git_error_class_name(0), nullptr);
    EXPECT_EQ(tw::git_error_class_name(35), nullptr);

    // Pairs instead of a plain array, because the codes have a gap: the next named one after -24
    // is -33.
    std::pair<int, const char*> codes[] = {
        {-3, "NotFound"}, {-4, "Exists"}, {-5, "Ambiguous"}, {-6, "BufSize"}, {-7, "User"},
        {-8, "BareRepo"}, {-9, "UnbornBranch"}, {-10, "Unmerged"}, {-11, "NotFastForward"},
        {-12, "InvalidSpec"}, {-13, "Conflict"}, {-14, "Locked"}, {-15, "Modified"}, {-16, "Auth"},
        {-17, "Certificate"}, {-18, "Applied"}, {-19, "Peel"}, {-20, "Eof"}, {-21, "Invalid"},
        {-22, "Uncommitted"}, {-23, "Directory"}, {-24, "MergeConflict"}, {-33, "HashsumMismatch"},
        {-34, "IndexDirty"}, {-35, "ApplyFail"}, {-36, "Owner"}, {-37, "Timeout"}};
    for (auto [code, name] : codes) EXPECT_STREQ(tw::git_error_code_name(code), name) << code;
    // Null is the answer for numbers in the gap such as -25 and -32, for -38 just past the last
    // name, and for a positive number.
    for (int generic : {0, -1, -2, -25, -26, -30, -32, -38, 5})
        EXPECT_EQ(tw::git_error_code_name(generic), nullptr) << generic;
}

TEST(CoreError, FromLibgit2CopiesAndClearsTheLastError) {
    // Other libgit2 calls need this first. The last error is kept per thread, so the failing open
    // and from_libgit2 must run on the same one.
    git_libgit2_init();
    git_repository* repo = nullptr;
    int rc = git_repository_open(&repo, "/nonexistent/tarnwick/repo");
    ASSERT_LT(rc, 0);
    // Has to follow the failure directly, since another libgit2 call in between could replace the
    // recorded error.
    CoreError e = CoreError::from_libgit2(rc);
    EXPECT_EQ(e.kind(), CoreError::Kind::Git);
    EXPECT_EQ(e.git_record().code, rc);
    EXPECT_NE(e.git_record().klass, 0);
    EXPECT_NE(e.display().find("/nonexistent/tarnwick/repo"), std::string::npos);
    EXPECT_EQ(git_error_last(), nullptr);

    // With nothing recorded, the generic text and class 0.
    CoreError none = CoreError::from_libgit2(-1);
    // Holds only because the first conversion cleared the record; otherwise the text of the failed
    // open would come back here.
    EXPECT_EQ(none.display(), "an unknown git error occurred");
    git_libgit2_shutdown();
}

TEST(CoreError, ResultCarriesValueOrError) {
    tw::Result<int> ok = 5;
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 5);
    // An error converts to a Result just as a plain value does, so a function can return either
    // one directly.
    tw::Result<int> bad = CoreError::no_workdir();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(), "this repository has no working directory");
    // A Status made without arguments means success.
    tw::Status s;
    EXPECT_TRUE(s);
    tw::Status f = CoreError::message("x");
    EXPECT_FALSE(f);
}
