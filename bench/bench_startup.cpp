// A whole run of the IPC tool (start, one command on a one-file repository,
// exit) against git doing the same on the same repository: on so small a
// repository both times are mostly the cost of starting. Makes its own
// repository in a temporary folder (any argument is ignored).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bench/harness.hpp"

int main(int, char** argv) {
    namespace fs = std::filesystem;
    using tw::bench::run;
    std::string tmpl = (fs::temp_directory_path() / "tw-bench-startup-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return 1;
    const std::string repo = tmpl;
    run({"git", "init", "-q", "-b", "main", repo});
    std::ofstream(fs::path(repo) / "a.txt") << "a\n";
    run({"git", "-C", repo, "add", "a.txt"});
    run({"git", "-C", repo, "-c", "user.name=bench", "-c", "user.email=bench@example.com", "commit", "-q", "-m", "a"});

    const std::string tool = (fs::path(argv[0]).parent_path().parent_path() / "tarnwick-ipc").string();
    tw::bench::compare(
        "ipc tool: start, status, exit (1 file)",
        [&] { run({tool, "status", "{\"path\":\"" + repo + "\"}"}); },
        {"git", "-C", repo, "status", "--porcelain=v2"}, 20);
    fs::remove_all(repo);
    return 0;
}
