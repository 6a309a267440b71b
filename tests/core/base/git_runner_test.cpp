#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stop_token>
#include <thread>

#include "core/base/git_runner.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using tw::test::TestRepo;
using namespace tw::test;

namespace {

// A list of fixed words, finished by the builder as every list the runners take.
GitArgList words(std::initializer_list<std::string_view> list) { return GitArgs(list).finish().value(); }

// Arguments that make real git run a small shell script as an alias, so the
// runner sees exactly the bytes and exit code a test needs.
GitArgList alias(const std::string& script) { return words({"-c", "alias.t=!" + script, "t"}); }

void expect_no_zombie() {
    int status;
    // No child is left: neither running nor waiting to be reaped.
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

std::string error_of(const Result<std::string>& r) { return r ? "<ok: " + *r + ">" : r.error().display(); }

}  // namespace

TEST(FinishGitOutput, SuccessAndFailureTexts) {
    struct {
        unsigned code;
        std::string out, err;
        bool ok;
        std::string text;
    } cases[] = {
        {0, "abc\n", "warning: x\n", true, "abc\nwarning: x"},
        {0, "", "", true, ""},
        {0, "  x", "y  ", true, "xy"},
        {1, "conflict\n", "  \n", false, "conflict"},
        {1, "", "", false, ""},
        {128, "out", "fatal: bad\n", false, "fatal: bad"},
        {0, "a\xff", "", true, "a\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        auto r = finish_git_output(c.code, c.out, c.err);
        ASSERT_EQ(static_cast<bool>(r), c.ok) << c.text;
        EXPECT_EQ(r ? *r : r.error().display(), c.text);
    }
}

TEST(RunGit, CapturesOutputOfRealGit) {
    TestRepo repo;
    auto both = run_git(repo.str(), alias("printf 'abc\\n'; printf 'warning: x\\n' >&2"));
    ASSERT_TRUE(both) << error_of(both);
    EXPECT_EQ(*both, "abc\nwarning: x");

    auto quiet = run_git(repo.str(), alias("true"));
    ASSERT_TRUE(quiet);
    EXPECT_EQ(*quiet, "");

    auto blank_err = run_git(repo.str(), alias("printf 'conflict\\n'; printf '   \\n' >&2; exit 1"));
    EXPECT_EQ(error_of(blank_err), "conflict");

    auto silent_fail = run_git(repo.str(), alias("exit 1"));
    ASSERT_FALSE(silent_fail);
    EXPECT_EQ(silent_fail.error().display(), "");

    auto invalid = run_git(repo.str(), alias("printf 'a\\377b'"));
    ASSERT_TRUE(invalid);
    EXPECT_EQ(*invalid, "a\xef\xbf\xbd" "b");

    auto real_error = run_git(repo.str(), words({"rev-parse", "--verify", "no-such-ref"}));
    EXPECT_EQ(error_of(real_error), "fatal: Needed a single revision");
    expect_no_zombie();
}

// A stop, asked for through the run's own token or through its thread's pool
// (ThreadRunStop), ends git together with the helpers git started, and the
// run answers that it was stopped rather than git's output.
TEST(RunGit, AStopEndsGitAndItsHelpers) {
    TestRepo repo;
    for (bool through_thread : {false, true}) {
        SCOPED_TRACE(through_thread ? "thread's stop" : "run's own stop");
        const fs::path pids = make_temp_dir("stop") / "pids";
        std::stop_source stop;
        Result<std::string> out = std::string();
        std::thread run([&] {
            std::optional<ThreadRunStop> pool;
            if (through_thread) pool.emplace(stop.get_token());
            out = run_git(repo.str(), alias(lingering_helper(pids) + " & wait"), {},
                          through_thread ? std::stop_token() : stop.get_token());
        });
        const int helper = wait_for_pid(pids);
        ASSERT_GT(helper, 0);
        stop.request_stop();
        run.join();
        EXPECT_EQ(error_of(out), kGitRunStopped);
        EXPECT_TRUE(process_ends(helper));
    }
    expect_no_zombie();
}

// Past its time limit a run ends git and its helpers, and says which git
// command ran too long; one that finishes in time answers its standard
// output alone.
TEST(RunGitExact, ATimeLimitEndsGitAndItsHelpers) {
    TestRepo repo;
    const fs::path pids = make_temp_dir("limit") / "pids";
    auto out = run_git_exact(repo.str(), alias(lingering_helper(pids) + " & wait"), {}, std::chrono::milliseconds(300));
    EXPECT_EQ(error_of(out), "git did not finish within 1 second and was stopped.");
    const int helper = wait_for_pid(pids);
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(process_ends(helper));
    // Named by the words before its first option.
    repo.git({"config", "alias.slow", "!f() { sleep 60; }; f"});
    auto named = run_git_exact(repo.str(), words({"slow", "--now"}), {}, std::chrono::milliseconds(300));
    EXPECT_EQ(error_of(named), "git slow did not finish within 1 second and was stopped.");

    auto quick = run_git_exact(repo.str(), alias("printf '[]\\n'; printf 'hint: x\\n' >&2"), {{"TW_A", "1"}},
                               std::chrono::seconds(60));
    EXPECT_EQ(error_of(quick), "<ok: []\n>");
    expect_no_zombie();
}

TEST(RunGit, CallerEnvironmentPairsApplyInOrder) {
    TestRepo repo;
    auto r = run_git(repo.str(), alias("printf \"$TW_A-$GIT_TERMINAL_PROMPT\""), {{"TW_A", "1"}, {"TW_A", "2"}});
    ASSERT_TRUE(r) << error_of(r);
    EXPECT_EQ(*r, "2-0");
}

TEST(RunGit, MissingWorkdirIsReportedByGit) {
    auto r = run_git("/nonexistent/tarnwick", words({"status"}));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().display().find("/nonexistent/tarnwick"), std::string::npos);
}

TEST(RunGit, InheritedGitDirDoesNotRedirectTheRun) {
    TestRepo a, b;
    setenv("GIT_DIR", (b.path() / ".git").c_str(), 1);
    setenv("GIT_WORK_TREE", b.str().c_str(), 1);
    auto top = run_git(a.str(), words({"rev-parse", "--show-toplevel"}));
    unsetenv("GIT_DIR");
    unsetenv("GIT_WORK_TREE");
    ASSERT_TRUE(top) << error_of(top);
    EXPECT_EQ(*top, a.str());
}

TEST(RunGit, NoGitOnThePath) {
    const char* old = std::getenv("PATH");
    std::string saved = old ? old : "";
    auto empty = tw::test::make_temp_dir("empty-path");
    setenv("PATH", empty.c_str(), 1);
    auto r = run_git("/", words({"version"}));
    auto s = run_git_stdin("/", words({"version"}), "x");
    auto p = run_git_progress("/", words({"version"}), {}, [](std::string_view) {});
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(error_of(r), "failed to run git: No such file or directory (os error 2)");
    EXPECT_EQ(error_of(s), "failed to run git: No such file or directory (os error 2)");
    EXPECT_EQ(error_of(p), "failed to run git: No such file or directory (os error 2)");
}

// A descriptor opened without close-on-exec (by a library, or by another
// thread at that moment) must not reach git or what git runs: every runner
// closes all descriptors above standard error in the child.
TEST(RunGit, ChildrenGetNoDescriptorBeyondTheStandardOnes) {
    TestRepo repo;
    int plain = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC, as a careless open would be
    ASSERT_GE(plain, 0);
    int leaked = ::fcntl(plain, F_DUPFD, 100);  // a number no child opens by itself
    ::close(plain);
    ASSERT_GE(leaked, 100);
    ASSERT_EQ(::fcntl(leaked, F_GETFD) & FD_CLOEXEC, 0);

    // The shell of the alias lists its own descriptors: 0, 1, 2 and the one
    // ls reads the folder with.
    const auto list = alias("ls /proc/self/fd");
    std::vector<std::pair<const char*, Result<std::string>>> runs;
    runs.emplace_back("run_git", run_git(repo.str(), list, {}));
    runs.emplace_back("run_git_stdin", run_git_stdin(repo.str(), list, "input"));
    runs.emplace_back("run_git_progress", run_git_progress(repo.str(), list, {}, [](std::string_view) {}));
    ::close(leaked);
    for (const auto& [name, r] : runs) {
        ASSERT_TRUE(r) << name << ": " << error_of(r);
        std::vector<int> fds;
        for (size_t start = 0; start < r->size();) {
            size_t end = std::min(r->find('\n', start), r->size());
            fds.push_back(std::stoi(r->substr(start, end - start)));
            start = end + 1;
        }
        EXPECT_EQ(std::count(fds.begin(), fds.end(), leaked), 0) << name << " lists " << *r;
        EXPECT_LE(fds.size(), 4u) << name << " lists " << *r;
    }
}

TEST(RunGitStdin, FeedsInputAndReadsBack) {
    TestRepo repo;
    auto r = run_git_stdin(repo.str(), words({"hash-object", "--stdin"}), "hello\n");
    ASSERT_TRUE(r) << error_of(r);
    EXPECT_EQ(*r, "ce013625030ba8dba906f756967f9e9ca394464a");

    auto empty = run_git_stdin(repo.str(), words({"hash-object", "--stdin"}), "");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");

    // A large input that git consumes completely, while it also prints a lot.
    std::string big(1 << 20, 'x');
    auto cat = run_git_stdin(repo.str(), alias("cat; cat /dev/null"), big);
    ASSERT_TRUE(cat);
    EXPECT_EQ(cat->size(), big.size());
    expect_no_zombie();
}

TEST(RunGitStdin, GitThatExitsEarly) {
    TestRepo repo;
    // Fits in the pipe: the write succeeds and git's own error is the answer.
    auto small = run_git_stdin(repo.str(), words({"rev-parse", "--verify", "no-such-ref"}), "abc");
    EXPECT_EQ(error_of(small), "fatal: Needed a single revision");

    // Larger than the pipe: the write fails, without a hang and without a zombie.
    std::string big(256 * 1024, 'y');
    auto large = run_git_stdin(repo.str(), alias("exit 3"), big);
    EXPECT_EQ(error_of(large), "failed to write to git: Broken pipe (os error 32)");
    expect_no_zombie();
}

TEST(RunGitStdin, HookOutputLargerThanAPipeDoesNotDeadlock) {
    TestRepo repo;
    // The script prints 200 KiB before it reads its 200 KiB of input.
    std::string input(200 * 1024, 'z');
    auto r = run_git_stdin(repo.str(), alias("head -c 204800 /dev/zero | tr '\\0' a; wc -c"), input);
    ASSERT_TRUE(r) << error_of(r);
    EXPECT_EQ(*r, std::string(204800, 'a') + "204800");
}

TEST(RunGitProgress, LinesReachTheSinkAndTheFinalTextIsCleaned) {
    TestRepo repo;
    struct Case {
        std::string script;
        std::vector<std::string> lines;
        bool ok;
        std::string result;
    } cases[] = {
        // One counter redrawn in place: both states stream, the final text keeps the last.
        {"printf 'Counting: 1%%\\rCounting: 100%%\\n' >&2", {"Counting: 1%", "Counting: 100%"}, true, "Counting: 100%"},
        // CR LF: the line streams; in the final text its place is empty.
        {"printf 'one\\r\\ntwo\\n' >&2", {"one", "two"}, true, "two"},
        // Blank lines and runs of CR/LF send nothing.
        {"printf '\\n\\r\\n   \\n\\r\\rx\\n\\n' >&2", {"x"}, true, "x"},
        // A last line without CR or LF still streams.
        {"printf 'a\\nlast' >&2", {"a", "last"}, true, "a\nlast"},
        // Nothing on standard error: the sink is never called.
        {"printf 'out\\n'", {}, true, "out"},
        // Failure after progress lines.
        {"printf 'p 1\\rp 2\\nfatal: gone\\n' >&2; exit 128", {"p 1", "p 2", "fatal: gone"}, false, "p 2\nfatal: gone"},
        // Invalid UTF-8 within a line.
        {"printf 'x\\377y\\n' >&2", {"x\xef\xbf\xbdy"}, true, "x\xef\xbf\xbdy"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        auto r = run_git_progress(repo.str(), alias(c.script), {}, [&](std::string_view l) { got.emplace_back(l); });
        EXPECT_EQ(got, c.lines) << c.script;
        ASSERT_EQ(static_cast<bool>(r), c.ok) << c.script << ": " << error_of(r);
        EXPECT_EQ(r ? *r : r.error().display(), c.result) << c.script;
    }
    expect_no_zombie();
}

TEST(RunGitProgress, StreamsARealCloneInOrder) {
    TestRepo source;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 300; ++i) files.emplace_back("f" + std::to_string(i) + ".txt", std::string(200 + i, 'a' + i % 26) + "\n");
    source.commit("many files", files);
    auto parent = tw::test::make_temp_dir("clone-parent");

    std::vector<std::string> lines;
    auto r = run_git_progress(parent.string(), words({"clone", "--progress", "file://" + source.str(), "dest"}), {},
                              [&](std::string_view l) { lines.emplace_back(l); });
    ASSERT_TRUE(r) << error_of(r);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Cloning into 'dest'...");
    // Every line is a single state: no CR or LF inside, nothing blank.
    bool saw_receiving_done = false;
    size_t last_receiving = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].find_first_of("\r\n"), std::string::npos);
        EXPECT_FALSE(lines[i].empty());
        if (lines[i].rfind("Receiving objects:", 0) == 0) last_receiving = i;
        if (lines[i].rfind("Receiving objects: 100%", 0) == 0 && lines[i].find("done.") != std::string::npos)
            saw_receiving_done = true;
    }
    EXPECT_TRUE(saw_receiving_done);
    // Counters arrive in order: the last "Receiving objects" line is the finished one.
    EXPECT_NE(lines[last_receiving].find("done."), std::string::npos);
    // The result is the cleaned standard error: no CR, and it holds the final counter states.
    EXPECT_EQ(r->find('\r'), std::string::npos);
    EXPECT_EQ(r->rfind("Cloning into 'dest'...", 0), 0u);
    EXPECT_NE(r->find("Receiving objects: 100%"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(parent / "dest" / "f299.txt"));
    expect_no_zombie();
}

TEST(ProgressLineSplitter, MultiByteCharacterSplitAcrossChunks) {
    std::vector<std::string> got;
    ProgressSink sink = [&](std::string_view l) { got.emplace_back(l); };
    ProgressLineSplitter s(sink);
    s.feed("caf\xc3");
    s.feed("\xa9 ok\r");
    s.finish();
    EXPECT_EQ(got, std::vector<std::string>{"caf\xc3\xa9 ok"});
}
