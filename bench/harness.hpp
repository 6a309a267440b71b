// A small benchmark harness: time our operation and the git command doing the
// same work on the same fixture, in the same run, and print both with their ratio.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/process.hpp"
#include "core/session.hpp"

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

// Best of `repeat` runs of our operation and of the git command.
inline void compare(const std::string& name, const std::function<void()>& ours, const std::vector<std::string>& git_argv,
                    int repeat = 3) {
    double a = time_seconds(ours, repeat);
    double b = time_seconds([&] { run(git_argv); }, repeat);
    report(name, a, b);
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

inline Session open_session(const std::string& repo) { return must(Session::open(repo), ("open " + repo).c_str()); }

}  // namespace tw::bench
