// Staging one line of a 100,000-line file against `git apply --cached` of the
// same patch: once with a staged content that is already stored, once with a
// new one each run. Makes its own repository in a temporary folder (any argument is
// ignored, so the runner's fixture path does no harm) and removes it at the end.
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "bench/harness.hpp"
#include "core/base/git2.hpp"
#include "core/workdir/hunks.hpp"

namespace {

constexpr int kLines = 100000;
constexpr int kRepeat = 5;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    using tw::bench::run;

    std::string tmpl = (fs::temp_directory_path() / "tw-bench-hunks-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) fail("cannot make a temporary folder");
    const std::string repo = tmpl;

    run({"git", "init", "-q", "-b", "main", repo});
    {
        std::ofstream f(fs::path(repo) / "big.txt", std::ios::binary);
        for (int i = 1; i <= kLines; ++i) f << "line " << i << "\n";
    }
    run({"git", "-C", repo, "add", "big.txt"});
    run({"git", "-C", repo, "-c", "user.name=bench", "-c", "user.email=bench@example.com", "commit", "-q", "-m",
         "base"});
    // One line replaced and one added in the middle of the file.
    auto edit_file = [&](const std::string& added) {
        std::ofstream f(fs::path(repo) / "big.txt", std::ios::binary);
        for (int i = 1; i <= kLines; ++i) {
            if (i == kLines / 2) {
                f << "changed " << i << "\n" << added << "\n";
            } else {
                f << "line " << i << "\n";
            }
        }
    };
    edit_file("added");

    tw::ensure_libgit2();
    git_repository* raw = nullptr;
    if (git_repository_open(&raw, repo.c_str()) != 0) fail("cannot open " + repo);
    tw::RepoPtr handle(raw);

    // Hunk lines: 3 context, the removal, the two additions, 3 context; only
    // "added" (index 5) is staged.
    const tw::LineSelection one_line = std::vector<uint32_t>{5};
    auto patch = tw::build_hunk_patch(handle.get(), "big.txt", 0, one_line, tw::LineStageMode::Stage);
    if (!patch) fail(patch.error().display());
    const std::string patch_file = (fs::path(repo) / ".git" / "bench.patch").string();
    std::ofstream(patch_file, std::ios::binary) << *patch;

    auto reset_index = [&] { run({"git", "-C", repo, "read-tree", "HEAD"}); };
    double ours = 1e300, git = 1e300;
    for (int i = 0; i < kRepeat; ++i) {
        reset_index();
        ours = std::min(ours, tw::bench::time_seconds([&] {
            auto s = tw::stage_lines(handle.get(), "big.txt", 0, one_line, tw::LineStageMode::Stage);
            if (!s) fail(s.error().display());
        }));
        reset_index();
        git = std::min(git, tw::bench::time_seconds([&] {
            run({"git", "-C", repo, "apply", "--cached", "--whitespace=nowarn", patch_file});
        }));
    }
    std::string staged = run({"git", "-C", repo, "diff", "--cached", "--numstat"});
    tw::bench::report("stage one line of a " + std::to_string(kLines) + "-line file", ours, git);
    std::printf("staged after the last git run: %s", staged.c_str());

    // The same with a staged content never seen before, so that both write
    // (compress) a new blob: each run stages a line of its own.
    double ours_new = 1e300, git_new = 1e300;
    for (int i = 0; i < kRepeat; ++i) {
        edit_file("added by us " + std::to_string(i));
        reset_index();
        ours_new = std::min(ours_new, tw::bench::time_seconds([&] {
            auto s = tw::stage_lines(handle.get(), "big.txt", 0, one_line, tw::LineStageMode::Stage);
            if (!s) fail(s.error().display());
        }));
        edit_file("added by git " + std::to_string(i));
        reset_index();
        auto fresh = tw::build_hunk_patch(handle.get(), "big.txt", 0, one_line, tw::LineStageMode::Stage);
        if (!fresh) fail(fresh.error().display());
        std::ofstream(patch_file, std::ios::binary) << *fresh;
        git_new = std::min(git_new, tw::bench::time_seconds([&] {
            run({"git", "-C", repo, "apply", "--cached", "--whitespace=nowarn", patch_file});
        }));
    }
    tw::bench::report("stage one line of a " + std::to_string(kLines) + "-line file, new blob", ours_new, git_new);

    handle.reset();
    fs::remove_all(repo);
    return 0;
}
