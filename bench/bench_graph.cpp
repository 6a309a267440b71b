// The commit graph on a generated repository: the first build with its first
// page (what opening a repository costs), a rebuild after one new commit, and a
// page deep in the history, each against the git command doing the nearest work.
// Run it on a copy with git's commit-graph file and on one without.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "bench/harness.hpp"
#include "core/session/session.hpp"

namespace {

using namespace tw;
using namespace tw::bench;

// git with a fixed identity and date, so the benchmark's extra commit is the
// same object on every run.
std::string git_fixed(const std::string& repo, const std::vector<std::string>& args) {
    ProcessSpec spec;
    spec.program = "git";
    spec.args = {"-C", repo};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.env_set = {{"GIT_AUTHOR_NAME", "Bench"},       {"GIT_AUTHOR_EMAIL", "bench@example.com"},
                    {"GIT_COMMITTER_NAME", "Bench"},    {"GIT_COMMITTER_EMAIL", "bench@example.com"},
                    {"GIT_AUTHOR_DATE", "2030-01-01T00:00:00Z"}, {"GIT_COMMITTER_DATE", "2030-01-01T00:00:00Z"}};
    ProcessRun r = run_process(spec);
    if (r.failure != ProcessRun::Failure::None || r.exit_code != 0) {
        std::fprintf(stderr, "git %s failed: %s\n", args.at(0).c_str(), r.err.c_str());
        std::exit(1);
    }
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
    return r.out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s REPO\n", argv[0]);
        return 2;
    }
    const std::string repo = argv[1];
    const char* temp_ref = "refs/heads/tw-bench-graph-new";

    // What opening the repository costs: a fresh session, the build, the first page.
    GraphSummary summary;
    auto open_build_page = [&] {
        Session s = open_session(repo);
        summary = must(s.rebuild_graph(), "build_graph");
        must(s.graph_page(0, 200), "graph_page");
    };
    double ours = time_seconds(open_build_page, 3);
    std::printf("graph of %s: %u rows, %u lanes\n", repo.c_str(), summary.row_count, summary.lane_count);
    double whole = time_seconds([&] { run({"git", "-C", repo, "log", "--graph", "--oneline", "--all"}); }, 1);
    report("build_graph + graph_page(0,200) vs log --graph", ours, whole);
    double first = time_seconds([&] { run({"git", "-C", repo, "rev-list", "--topo-order", "--all", "-500"}); }, 3);
    report("build_graph + graph_page(0,200) vs rev-list -500", ours, first);

    // A rebuild after one new commit, on a session that has built once.
    Session s = open_session(repo);
    must(s.rebuild_graph(), "build_graph");
    std::string tree = git_fixed(repo, {"rev-parse", "HEAD^{tree}"});
    std::string parent = git_fixed(repo, {"rev-parse", "HEAD"});
    double rebuild = 1e300;
    uint64_t lookups = 0;
    for (int i = 0; i < 3; ++i) {
        parent = git_fixed(repo, {"commit-tree", tree, "-p", parent, "-m", "benchmark commit " + std::to_string(i)});
        git_fixed(repo, {"update-ref", temp_ref, parent});
        rebuild = std::min(rebuild, time_seconds([&] { must(s.rebuild_graph(), "build_graph"); }, 1));
        lookups = std::max(lookups, s.graph_cache->lookups_last_build);
    }
    double rebuild_again = time_seconds([&] { must(s.rebuild_graph(), "build_graph"); }, 3);
    double git_again = time_seconds([&] { run({"git", "-C", repo, "rev-list", "--topo-order", "--all", "-500"}); }, 3);
    report("rebuild after one new commit vs rev-list -500", rebuild, git_again);
    std::printf("  (each rebuild looked up at most %llu commit(s); with nothing new it takes %.4f s)\n",
                static_cast<unsigned long long>(lookups), rebuild_again);
    git_fixed(repo, {"update-ref", "-d", temp_ref});
    must(s.rebuild_graph(), "build_graph");

    // A page at the bottom of the history: every row above it is scanned for
    // edges entering the page.
    const uint32_t rows = s.graph->row_count();
    const uint32_t start = rows > 200 ? rows - 200 : 0;
    double deep = time_seconds([&] { must(s.graph_page(start, 200), "graph_page"); }, 3);
    double git_deep = time_seconds(
        [&] {
            run({"git", "-C", repo, "rev-list", "--topo-order", "--all", "--skip=" + std::to_string(start), "-200"});
        },
        3);
    report("graph_page(" + std::to_string(start) + ",200) vs rev-list --skip", deep, git_deep);
    return 0;
}
