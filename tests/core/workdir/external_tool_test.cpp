#include "core/workdir/external_tool.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

namespace {

using Opt = std::optional<std::string>;

// The arguments after "-C <workdir>".
std::vector<std::string> tail_args(const ProcessSpec& spec) {
    return std::vector<std::string>(spec.args.begin() + 2, spec.args.end());
}

// A shell-free stand-in for a tool run: sh with one script.
ProcessSpec script(const std::string& body) {
    ProcessSpec spec;
    spec.program = "sh";
    spec.args = {"-c", body};
    return spec;
}

}  // namespace

TEST(ExternalTool, DifftoolRevisionsFollowTheFirstCaseThatApplies) {
    TestRepo repo;
    repo.commit("one", {{"a.txt", "a\n"}});
    auto git2 = open_git2(repo.path());
    const std::vector<std::string> head = {"difftool", "--no-prompt", "--trust-exit-code"};
    struct Case {
        bool cached;
        Opt old_commit, new_commit;
        std::vector<std::string> revisions;
    } cases[] = {
        {false, std::nullopt, std::nullopt, {}},
        {true, std::nullopt, std::nullopt, {"--cached"}},
        {false, "abc", std::nullopt, {}},
        {true, "abc", std::nullopt, {"--cached"}},
        {true, std::nullopt, "main", {"--end-of-options", "main^", "main"}},
        {true, "old", "new", {"--end-of-options", "old", "new"}},
        {false, "", "", {"--end-of-options", "", ""}},
        {false, "--extcmd=x", "HEAD", {"--end-of-options", "--extcmd=x", "HEAD"}},
    };
    for (const auto& c : cases) {
        auto spec = difftool_command(git2.get(), "dir/a b.txt", c.cached, c.old_commit, c.new_commit);
        ASSERT_TRUE(spec);
        auto want = head;
        want.insert(want.end(), c.revisions.begin(), c.revisions.end());
        want.insert(want.end(), {"--", "dir/a b.txt"});
        EXPECT_EQ(tail_args(spec.value()), want);
        EXPECT_EQ(spec.value().args[0], "-C");
        EXPECT_EQ(spec.value().cwd, spec.value().args[1]);
    }

    auto all = mergetool_command(git2.get(), std::nullopt);
    ASSERT_TRUE(all);
    EXPECT_EQ(tail_args(all.value()),
              (std::vector<std::string>{"-c", "mergetool.trustExitCode=true", "mergetool", "--no-prompt"}));
    auto one = mergetool_command(git2.get(), std::string("c.txt"));
    ASSERT_TRUE(one);
    EXPECT_EQ(tail_args(one.value()), (std::vector<std::string>{"-c", "mergetool.trustExitCode=true", "mergetool",
                                                                "--no-prompt", "--", "c.txt"}));
    auto dashed = mergetool_command(git2.get(), std::string("--tool=x"));
    ASSERT_TRUE(dashed);
    EXPECT_EQ(tail_args(dashed.value()), (std::vector<std::string>{"-c", "mergetool.trustExitCode=true", "mergetool",
                                                                   "--no-prompt", "--", "--tool=x"}));
}

// A commit from the page that reads as one of difftool's options would name
// a program for git to run.
TEST(ExternalTool, DifftoolCommitThatLooksLikeAnOptionRunsNothing) {
    TestRepo repo;
    repo.commit("one", {{"a.txt", "a\n"}});
    repo.commit("two", {{"a.txt", "b\n"}});
    const auto marker = make_temp_dir("difftool") / "ran";
    repo.git({"config", "diff.tool", "stub"});
    repo.git({"config", "difftool.stub.cmd", "true"});
    auto git2 = open_git2(repo.path());
    const std::string text =
        error_of(run_difftool(git2.get(), "a.txt", false, "--extcmd=touch " + marker.string(), std::string("HEAD")));
    EXPECT_NE(text, "<ok>");
    EXPECT_FALSE(fs::exists(marker)) << text;
}

