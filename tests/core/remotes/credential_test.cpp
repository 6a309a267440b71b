/*
 * Checks how a repository selects its credential helper and how a password is obtained from git.
 * The mode tests pass configuration between the git command line and the library, so both must
 * agree on the stored form. The parsing and request tests cover the line protocol on plain text
 * without starting git. The fill tests run real git with small shell scripts as helpers or askpass
 * programs, and what those scripts record shows whether they were asked and with what.
 */
#include "core/remotes/credential.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <tuple>

#include "core/base/git2.hpp"
#include "core/base/git_runner.hpp"
#include "tests/support/recording_askpass.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using tw::test::TestRepo;
namespace fs = std::filesystem;

namespace {

using Text = std::optional<std::string>;

RepoPtr open_repo(const fs::path& path) { return tw::test::open_git2(path); }

// git config exits with an error when the key is unset, so the status is ignored and the text
// stays empty. Newlines are kept, which makes an empty entry visible as a bare line.
std::string local_helpers(const TestRepo& repo) {
    std::string out;
    repo.git_status({"config", "--local", "--get-all", "credential.helper"}, &out);
    return out;
}

}  // namespace

TEST(ProgramEntryValue, QuotesThePathForGitsShell) {
    // The leading "!" makes git run the value through a shell. Single quotes keep spaces and
    // backslashes literal; a quote in the path closes the quoting, adds an escaped quote and opens
    // it again, so it's becomes it'\''s.
    EXPECT_EQ(program_entry_value("/opt/tw/tarnwick"), "!'/opt/tw/tarnwick' credential-helper");
    EXPECT_EQ(program_entry_value("/a b/back\\slash"), "!'/a b/back\\slash' credential-helper");
    EXPECT_EQ(program_entry_value("/it's/tw"), "!'/it'\\''s/tw' credential-helper");
}

TEST(CredentialMode, AnyLocalHelperNamingTheProgramSelectsTheVault) {
    const std::string entry = program_entry_value("/opt/tw/tarnwick");
    struct Case {
        std::vector<std::pair<std::string, std::string>> local;  // key, value added in order
        bool vault;
    };
    // One entry naming the program is enough, whatever stands before or after it. The word
    // credential-helper must match in case, and an entry under a key for one URL does not count.
    const Case cases[] = {
        {{}, false},
        {{{"credential.helper", "store"}, {"credential.helper", entry}}, true},
        {{{"credential.helper", ""}, {"credential.helper", entry}, {"credential.helper", "cache"}}, true},
        {{{"credential.helper", "store"}}, false},
        {{{"credential.helper", ""}}, false},
        {{{"credential.helper", "!'/opt/tw/tarnwick' Credential-Helper"}}, false},
        {{{"credential.https://example.com.helper", entry}}, false},
    };
    for (const auto& c : cases) {
        TestRepo repo;
        // With --add earlier values of the key remain, which the cases with several helpers depend
        // on.
        for (const auto& [key, value] : c.local) repo.git({"config", "--local", "--add", key, value});
        auto repo_handle = open_repo(repo.path());
        auto mode = identity::credential_mode(repo_handle.get());
        ASSERT_TRUE(mode.ok()) << mode.error().display();
        EXPECT_EQ(*mode, c.vault) << local_helpers(repo);
    }
}

TEST(CredentialMode, OnlyTheRepositoryLevelCounts) {
    TestRepo repo;
    repo.git({"config", "--global", "--add", "credential.helper", program_entry_value("/opt/tw/tarnwick")});
    auto repo_handle = open_repo(repo.path());
    auto mode = identity::credential_mode(repo_handle.get());
    // The global entry would outlive this repository, so it is removed before the ASSERT, which
    // leaves the test on failure.
    repo.git({"config", "--global", "--unset-all", "credential.helper"});
    ASSERT_TRUE(mode.ok()) << mode.error().display();
    EXPECT_FALSE(*mode);
}

TEST(SetCredentialMode, SwitchesReplaceTheLocalListAndDefaultRemovesIt) {
    TestRepo repo;
    auto repo_handle = open_repo(repo.path());
    const std::string entry = program_entry_value("/opt/tw/it's here/tarnwick");

    // Default with nothing to remove still succeeds.
    ASSERT_TRUE(identity::set_credential_mode(repo_handle.get(), std::nullopt).ok());
    EXPECT_EQ(local_helpers(repo), "");

    // The second round starts from the list the first one left and must replace it, not append
    // another pair to it.
    for (int round = 0; round < 2; ++round) {
        auto st = identity::set_credential_mode(repo_handle.get(), entry);
        ASSERT_TRUE(st.ok()) << st.error().display();
    }
    // The empty first value makes git forget the helpers gathered from outer levels, so the
    // program's entry is the only one in effect. It shows here as the leading empty line.
    EXPECT_EQ(local_helpers(repo), "\n" + entry + "\n");
    EXPECT_EQ(*identity::credential_mode(repo_handle.get()), true);

    ASSERT_TRUE(identity::set_credential_mode(repo_handle.get(), std::nullopt).ok());
    EXPECT_EQ(local_helpers(repo), "");
    EXPECT_EQ(*identity::credential_mode(repo_handle.get()), false);
}

