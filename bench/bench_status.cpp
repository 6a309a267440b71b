// The status list against `git status` on the same work tree with one modified
// and one untracked file (made here and undone at the end).
//   bench_status REPO   (e.g. the repository of scripts/bench-fixture 100 100000)
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bench/harness.hpp"
#include "core/formats/store_check.hpp"
#include "core/session/session.hpp"
#include "core/workdir/status.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s REPO\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    std::string repo = argv[1];

    std::string tracked = tw::bench::run({"git", "-C", repo, "ls-files"});
    std::string first = tracked.substr(0, tracked.find('\n'));
    size_t files = 0;
    for (char c : tracked) files += c == '\n';
    if (first.empty()) {
        std::fprintf(stderr, "no tracked files in %s\n", repo.c_str());
        return 1;
    }
    // Settle the index's file data first, as any git status run does: a fixture
    // just generated, copied or hard-linked has stale data for every file, and
    // both sides would then read every file (git only on its first run, since it
    // writes the index back).
    tw::bench::run({"git", "-C", repo, "status", "--porcelain"});
    auto session = tw::Session::open(repo);
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().display().c_str());
        return 1;
    }
    // The check every command passes before libgit2 reads the repository's
    // files: its first run reads each pack index's offsets once, later ones
    // only stat the files.
    const std::string git_dir = git_repository_path(session->raw());
    const std::string common_dir = git_repository_commondir(session->raw());
    auto check = [&] {
        if (tw::Status st = tw::check_repository_files(git_dir, common_dir); !st) {
            std::fprintf(stderr, "%s\n", st.error().display().c_str());
            std::exit(1);
        }
    };
    const double first_check = tw::bench::time_seconds(check);
    const double later_check = tw::bench::time_seconds(check, 20);
    std::printf("repository files check: first %.6f s, later commands %.6f s\n", first_check, later_check);

    auto baseline = tw::list_status(session->raw());
    if (!baseline) {
        std::fprintf(stderr, "%s\n", baseline.error().display().c_str());
        return 1;
    }

    fs::path modified = fs::path(repo) / first;
    fs::path untracked = fs::path(repo) / "bench-status-untracked.txt";
    std::ofstream(modified, std::ios::app) << "one more line\n";
    std::ofstream(untracked) << "new\n";

    size_t listed = 0;
    auto list_on = [&](tw::Session& s) {
        auto r = tw::list_status(s.raw());
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().display().c_str());
            std::exit(1);
        }
        listed = r->size();
    };
    // Same work on both sides: every untracked file listed, renames between
    // HEAD and the index, and no index write by git either.
    const std::vector<std::string> git_status = {"git", "--no-optional-locks", "-C", repo, "status",
                                                 "--porcelain=v2", "--untracked-files=all"};
    const std::string what = " (" + std::to_string(files) + " files, 1 modified, 1 untracked)";
    // A fresh session opens the repository and reads everything anew, as the
    // first status of a newly opened tab does.
    tw::bench::compare(
        "status, fresh session" + what,
        [&] {
            tw::Session fresh = tw::bench::open_session(repo);
            list_on(fresh);
        },
        git_status, 5);
    tw::bench::compare("status, warm session" + what, [&] { list_on(*session); }, git_status, 5);
    // The general comparison (libgit2 parses the whole index and compares the
    // whole work tree), which the narrowed one falls back to.
    tw::bench::compare(
        "status, fresh session, general comparison" + what,
        [&] {
            tw::Session fresh = tw::bench::open_session(repo);
            auto r = tw::list_status(fresh.raw(), tw::StatusRoute::General);
            if (!r) {
                std::fprintf(stderr, "%s\n", r.error().display().c_str());
                std::exit(1);
            }
        },
        git_status, 5);
    std::printf("entries listed: %zu (%zu before the two changes)\n", listed, baseline->size());

    tw::bench::run({"git", "-C", repo, "checkout", "-q", "--", first});
    fs::remove(untracked);
    return listed == baseline->size() + 2 ? 0 : 1;
}
