// The git runner's own cost: the same git command through run_git and started
// directly, on a generated repository.
#include <cstdio>

#include "bench/harness.hpp"
#include "core/base/git_runner.hpp"

// Builds both argument lists once, outside the timed lambdas, then compares each runner call with
// plain git given the same arguments on the same repository.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s REPO\n", argv[0]);
        return 2;
    }
    std::string repo = argv[1];
    const auto count = tw::GitArgs{"rev-list", "--count", "--all"}.finish();
    const auto log = tw::GitArgs{"log", "--oneline", "--all"}.finish();
    // Both lists are dereferenced inside the lambdas, so a failed finish() must stop here.
    if (!count || !log) return 2;
    tw::bench::compare(
        "run_git rev-list --count --all",
        [&] {
            auto r = tw::run_git(repo, *count);
            if (!r) std::exit(1);
        },
        {"git", "-C", repo, "rev-list", "--count", "--all"});
    tw::bench::compare(
        "run_git_progress log --oneline (all lines)",
        [&] {
            // The empty callback discards the output it is handed, keeping any handling of it out
            // of the measured time.
            auto r = tw::run_git_progress(repo, *log, {}, [](std::string_view) {});
            if (!r) std::exit(1);
        },
        {"git", "-C", repo, "log", "--oneline", "--all"});
    return 0;
}
