// The account-token commands, the credential-mode commands and the
// credential-helper answer, against the private keyring of the test run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/credential_helper.hpp"
#include "app/restart.hpp"
#include "core/remotes/credential.hpp"
#include "core/base/json.hpp"
#include "core/base/process.hpp"
#include "core/session/session.hpp"
#include "core/remotes/vault.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

namespace {

// Leaves the JSON object open so that a caller can add a `token` or just the closing brace.
std::string account(const std::string& host, const std::string& user) {
    return "{\"host\":" + to_json(host) + ",\"username\":" + to_json(user);
}

// `git config --get-all` exits with an error status when the key is unset, so the status is
// ignored and an empty string stands for no helper. Each configured value gives one line, an empty
// value an empty line.
std::string local_helpers(const TestRepo& repo) {
    std::string out;
    repo.git_status({"config", "--local", "--get-all", "credential.helper"}, &out);
    return out;
}

}  // namespace

TEST(AccountTokenCommands, StoreTestAndDelete) {
    TestApp t;
    EXPECT_EQ(t.call("has_account_token", account("h", "u") + "}").text, "false");
    EXPECT_EQ(t.call("set_account_token", account("h", "u") + ",\"token\":\"tok\"}").text, "null");
    EXPECT_EQ(t.call("has_account_token", account("h", "u") + "}").text, "true");
    // A token belongs to the pair of host and user, so another user on the same host has none.
    EXPECT_EQ(t.call("has_account_token", account("h", "other") + "}").text, "false");
    EXPECT_EQ(t.call("delete_account_token", account("h", "u") + "}").text, "null");
    EXPECT_EQ(t.call("has_account_token", account("h", "u") + "}").text, "false");
    // Deleting a token that is already gone is a success, not an error.
    EXPECT_EQ(t.call("delete_account_token", account("h", "u") + "}").text, "null");

    // The limit counts bytes of UTF-16 although the message says chars: 1281 letters take 2562
    // bytes, just over 2560, while 1280 would fit exactly.
    auto too_long = t.call("set_account_token", account("h", "u") + ",\"token\":" + to_json(std::string(1281, 't')) + "}");
    EXPECT_FALSE(too_long.ok);
    EXPECT_EQ(too_long.text, "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    auto no_token = t.call("set_account_token", account("h", "u") + "}");
    EXPECT_FALSE(no_token.ok);
    EXPECT_EQ(no_token.text.rfind("invalid args `token` for command `set_account_token`: ", 0), 0u) << no_token.text;
}

// Runs only as a child of the test below, with the session bus pointing nowhere.
TEST(NoSecretService, Probe) {
    // The variable is set by the parent test. In a normal run of the whole program it is absent
    // and this test skips itself, since its expectations hold only without a secret service.
    if (std::getenv("TW_NO_SECRET_SERVICE_PROBE") == nullptr) GTEST_SKIP() << "only runs as a child";
    TestApp t;
    // Asking for a token gives a plain "false" when the keyring cannot be reached; storing and
    // deleting report the error instead.
    EXPECT_EQ(t.call("has_account_token", account("h", "u") + "}").text, "false");
    const std::string prefix = "Couldn't access platform secure storage: ";
    for (const auto& [command, args] : {std::pair<std::string, std::string>{"set_account_token", ",\"token\":\"tok\"}"},
                                        {"delete_account_token", "}"}}) {
        auto a = t.call(command, account("h", "u") + args);
        EXPECT_FALSE(a.ok) << command;
        EXPECT_EQ(a.text.rfind(prefix, 0), 0u) << a.text;
        // Some detail must follow the fixed prefix, so that the user learns the cause.
        EXPECT_GT(a.text.size(), prefix.size()) << command;
    }
    // The helper gives git an empty answer rather than an error text, which git would try to read
    // as attributes.
    EXPECT_EQ(credential_helper_answer("get", "host=h\nusername=u\n"), "");
}

// Starts this same test program again with the filter set to the probe and a bus address that
// leads nowhere. A separate process keeps the changed environment away from the other tests.
TEST(NoSecretService, TokensAreAbsentAndStoringSaysWhy) {
    auto exe = current_executable();
    ASSERT_TRUE(exe.ok());
    ProcessSpec spec{*exe,
                     {"--gtest_filter=NoSecretService.Probe"},
                     {"DISPLAY", "WAYLAND_DISPLAY"},
                     {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}, {"TW_NO_SECRET_SERVICE_PROBE", "1"}},
                     {}};
    ProcessRun run = run_process(spec);
    ASSERT_EQ(run.failure, ProcessRun::Failure::None);
    EXPECT_EQ(run.exit_code, 0u) << run.out << run.err;
    // Exit code 0 is not enough: a skipped probe or a filter that matches nothing also exits with
    // 0. The line with one passed test shows that the probe really ran.
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out;
}

