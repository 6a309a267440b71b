// Commit search and code search on a generated repository, each against the git
// command doing the nearest work: the first commit search (graph build, index
// build, scan), a repeated search on the kept index, a search after the graph
// was dropped (index rebuilt from the kept texts), and code searches by text and
// by path, plus the files of one commit. The first search also runs on a copy
// of the fixture with git's commit-graph file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "bench/harness.hpp"
#include "core/base/json.hpp"
#include "core/history/search.hpp"
#include "core/session/session.hpp"

using namespace tw;
using namespace tw::bench;

namespace {

// The fixture again, its files hard-linked, with git's commit-graph file
// written (as git's gc writes it): made once, next to the fixture.
std::string with_commit_graph(const std::string& repo) {
    const std::string copy = repo + "-commit-graph";
    if (access((copy + "/.complete").c_str(), F_OK) != 0) {
        run({"rm", "-rf", copy});
        run({"cp", "-al", repo, copy});
        run({"git", "-C", copy, "commit-graph", "write", "--reachable"});
        run({"touch", copy + "/.complete"});
    }
    return copy;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s REPO\n", argv[0]);
        return 2;
    }
    const std::string repo = argv[1];
    // A text of one commit message deep in the history, so every row is scanned.
    const std::string rare = "Topic work 4242";
    const std::vector<std::string> git_grep = {"git", "-C", repo, "log", "--all", "--format=%H", "-i",
                                               "--fixed-strings", "--grep=" + rare};

    // Whole processes: the first search of a new session in the command-line
    // tool against git, time and peak memory; then the same on a copy with
    // git's commit-graph file, where the first rows of the graph are final
    // before the whole history is read.
    const std::string tool = ipc_tool(argv[0]);
    auto first_searches = [&](const std::string& what, const std::string& path) {
        const std::vector<std::string> git_log = {"git", "-C", path, "log", "--all", "--format=%H", "-i",
                                                  "--fixed-strings"};
        auto git_with = [&](std::vector<std::string> extra) {
            std::vector<std::string> argv = git_log;
            argv.insert(argv.end(), extra.begin(), extra.end());
            return argv;
        };
        auto ours = [&](const std::string& query, uint32_t limit) {
            return std::vector<std::string>{tool, "search_commits",
                                            "{\"path\":" + to_json(path) + ",\"query\":" + to_json(query) +
                                                ",\"limit\":" + std::to_string(limit) + "}"};
        };
        compare_processes("first search_commits" + what + " (process) vs log --grep", ours(rare, 100),
                          git_with({"--grep=" + rare}), 3);
        compare_processes("first search_commits, limit 200" + what + " (process) vs log --grep -n 200",
                          ours("merge branch", 200), git_with({"--grep=merge branch", "-n", "200"}), 3);
    };
    first_searches("", repo);
    first_searches(", commit-graph", with_commit_graph(repo));

    size_t found = 0;
    double first = time_seconds(
        [&] {
            Session s = open_session(repo);
            found = must(s.search_commits(rare, 100), "search_commits").size();
        },
        3);
    std::printf("commit search for \"%s\": %zu rows\n", rare.c_str(), found);
    double git_first = time_seconds([&] { run(git_grep); }, 3);
    report("search_commits, fresh session vs log --grep", first, git_first);

    Session s = open_session(repo);
    must(s.search_commits(rare, 100), "search_commits");
    compare("search_commits, index kept vs log --grep", [&] { must(s.search_commits(rare, 100), "search_commits"); },
            git_grep, 5);
    compare("search_commits, common word, limit 200 vs log --grep -n 200",
            [&] { must(s.search_commits("merge branch", 200), "search_commits"); },
            {"git", "-C", repo, "log", "--all", "--format=%H", "-i", "--fixed-strings", "--grep=merge branch", "-n",
             "200"},
            5);
    compare("search_commits, graph dropped (texts kept) vs log --grep",
            [&] {
                s.invalidate(SessionCache::Graph);
                must(s.search_commits(rare, 100), "search_commits");
            },
            git_grep, 3);

    // Code searches: git does the matching, so the ratio shows our overhead.
    const std::string text = "version 9999";
    compare("search_code -S, limit 10 vs log -S -n 10",
            [&] { found = must(s.search_code(std::nullopt, text, 10), "search_code").size(); },
            {"git", "-C", repo, "log", "--all", "--format=%H", "-n", "10", "-S" + text}, 3);
    std::printf("search_code -S \"%s\": %zu rows\n", text.c_str(), found);
    const std::string file = "src/d01/d01/file000098.txt";
    compare("search_code path, limit 100 vs log -- path -n 100",
            [&] { found = must(s.search_code("path", file, 100), "search_code").size(); },
            {"git", "-C", repo, "log", "--all", "--format=%H", "-n", "100", "--", file}, 3);
    std::printf("search_code path %s: %zu rows\n", file.c_str(), found);
    compare("code_search_files on HEAD vs diff-tree -S",
            [&] { code_search_files(s.raw(), "HEAD", "line two"); },
            {"git", "-C", repo, "diff-tree", "--no-commit-id", "-r", "-Sline two", "--name-only", "HEAD"}, 5);
    return 0;
}
