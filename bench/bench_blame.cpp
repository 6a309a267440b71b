// Blame and file history on a generated repository, each against the git
// command doing the same work on the same file:
//   blame_file            vs  git blame --porcelain HEAD -- FILE
//   file_history (all)    vs  git log --format=%H -- FILE  (and with --follow)
//   file_history (200)    vs  git log --format=%H -n 200 -- FILE
// FILE defaults to the generator's long, often edited file; pass another as
// argv[2]. The first generated file, changed rarely, shows the limit's other
// end: a walk over most of the history for a few entries. File history also
// runs as whole processes, a session's first call.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/harness.hpp"
#include "core/history/file_history.hpp"
#include "core/base/json.hpp"
#include "core/session/session.hpp"

using namespace tw;
using namespace tw::bench;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s REPO [FILE]\n", argv[0]);
        return 2;
    }
    const std::string repo = argv[1];
    const std::string file = argc > 2 ? argv[2] : "src/hot/module.txt";
    const std::string rare = "src/d00/d00/file000000.txt";
    // Whole processes first (a child's peak memory counts from this
    // process's size when it starts): a session's first file history,
    // nothing of the history read before (the lines below repeat the call in
    // one session, where libgit2 keeps what it read).
    const std::string tool = ipc_tool(argv[0]);
    auto history_call = [&](const std::string& path, uint64_t limit) {
        return std::vector<std::string>{tool, "file_history",
                                        "{\"path\":" + to_json(repo) + ",\"file\":" + to_json(path) +
                                            ",\"limit\":" + std::to_string(limit) + "}"};
    };
    compare_processes("file_history(200) (process) vs log -n 200 -- FILE", history_call(file, 200),
                      {"git", "-C", repo, "log", "--format=%H", "-n", "200", "--", file});
    compare_processes("file_history(50), rare file (process) vs log -n 50", history_call(rare, 50),
                      {"git", "-C", repo, "log", "--format=%H", "-n", "50", "--", rare});

    Session s = must(Session::open(repo), "open");

    size_t changes = must(walk_file_history(s.raw(), file, UINT64_MAX, s.history_cache.get()), "file_history").size();
    size_t lines = must(blame_lines(s.raw(), file), "blame_file").size();
    std::printf("%s in %s: %zu commits changed it, %zu lines\n", file.c_str(), repo.c_str(), changes, lines);

    compare("blame_file vs blame --porcelain HEAD", [&] { must(blame_lines(s.raw(), file), "blame_file"); },
            {"git", "-C", repo, "blame", "--porcelain", "HEAD", "--", file});
    compare("file_history(200) vs log -n 200 -- FILE", [&] { must(walk_file_history(s.raw(), file, 200, s.history_cache.get()), "file_history"); },
            {"git", "-C", repo, "log", "--format=%H", "-n", "200", "--", file}, 5);
    compare("file_history(all) vs log -- FILE", [&] { must(walk_file_history(s.raw(), file, UINT64_MAX, s.history_cache.get()), "file_history"); },
            {"git", "-C", repo, "log", "--format=%H", "--", file});
    compare("file_history(all) vs log --follow -- FILE",
            [&] { must(walk_file_history(s.raw(), file, UINT64_MAX, s.history_cache.get()), "file_history"); },
            {"git", "-C", repo, "log", "--follow", "--format=%H", "--", file});
    compare("file_history(50), rare file vs log -n 50 -- FILE",
            [&] { must(walk_file_history(s.raw(), rare, 50, s.history_cache.get()), "file_history"); },
            {"git", "-C", repo, "log", "--format=%H", "-n", "50", "--", rare});

    return 0;
}