TEST(ExternalTool, FailuresAreToldInTheToolsWords) {
    struct Case {
        std::string body;
        std::string message;
    } cases[] = {
        {"exit 0", "<ok>"},
        {"echo noise; exit 0", "<ok>"},
        {"exit 1", "external merge tool exited with failure code 1"},
        {"printf '  \\n\\t' >&2; exit 3", "external merge tool exited with failure code 3"},
        {"echo ' tool broke ' >&2; echo out; exit 2", "external merge tool failed: tool broke"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(run_external_tool(script(c.body), "external merge tool")), c.message);

    ProcessSpec missing;
    missing.program = "/nonexistent/tarnwick-no-such-git";
    std::string text = error_of(run_external_tool(missing, "external diff tool"));
    EXPECT_EQ(text.rfind("failed to launch external diff tool: ", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("failed to launch external diff tool: ").size());
}

TEST(ExternalTool, BareRepositoryStartsNothing) {
    auto bare = TestRepo::bare();
    auto git2 = open_git2(bare.path());
    EXPECT_EQ(error_of(run_mergetool(git2.get(), std::nullopt)), "this repository has no working directory");
    EXPECT_EQ(error_of(run_difftool(git2.get(), "a", false, std::nullopt, std::nullopt)),
              "this repository has no working directory");
}

TEST(ExternalTool, ConfiguredMergeToolResolvesTheFileAndItsFailureComesBack) {
    TestRepo repo;
    repo.commit("start", {{"readme", "r\n"}});
    repo.make_merge_conflict("c.txt");
    auto log = make_temp_dir("tool") / "args.log";
    // The stub records its arguments and writes its answer into the merged file.
    repo.git({"config", "merge.tool", "stub"});
    repo.git({"config", "mergetool.stub.cmd",
              "printf '%s\\n' \"$MERGED\" >> '" + log.string() + "' && printf 'merged\\n' > \"$MERGED\""});
    repo.git({"config", "mergetool.keepBackup", "false"});
    // git 2.39 reads the trust setting of a configured tool only per tool; without
    // it, a stub that writes within the second of git's backup "seems unchanged".
    repo.git({"config", "mergetool.stub.trustExitCode", "true"});
    auto git2 = open_git2(repo.path());

    EXPECT_EQ(error_of(run_mergetool(git2.get(), std::string("c.txt"))), "<ok>");
    EXPECT_EQ(read_file(log), "c.txt\n");
    EXPECT_EQ(repo.read("c.txt"), "merged\n");
    // git's mergetool stages the file it resolved.
    EXPECT_EQ(repo.git({"diff", "--name-only", "--diff-filter=U"}), "");

    // A tool that fails fails the command, and the conflict stays.
    TestRepo failing;
    failing.commit("start", {{"readme", "r\n"}});
    failing.make_merge_conflict("d.txt");
    failing.git({"config", "merge.tool", "stub"});
    failing.git({"config", "mergetool.stub.cmd", "exit 1"});
    failing.git({"config", "mergetool.stub.trustExitCode", "true"});
    auto failing_repo = open_git2(failing.path());
    std::string text = error_of(run_mergetool(failing_repo.get(), std::nullopt));
    EXPECT_EQ(text.rfind("external merge tool ", 0), 0u) << text;
    EXPECT_EQ(failing.git({"diff", "--name-only", "--diff-filter=U"}), "d.txt");
}

// A file name holding blanks, quotes, "$" and a newline reaches the user's
// tools as it is: no shell ever reads it on the way.
TEST(ExternalTool, OddFileNamesReachTheToolsUnchanged) {
    const std::string odd = "a b \"q\" 's' $HOME `x`\nline.txt";
    auto log = make_temp_dir("odd") / "args.log";
    // Each stub writes its arguments NUL-terminated, so a newline stays data.
    const std::string record = "printf '%s\\0' \"$MERGED\" >> '" + log.string() + "'";

    TestRepo repo;
    repo.commit("one", {{odd, "one\n"}});
    repo.write(odd, "two\n");
    repo.git({"config", "diff.tool", "stub"});
    repo.git({"config", "difftool.stub.cmd", record});
    auto git2 = open_git2(repo.path());
    EXPECT_EQ(error_of(run_difftool(git2.get(), odd, false, std::nullopt, std::nullopt)), "<ok>");
    EXPECT_EQ(read_file(log), odd + '\0');

    // The merge tool gets the name as one argument too. git's own mergetool
    // (a shell script) lists conflicted files one per line, with names that
    // hold a double quote or a newline quoted, and cannot find such a file
    // itself; the run therefore uses a name with blanks, single quotes and "$".
    auto spec = mergetool_command(git2.get(), odd);
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec.value().args.back(), odd);
    const std::string mergeable = "a b 's' $HOME line.txt";
    TestRepo conflicted;
    conflicted.commit("start", {{"readme", "r\n"}});
    conflicted.make_merge_conflict(mergeable);
    conflicted.git({"config", "merge.tool", "stub"});
    conflicted.git({"config", "mergetool.stub.cmd", record + " && printf 'merged\\n' > \"$MERGED\""});
    conflicted.git({"config", "mergetool.stub.trustExitCode", "true"});
    conflicted.git({"config", "mergetool.keepBackup", "false"});
    auto merge_repo = open_git2(conflicted.path());
    fs::remove(log);
    EXPECT_EQ(error_of(run_mergetool(merge_repo.get(), mergeable)), "<ok>");
    EXPECT_EQ(read_file(log), mergeable + '\0');
    EXPECT_EQ(conflicted.read(mergeable), "merged\n");
}
