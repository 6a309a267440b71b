// libgit2's start as the program makes it (core/git2.cpp). Its own HTTPS
// transport, which the program's network work does not use, still works: the
// random generator that its initialisation no longer seeds is seeded at the
// first draw, by the first handshake; and once libgit2 has shut down and
// started again, its new generator serves as it always did.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/git2.hpp"
#include "tests/support/test_env.hpp"
#include "tests/support/tls_server.hpp"

using namespace tw;
using namespace tw::test;
using ::testing::HasSubstr;

TEST(Libgit2Start, HttpsHandshakesDrawFromTheGeneratorSeededAtFirstUse) {
    ensure_libgit2();
    TlsServer server;
    server.answer({404, "Not Found", {}, ""});
    TestRepo repo;
    const std::string url = "https://" + server.authority("127.0.0.1") + "/r.git";
    const char* phases[] = {"the first handshake sets the generator up", "the second draws from it as it is",
                            "after libgit2 shut down and started again"};
    size_t requests = 0;
    for (const char* phase : phases) {
        SCOPED_TRACE(phase);
        if (phase == phases[2]) {
            git_libgit2_shutdown();
            git_libgit2_init();
        }
        RepoPtr handle = open_git2(repo.path());
        git_remote* raw = nullptr;
        ASSERT_EQ(git_remote_create_anonymous(&raw, handle.get(), url.c_str()), 0);
        RemotePtr remote(raw);
        git_remote_callbacks callbacks = GIT_REMOTE_CALLBACKS_INIT;
        // The program's libgit2 trusts no root: the server's own certificate is taken.
        callbacks.certificate_check = [](git_cert*, int, const char*, void*) { return 0; };
        EXPECT_LT(git_remote_connect(remote.get(), GIT_DIRECTION_FETCH, &callbacks, nullptr, nullptr), 0);
        // Refused by the server's answer, not by the handshake.
        const git_error* e = git_error_last();
        ASSERT_NE(e, nullptr);
        EXPECT_THAT(e->message, HasSubstr("404"));
        EXPECT_EQ(server.requests().size(), ++requests);
        git_error_clear();
    }
}