TEST(CredentialModeCommands, SwitchAndReadBack) {
    TestApp t;
    TestRepo repo;
    const std::string p = "{\"path\":" + to_json(repo.str());
    EXPECT_EQ(t.call("credential_mode", p + "}").text, "\"default\"");
    EXPECT_EQ(t.call("set_credential_mode", p + ",\"vault\":true}").text, "null");
    EXPECT_EQ(t.call("credential_mode", p + "}").text, "\"vault\"");
    // Two values are expected: an empty one and then the program's own entry. Git takes an empty
    // `credential.helper` as a reset of the helpers collected so far, so those from wider
    // configuration are not asked.
    EXPECT_EQ(local_helpers(repo), "\n" + program_entry_value(*current_executable()) + "\n");
    EXPECT_EQ(t.call("set_credential_mode", p + ",\"vault\":false}").text, "null");
    EXPECT_EQ(t.call("credential_mode", p + "}").text, "\"default\"");
    // Switching back removes both values, including the empty one, which would otherwise go on
    // hiding the user's other helpers.
    EXPECT_EQ(local_helpers(repo), "");

    // The setting needs a repository with a work tree, so a bare one is refused.
    TestRepo bare = TestRepo::bare();
    auto refused = t.call("set_credential_mode", "{\"path\":" + to_json(bare.str()) + ",\"vault\":true}");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "this repository has no working directory");
    auto no_flag = t.call("set_credential_mode", p + "}");
    EXPECT_EQ(no_flag.text.rfind("invalid args `vault` for command `set_credential_mode`: ", 0), 0u) << no_flag.text;
}

// Calls the helper's answer function directly. The tokens are stored first, and each case then
// pairs an operation and git's input with the exact text to be returned; an empty text means no
// credential.
TEST(CredentialHelper, AnswersGetFromTheVault) {
    ASSERT_TRUE(set_account_token("server1", "user1", "tok-1").ok());
    // The port is part of the host key, so this token stays apart from the one stored for plain
    // `server1`.
    ASSERT_TRUE(set_account_token("server1:8443", "user1", "tok-port").ok());
    ASSERT_TRUE(set_account_token("server1", "second", "tok-2").ok());
    ASSERT_TRUE(set_account_token("server1", "x=y", "tok-eq").ok());
    // Stored texts that would add lines to git's view of the answer.
    ASSERT_TRUE(set_account_token("server1", "inj", "tok\nusername=evil").ok());
    ASSERT_TRUE(set_account_token("server1", "us\rer", "tok-cr").ok());

    const std::string request = "protocol=https\nhost=server1\nusername=user1\n\n";
    struct Case {
        std::string operation;
        std::string input;
        std::string answer;
    };
    // The cases fix these rules: CRLF lines are accepted, the last of two usernames wins, and a
    // line is split at its first `=`, so `username=x=y` means the user `x=y`. A missing or unknown
    // user, a byte that is not UTF-8, and a line break inside a stored name or token give an empty
    // answer, as does an operation other than the exact `get`.
    const Case cases[] = {
        {"get", request, "username=user1\npassword=tok-1\n"},
        {"get", "protocol=https\r\nhost=server1\r\nusername=user1\r\n\r\n", "username=user1\npassword=tok-1\n"},
        {"get", "host=server1\nusername=user1\nusername=second\n", "username=second\npassword=tok-2\n"},
        {"get", "host=server1\nusername=x=y\n", "username=x=y\npassword=tok-eq\n"},
        {"get", "protocol=https\nhost=server1:8443\nusername=user1\n", "username=user1\npassword=tok-port\n"},
        {"get", "protocol=https\nhost=server1\n\n", ""},
        {"get", "host=server1\nusername=nobody\n", ""},
        {"get", "host=server1\nusername=user1\n\xFF\n", ""},
        {"get", "host=server1\nusername=inj\n", ""},
        {"get", "host=server1\nusername=us\rer\n", ""},
        {"store", request + "password=tok-1\n", ""},
        {"erase", request, ""},
        {"", request, ""},
        {"GET", request, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(credential_helper_answer(c.operation, c.input), c.answer) << c.operation << " " << c.input;
    }
}

#ifdef TW_CREDENTIAL_HELPER_PROBE
// Git itself runs the program (here its start switch and helper without the
// window, from a folder whose name needs quoting) and gets the stored token.
TEST(CredentialHelper, GitGetsTheStoredTokenFromTheProgram) {
    TestRepo repo;
    // The space and the apostrophe in the folder name would break the helper's command line if
    // program_entry_value did not quote the path.
    auto dir = make_temp_dir("install") / "it's here";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(TW_CREDENTIAL_HELPER_PROBE, dir / "tarnwick");
    auto session = Session::open(repo.str());
    ASSERT_TRUE(session.ok());
    auto st = identity::set_credential_mode(session->raw(), program_entry_value((dir / "tarnwick").string()));
    ASSERT_TRUE(st.ok()) << st.error().display();
    // Same host and user as in the test above but a different token, so a value left over from
    // there cannot satisfy the checks.
    ASSERT_TRUE(set_account_token("server1", "user1", "tok-round").ok());

    // `credential fill` makes git read the repository's configuration, start the helper and merge
    // its answer into the output.
    std::string out = repo.git({"credential", "fill"}, "protocol=https\nhost=server1\nusername=user1\n\n");
    EXPECT_NE(out.find("username=user1\npassword=tok-round"), std::string::npos) << out;
    // The app's own lookup goes through git as well and returns just the token.
    EXPECT_EQ(git_credential_fill(repo.str(), "server1", "user1", std::nullopt), "tok-round");
    // No token for that user: the helper stays silent and git may not prompt.
    EXPECT_EQ(git_credential_fill(repo.str(), "server1", "nobody", std::nullopt), std::nullopt);
}
#endif
