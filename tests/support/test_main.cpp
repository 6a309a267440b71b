// The main of every test binary: sets up the isolated environment, then runs
// the tests. Child processes (git) inherit it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/test_env.hpp"

namespace tw::test {
void init_test_root();
void remove_test_root();
}  // namespace tw::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    tw::test::init_test_root();
    const auto& root = tw::test::test_root();
    auto home = root / "home";
    auto config = root / "config";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(config);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("GIT_AUTHOR_NAME", "Test Author", 1);
    setenv("GIT_AUTHOR_EMAIL", "author@example.com", 1);
    setenv("GIT_COMMITTER_NAME", "Test Committer", 1);
    setenv("GIT_COMMITTER_EMAIL", "committer@example.com", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("GIT_TERMINAL_PROMPT", "0", 1);
    unsetenv("GIT_DIR");
    unsetenv("GIT_WORK_TREE");
    unsetenv("GIT_INDEX_FILE");
    // A test names the certificate authority git trusts in the repository's
    // http.sslCAInfo; these variables would override it.
    unsetenv("GIT_SSL_CAINFO");
    unsetenv("GIT_SSL_CAPATH");
    // libgit2 reads the identity from configuration, not from the variables above.
    tw::test::write_file(home / ".gitconfig",
                         "[user]\n\tname = Test Author\n\temail = author@example.com\n"
                         "[init]\n\tdefaultBranch = main\n"
                         "[protocol \"file\"]\n\tallow = always\n"
                         "[advice]\n\tdetachedHead = false\n");
    int rc = RUN_ALL_TESTS();
    if (std::getenv("TW_KEEP_TEST_ROOT") == nullptr) tw::test::remove_test_root();
    return rc;
}