TEST(SetCredentialMode, BareRepositoryIsRefusedBeforeGitRuns) {
    TestRepo bare = TestRepo::bare();
    auto repo_handle = open_repo(bare.path());
    // Any git started from here would leave its mark.
    auto bin = tw::test::make_temp_dir("bin");
    auto mark = bin / "ran";
    tw::test::write_file(bin / "git", "#!/bin/sh\ntouch '" + mark.string() + "'\n");
    fs::permissions(bin / "git", fs::perms::owner_all);
    // Copied into a string because the pointer from getenv may not survive setenv. PATH is put
    // back right after the call and before the assertions, so a failure cannot leave later tests
    // with the marking script as their git.
    std::string saved_path = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
    auto st = identity::set_credential_mode(repo_handle.get(), program_entry_value("/opt/tw/tarnwick"));
    setenv("PATH", saved_path.c_str(), 1);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().display(), "this repository has no working directory");
    EXPECT_FALSE(fs::exists(mark));
}

TEST(ParseCredentialRequest, ReadsHostAndUsernameLines) {
    struct Case {
        std::string text;
        Text host;
        Text username;
    };
    // Lines may end in LF or CRLF, and the last one may lack its ending. A repeated key keeps its
    // last value, and only the first "=" separates, so "username=x=y=" gives "x=y=". "Host", "host
    // " and a line without "=" are passed over. Values are not trimmed, and an empty username
    // stays distinct from a missing one.
    const Case cases[] = {
        {"protocol=https\nhost=server1\nusername=user1\n\n", "server1", "user1"},
        {"protocol=https\r\nhost=server1\r\nusername=user1\r\n\r\n", "server1", "user1"},
        {"host=a\nusername=first\nusername=second\n", "a", "second"},
        {"host=a\nusername=x=y=\n", "a", "x=y="},
        {"protocol=https\nhost=server1\n\n", "server1", std::nullopt},
        {"host=server1:8443\nusername=\npath=o/r.git", "server1:8443", ""},
        {"Host=a\nusername user\nhost =b\nusername= spaced \n", std::nullopt, " spaced "},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = identity::parse_credential_request(c.text);
        EXPECT_EQ(r.host, c.host) << c.text;
        EXPECT_EQ(r.username, c.username) << c.text;
    }
}

