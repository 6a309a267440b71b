// How the executable chooses its mode, that the credential-helper mode needs
// no display, and that a restart starts the same program with the same
// arguments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/launch.hpp"
#include "app/restart.hpp"
#include "core/base/process.hpp"
#include "tests/support/test_env.hpp"

namespace tw {
namespace {

TEST(Launch, OnlyAnExactFirstArgumentSelectsTheCredentialHelper) {
    struct Case {
        std::vector<std::string> argv;
        bool helper;
        std::string operation;
        bool automation;
    };
    const Case cases[] = {
        {{"tarnwick"}, false, "", false},
        {{"tarnwick", "credential-helper"}, true, "", false},
        {{"tarnwick", "credential-helper", "get"}, true, "get", false},
        {{"tarnwick", "credential-helper", "get", "extra", "--automation"}, true, "get", false},
        {{"tarnwick", "Credential-Helper", "get"}, false, "", false},
        {{"tarnwick", "credential-helpers"}, false, "", false},
        {{"tarnwick", " credential-helper"}, false, "", false},
        {{"tarnwick", "--automation", "credential-helper"}, false, "", true},
        {{"tarnwick", "--automation"}, false, "", true},
        {{"credential-helper"}, false, "", false},
    };
    for (const auto& c : cases) {
        LaunchMode m = parse_launch(c.argv);
        std::string shown;
        for (const auto& a : c.argv) shown += "[" + a + "]";
        EXPECT_EQ(m.credential_helper, c.helper) << shown;
        EXPECT_EQ(m.operation, c.operation) << shown;
        EXPECT_EQ(m.automation, c.automation) << shown;
    }
}

TEST(Launch, BundledGitIsUsedOnlyWhenPresent) {
    auto with = test::make_temp_dir("resources");
    test::write_file(with / "git/cmd/git", "#!/bin/sh\n");
    auto without = test::make_temp_dir("resources");
    test::write_file(without / "git/git", "#!/bin/sh\n");
    EXPECT_EQ(bundled_git(with.string()), (with / "git/cmd/git").string());
    EXPECT_EQ(bundled_git(with.string() + "/"), (with / "git/cmd/git").string());
    EXPECT_EQ(bundled_git(without.string()), std::nullopt);
    EXPECT_EQ(bundled_git(""), std::nullopt);
}

#ifdef TARNWICK_EXE
// The real executable without any display: the helper answers (nothing yet)
// and exits 0; any other first argument starts the window, which fails.
TEST(Launch, CredentialHelperRunsWithoutADisplay) {
    struct Case {
        std::vector<std::string> args;
        unsigned status;
    };
    const Case cases[] = {
        {{"credential-helper", "get"}, 0},
        {{"credential-helper"}, 0},
        {{"credential-helper", "store", "extra"}, 0},
        {{"Credential-Helper", "get"}, 101},
    };
    for (const auto& c : cases) {
        ProcessSpec spec{TARNWICK_EXE, c.args, {"DISPLAY", "WAYLAND_DISPLAY"}, {}, {}};
        RunOptions opts;
        opts.input = "protocol=https\nhost=example.com\nusername=someone\n\n";
        ProcessRun run = run_process(spec, opts);
        ASSERT_EQ(run.failure, ProcessRun::Failure::None);
        EXPECT_EQ(run.exit_code, c.status) << c.args[0] << "\n" << run.err;
        if (c.status == 0) {
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_NE(run.err.find("cannot open a display"), std::string::npos) << run.err;
        }
    }
}
#endif

// Runs only as a child of the test below: stage 1 restarts this binary,
// stage 2 (the new instance) records its command line.
TEST(Restart, Probe) {
    const char* stage = std::getenv("TW_RESTART_STAGE");
    const char* record = std::getenv("TW_RESTART_RECORD");
    if (stage == nullptr || record == nullptr) GTEST_SKIP() << "only runs as a restarted child";
    if (std::string(stage) == "1") {
        setenv("TW_RESTART_STAGE", "2", 1);
        if (std::getenv("TW_RESTART_REPLACE") != nullptr) {
            // As an installed update does: a new program renamed over this one.
            auto exe = current_executable();
            ASSERT_TRUE(exe.ok());
            std::filesystem::copy_file(*exe, *exe + ".new");
            std::filesystem::rename(*exe + ".new", *exe);
        }
        bool quit = false;
        set_quit_handler([&] { quit = true; });
        restart_app();
        EXPECT_TRUE(quit);
        return;
    }
    std::string lines;
    for (const auto& a : current_command_line()) lines += a + "\n";
    test::write_file(std::string(record) + ".tmp", lines);
    std::filesystem::rename(std::string(record) + ".tmp", record);
}

TEST(Restart, NewInstanceGetsTheSameArguments) {
    auto exe = current_executable();
    ASSERT_TRUE(exe.ok());
    auto record = test::make_temp_dir("restart") / "cmdline";
    std::vector<std::string> args = {"--gtest_filter=Restart.Probe", "two words", "\xC3\xBC"};
    ProcessSpec spec{*exe, args, {}, {{"TW_RESTART_STAGE", "1"}, {"TW_RESTART_RECORD", record.string()}}, {}};
    ProcessRun run = run_process(spec);
    ASSERT_EQ(run.exit_code, 0u) << run.out << run.err;
    // The new instance runs on its own; wait for its record.
    for (int i = 0; i < 1200 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::filesystem::exists(record)) << "the new instance never ran";
    std::string expected = *exe + "\n";
    for (const auto& a : args) expected += a + "\n";
    EXPECT_EQ(test::read_file(record), expected);
}

// After an update renamed a new program over the running one, the restart
// starts the program now at that path (the running one's file is gone).
TEST(Restart, StartsTheProgramThatReplacedThisOne) {
    auto exe = current_executable();
    ASSERT_TRUE(exe.ok());
    const auto dir = test::make_temp_dir("restart-replaced");
    const std::string copy = (dir / "tarnwick").string();
    std::filesystem::copy_file(*exe, copy);
    auto record = dir / "cmdline";
    ProcessSpec spec{copy,
                     {"--gtest_filter=Restart.Probe"},
                     {},
                     {{"TW_RESTART_STAGE", "1"}, {"TW_RESTART_RECORD", record.string()}, {"TW_RESTART_REPLACE", "1"}},
                     {}};
    ProcessRun run = run_process(spec);
    ASSERT_EQ(run.exit_code, 0u) << run.out << run.err;
    for (int i = 0; i < 1200 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::filesystem::exists(record)) << "the new instance never ran\n" << run.err;
    EXPECT_EQ(test::read_file(record), copy + "\n--gtest_filter=Restart.Probe\n");
}

// The new instance is started like every child of the program: a descriptor
// opened here without close-on-exec does not reach it.
TEST(Restart, NewInstanceGetsNoDescriptorBeyondTheStandardOnes) {
    int plain = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC
    ASSERT_GE(plain, 0);
    int leaked = ::fcntl(plain, F_DUPFD, 100);
    ::close(plain);
    ASSERT_GE(leaked, 100);

    auto record = test::make_temp_dir("restart-fds") / "fds";
    auto pid = start_detached("/bin/sh", {"sh", "-c", "ls /proc/self/fd > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"",
                                          record.string()});
    ::close(leaked);
    ASSERT_TRUE(pid.ok()) << pid.error().display();
    int status = 0;
    ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);
    ASSERT_TRUE(std::filesystem::exists(record));
    std::string listed = test::read_file(record);
    EXPECT_EQ(("\n" + listed).find("\n" + std::to_string(leaked) + "\n"), std::string::npos) << listed;
}

}  // namespace
}  // namespace tw
