// The first answer of a 100,000-line file diff (every line of a 50,000-line
// file rewritten) against `git diff` of the same file, and the size of what
// crosses to the page. Makes its own repository in a temporary folder (any
// argument is ignored, so the runner's fixture path does no harm) and removes
// it at the end. The time until the window shows the first rows is measured
// by bench/diff_window.mjs.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bench/harness.hpp"
#include "core/workdir/diff_pages.hpp"
#include "core/base/json.hpp"
#include "core/session/session.hpp"

namespace {

constexpr int kLines = 50000;
constexpr int kRepeat = 5;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

void write_file(const std::filesystem::path& file, const char* word) {
    std::ofstream f(file, std::ios::binary);
    for (int i = 1; i <= kLines; ++i) f << "row " << i << ": the quick brown fox " << word << " over the lazy dog\n";
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    using tw::bench::run;

    std::string tmpl = (fs::temp_directory_path() / "tw-bench-diff-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) fail("cannot make a temporary folder");
    const std::string repo = tmpl;
    run({"git", "init", "-q", "-b", "main", repo});
    write_file(fs::path(repo) / "big.txt", "jumps");
    run({"git", "-C", repo, "add", "big.txt"});
    run({"git", "-C", repo, "-c", "user.name=bench", "-c", "user.email=bench@example.com", "commit", "-q", "-m",
         "base"});
    write_file(fs::path(repo) / "big.txt", "leaps");

    auto session = tw::bench::must(tw::Session::open(repo), "opening the repository");
    tw::DiffPageStore store;
    std::string first, whole, patch;
    // What the handler does: the diff on the session, then the answer's JSON.
    auto first_answer = [&] {
        auto diff = tw::bench::must(tw::diff_workdir_file(session.raw(), "big.txt", false, false), "workdir_file_diff");
        first = store.answer_json(std::move(diff));
    };
    auto whole_answer = [&] {
        auto diff = tw::bench::must(tw::diff_workdir_file(session.raw(), "big.txt", false, false), "workdir_file_diff");
        whole = tw::to_json(diff);
    };
    const std::vector<std::string> git_diff = {"git", "-C", repo, "diff", "--", "big.txt"};
    double ours_first = 1e300, ours_whole = 1e300, git = 1e300;
    for (int i = 0; i < kRepeat; ++i) {
        ours_first = std::min(ours_first, tw::bench::time_seconds(first_answer));
        git = std::min(git, tw::bench::time_seconds([&] { patch = run(git_diff); }));
        ours_whole = std::min(ours_whole, tw::bench::time_seconds(whole_answer));
    }
    tw::bench::report("file_diff first answer, 100,000 lines vs git diff", ours_first, git);
    tw::bench::report("  (the whole FileDiff answer, as before paging)", ours_whole, git);
    std::printf("  answer sizes: first %.1f KB, whole %.1f MB; git's patch %.1f MB\n", first.size() / 1024.0,
                whole.size() / 1048576.0, patch.size() / 1048576.0);

    fs::remove_all(repo);
    return 0;
}
