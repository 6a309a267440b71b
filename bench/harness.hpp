// A small benchmark harness: time our operation and the git command doing the
// same work on the same fixture, in the same run, and print both with their ratio.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/process.hpp"
#include "core/session/session.hpp"

extern char** environ;

namespace tw::bench {

inline double time_seconds(const std::function<void()>& fn, int repeat = 1) {
    double best = 1e300;
    for (int i = 0; i < repeat; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
    }
    return best;
}

// Runs a command (no shell) and fails loudly when it does not succeed.
inline std::string run(const std::vector<std::string>& argv, const std::string& cwd = {}) {
    ProcessSpec spec;
    spec.program = argv.at(0);
    spec.args.assign(argv.begin() + 1, argv.end());
    if (!cwd.empty()) spec.cwd = cwd;
    ProcessRun r = run_process(spec);
    if (r.failure != ProcessRun::Failure::None || r.exit_code != 0) {
        std::fprintf(stderr, "benchmark command failed: %s\n%s", argv.at(0).c_str(), r.err.c_str());
        std::exit(1);
    }
    return r.out;
}

// One side-by-side line: "<name>  ours X s  git Y s  ratio X/Y".
inline void report(const std::string& name, double ours, double git) {
    std::printf("%-48s ours %9.4f s   git %9.4f s   ratio %6.3f\n", name.c_str(), ours, git, git > 0 ? ours / git : 0.0);
    std::fflush(stdout);
}

// How many times a comparison runs each side: at least the `repeat` the
// caller asks for (a slow comparison keeps that few), and more while the whole
// comparison has spent less than kRunBudgetSeconds, up to kMaxRounds: on a busy
// machine a fast command's best time needs many tries to show.
inline constexpr double kRunBudgetSeconds = 2.0;
inline constexpr int kMaxRounds = 100;

// Runs `ours` and `theirs` in turn (ours, theirs, ours, theirs, ...) so that a
// burst of load from elsewhere hits both sides alike, and calls `each` with
// the two measurements of every round.
template <class Ours, class Theirs, class Each>
void interleave(int repeat, Ours&& ours, Theirs&& theirs, Each&& each) {
    auto t0 = std::chrono::steady_clock::now();
    for (int round = 0; round < kMaxRounds; ++round) {
        each(ours(), theirs());
        double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (round + 1 >= repeat && spent >= kRunBudgetSeconds) break;
    }
}

// The best (smallest) time of each side over interleaved runs of our operation
// and of git's, on one line.
inline void compare_timed(const std::string& name, const std::function<void()>& ours, const std::function<void()>& git,
                          int repeat = 3) {
    double a = 1e300, b = 1e300;
    interleave(
        repeat, [&] { return time_seconds(ours); }, [&] { return time_seconds(git); },
        [&](double x, double y) {
            a = std::min(a, x);
            b = std::min(b, y);
        });
    report(name, a, b);
}

// Our operation against a git command (its output thrown away).
inline void compare(const std::string& name, const std::function<void()>& ours, const std::vector<std::string>& git_argv,
                    int repeat = 3) {
    compare_timed(name, ours, [&] { run(git_argv); }, repeat);
}

// The value of an operation the benchmark cannot go on without; exits loudly
// when it failed.
template <class T>
T must(Result<T> r, const char* what) {
    if (!r) {
        std::fprintf(stderr, "%s failed: %s\n", what, r.error().display().c_str());
        std::exit(1);
    }
    return std::move(*r);
}

// Time and peak memory of one whole process (its output thrown away).
struct ProcessUsage {
    double seconds = 0;
    long max_rss_kib = 0;
};

inline ProcessUsage measure_process(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    ProcessUsage u;
    u.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    u.max_rss_kib = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "benchmark command failed: %s\n", args[0]);
        std::exit(1);
    }
    return u;
}

// Best time and largest peak memory of interleaved runs of each process (at
// least `repeat` of each, see interleave), side by side: "<name>  ours X s Y MiB  git ...  ratio time, ratio memory".
inline void compare_processes(const std::string& name, const std::vector<std::string>& ours,
                              const std::vector<std::string>& git, int repeat = 3) {
    ProcessUsage a{1e300, 0}, b{1e300, 0};
    interleave(
        repeat, [&] { return measure_process(ours); }, [&] { return measure_process(git); },
        [&](const ProcessUsage& x, const ProcessUsage& y) {
            a.seconds = std::min(a.seconds, x.seconds);
            a.max_rss_kib = std::max(a.max_rss_kib, x.max_rss_kib);
            b.seconds = std::min(b.seconds, y.seconds);
            b.max_rss_kib = std::max(b.max_rss_kib, y.max_rss_kib);
        });
    report(name, a.seconds, b.seconds);
    std::printf("%-48s ours %9.1f MiB git %9.1f MiB ratio %6.3f\n", (name + " (peak memory)").c_str(),
                a.max_rss_kib / 1024.0, b.max_rss_kib / 1024.0,
                b.max_rss_kib > 0 ? double(a.max_rss_kib) / double(b.max_rss_kib) : 0.0);
    std::fflush(stdout);
}

// The tarnwick-ipc tool of the build that holds this benchmark program.
inline std::string ipc_tool(const char* argv0) {
    std::string dir = argv0;
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    return dir + "/../tarnwick-ipc";
}

inline Session open_session(const std::string& repo) { return must(Session::open(repo), ("open " + repo).c_str()); }

}  // namespace tw::bench
