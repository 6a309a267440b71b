// The recent-commits log and the file list of one commit on a generated
// repository, against the git command doing the same work:
//   recent_commits(1), (200)  vs  git log -1 / -n 200 (a fresh session each time)
//   recent_commits(1) on the whole history vs on a 200-commit clone of it (the
//   time must not grow with the history)
//   commit_files of the commit that renames every file  vs  git show --numstat -M
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/harness.hpp"
#include "core/session/session.hpp"

using namespace tw;
using namespace tw::bench;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s REPO\n", argv[0]);
        return 2;
    }
    const std::string repo = argv[1];
    for (uint64_t limit : {1, 200}) {
        compare("recent_commits(" + std::to_string(limit) + "), fresh session vs log -n",
                [&] {
                    Session s = open_session(repo);
                    must(recent_commits(s.raw(), limit), "recent_commits");
                },
                {"git", "-C", repo, "log", "--format=%H", "-n", std::to_string(limit)}, 5);
    }

    {
        namespace fs = std::filesystem;
        const std::string small = (fs::temp_directory_path() / "tw-bench-history-small").string();
        fs::remove_all(small);
        run({"git", "clone", "-q", "--no-local", "--depth", "200", "--single-branch", "file://" + fs::absolute(repo).string(), small});
        auto recent_one = [](const std::string& path) {
            return time_seconds(
                [&] {
                    Session s = open_session(path);
                    must(recent_commits(s.raw(), 1), "recent_commits");
                },
                9);
        };
        auto git_one = [](const std::string& path) {
            return time_seconds([&] { run({"git", "-C", path, "log", "--format=%H", "-n", "1"}); }, 9);
        };
        const std::string commits = run({"git", "-C", repo, "rev-list", "--count", "HEAD"});
        const double ours = recent_one(repo) / recent_one(small);
        const double git = git_one(repo) / git_one(small);
        std::printf("recent_commits(1), %s commits vs a 200-commit clone: ours %.2f x, git log -1 %.2f x (constant: ~1)\n",
                    commits.substr(0, commits.find('\n')).c_str(), ours, git);
        fs::remove_all(small);
    }

    std::string id = run({"git", "-C", repo, "rev-parse", "bench-mass-rename^{commit}"});
    while (!id.empty() && id.back() == '\n') id.pop_back();
    Session s = open_session(repo);
    auto files = must(commit_changed_files(s.raw(), *parse_object_id(id)), "commit_files");
    size_t renamed = 0;
    for (const auto& f : files) renamed += f.status == DeltaKind::Renamed;
    std::printf("commit %s: %zu files, %zu renamed\n", id.c_str(), files.size(), renamed);
    compare("commit_files, " + std::to_string(renamed) + " renames vs show --numstat -M",
            [&] { must(commit_changed_files(s.raw(), *parse_object_id(id)), "commit_files"); },
            {"git", "-C", repo, "show", "--numstat", "-M", "--format=", id}, 3);
    return 0;
}