TEST(CredentialFill, RequestLines) {
    struct Case {
        Text username;
        Text path;
        std::string request;
    };
    // The user "git" is left out, compared with case, so "Git" is sent. An empty username or path
    // drops its line just as null does. The path gains ".git", and a blank line ends the request.
    const Case cases[] = {
        {"git", "o/r", "protocol=https\nhost=h\npath=o/r.git\n\n"},
        {std::nullopt, std::nullopt, "protocol=https\nhost=h\n\n"},
        {"u", "o/r", "protocol=https\nhost=h\nusername=u\npath=o/r.git\n\n"},
        {"", "", "protocol=https\nhost=h\n\n"},
        {"Git", std::nullopt, "protocol=https\nhost=h\nusername=Git\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(credential_fill_request("h", c.username, c.path), c.request);
}

TEST(CredentialFill, PasswordOfTheAnswer) {
    struct Case {
        std::string answer;
        Text password;
    };
    // Unlike the fields of a parsed request, the password is trimmed, the wide space U+3000
    // included, and one with nothing left counts as absent. An empty password line does not end
    // the search: "password=" followed by "password=  tok  " gives "tok".
    const Case cases[] = {
        {"username=u\npassword=\npassword=  tok  \n", "tok"},
        {"protocol=https\r\nhost=h\r\npassword=tok\r\n", "tok"},
        {"username=u\nhost=h\n", std::nullopt},
        {"password=\u3000\n", std::nullopt},
        {"Password=tok\npassword tok\n", std::nullopt},
        {"password=last", "last"},
    };
    for (const auto& c : cases) EXPECT_EQ(credential_fill_password(c.answer), c.password) << c.answer;
}

TEST(CredentialFill, AsksGitsOwnHelpers) {
    TestRepo repo;
    auto dir = tw::test::make_temp_dir("helper");
    // The helper writes this file only for the "get" operation; git also calls helpers with
    // "store" and "erase", which must not overwrite the record.
    auto seen = dir / "request";
    // A helper of the repository: records git's request and answers with a
    // padded password; a second helper file answers nothing.
    tw::test::write_file(dir / "answers", "#!/bin/sh\ntest \"$1\" = get || exit 0\ncat > '" + seen.string() +
                                              "'\nprintf 'username=u\\npassword=  s3cret \\n'\n");
    // Reads its input to the end so that git can finish writing the request.
    tw::test::write_file(dir / "silent", "#!/bin/sh\ncat >/dev/null\n");
    fs::permissions(dir / "answers", fs::perms::owner_all);
    fs::permissions(dir / "silent", fs::perms::owner_all);
    repo.git({"config", "credential.helper", (dir / "answers").string()});
    // Git passes the path on to helpers only when asked to.
    repo.git({"config", "credential.useHttpPath", "true"});

    EXPECT_EQ(git_credential_fill(repo.str(), "example.com", "u", "o/r"), "s3cret");
    std::string request = tw::test::read_file(seen);
    EXPECT_NE(request.find("host=example.com\n"), std::string::npos) << request;
    EXPECT_NE(request.find("username=u\n"), std::string::npos) << request;
    EXPECT_NE(request.find("path=o/r.git\n"), std::string::npos) << request;

    // The lookup of the hosting code: the URL's "git" user is no user name, and
    // a stored token is used without asking git.
    fs::remove(seen);
    TokenLookup lookup{repo.str(), "example.com", std::nullopt, "git", "o/r"};
    EXPECT_EQ(token_or_git_credential(std::nullopt, lookup), "s3cret");
    EXPECT_EQ(tw::test::read_file(seen).find("username="), std::string::npos);
    fs::remove(seen);
    EXPECT_EQ(token_or_git_credential("stored", lookup), "stored");
    EXPECT_FALSE(fs::exists(seen));

    // Values that would add lines to the request never reach git.
    const std::tuple<std::string, Text, Text> injected[] = {
        {"example.com\nhost=evil", "u", std::nullopt},
        {"example.com", "u\r", std::nullopt},
        {"example.com", "u", std::string("o/r\0x", 5)},
    };
    for (const auto& [host, user, path] : injected) {
        EXPECT_EQ(git_credential_fill(repo.str(), host, user, path), std::nullopt);
        EXPECT_FALSE(fs::exists(seen));
    }

    // Git finds no password (and may not prompt): exit 128, none.
    repo.git({"config", "credential.helper", (dir / "silent").string()});
    EXPECT_EQ(git_credential_fill(repo.str(), "example.com", "u", std::nullopt), std::nullopt);
    // A directory that does not exist gives none too, not a separate kind of failure.
    EXPECT_EQ(git_credential_fill("/nonexistent/dir", "example.com", "u", std::nullopt), std::nullopt);
}

TEST(CredentialFill, NoAskpassProgramIsEverAsked) {
    TestRepo repo;
    // Goes to the ordinary runner below, as the counterpart that does reach the askpass program.
    auto request = GitArgs{"credential", "fill"}.finish();
    ASSERT_TRUE(request);
    // Each place git finds an askpass program: the variable, the
    // configuration, and ssh's variable, which git falls back to.
    struct Case {
        const char* where;
        tw::test::AskpassEnv env;
        bool configured;
    } cases[] = {
        {"GIT_ASKPASS", {true, false}, false},
        {"core.askPass", {false, false}, true},
        {"SSH_ASKPASS", {false, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        tw::test::RecordingAskpass askpass(c.env);
        // The repository is shared by the rounds, and a leftover core.askPass would be used ahead
        // of SSH_ASKPASS in the last one. Unsetting a missing key is an error for git, so the
        // status is ignored.
        repo.git_status({"config", "--unset", "core.askPass"});
        if (c.configured) repo.git({"config", "core.askPass", askpass.program()});

        // This repository has no helper configured, so git's next step would be to prompt for the
        // password.
        EXPECT_EQ(git_credential_fill(repo.str(), "example.com", "u", "o/r"), std::nullopt);
        EXPECT_EQ(askpass.calls(), std::vector<std::string>{});

        // A git run of the user's own still asks it, as git is configured to.
        EXPECT_FALSE(run_git_stdin(repo.str(), *request, "protocol=https\nhost=example.com\nusername=u\n\n"));
        // The request already holds the user, so one prompt for the password is expected. It also
        // proves that the recorder works in this set-up, which gives the empty list above its
        // meaning.
        EXPECT_EQ(askpass.calls(), std::vector<std::string>{"Password for 'https://u@example.com': "});
    }
}
