// The reference list against `git for-each-ref` doing the same work (names,
// commit ids peeled through annotated tags, upstreams and their ahead/behind
// counts) on a repository of about 1,000 references, packed as git packs
// them. Makes its own repository in a temporary folder from gen_repo's history
// (any argument is ignored) and removes it at the end.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/harness.hpp"

namespace {

constexpr int kCommits = 3000;
constexpr int kBranches = 300;  // each with a remote-tracking upstream
constexpr int kTags = 400;      // half of them annotated

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

std::string run_with_input(const std::vector<std::string>& argv, const std::string& input) {
    tw::ProcessSpec spec;
    spec.program = argv.at(0);
    spec.args.assign(argv.begin() + 1, argv.end());
    tw::RunOptions options;
    options.input = input;
    tw::ProcessRun r = tw::run_process(spec, options);
    if (r.failure != tw::ProcessRun::Failure::None || r.exit_code != 0) fail("benchmark command failed: " + r.err);
    return r.out;
}

}  // namespace

int main(int, char** argv) {
    namespace fs = std::filesystem;
    using tw::bench::run;

    std::string tmpl = (fs::temp_directory_path() / "tw-bench-refs-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) fail("cannot make a temporary folder");
    const std::string repo = tmpl;
    const fs::path gen = fs::path(argv[0]).parent_path() / "gen_repo";

    run({"git", "init", "-q", "-b", "main", repo});
    run_with_input({"git", "-C", repo, "fast-import", "--quiet"},
                   run({gen.string(), std::to_string(kCommits), "200", "20"}));
    std::string commits = run({"git", "-C", repo, "rev-list", "--first-parent", "main"});
    std::vector<std::string> ids;
    for (size_t pos = 0; pos < commits.size();) {
        size_t end = commits.find('\n', pos);
        ids.push_back(commits.substr(pos, end - pos));
        pos = end + 1;
    }
    if (ids.size() < 100) fail("too short a history");

    // Branches on recent commits, each tracking a remote branch a few commits
    // away; tags spread over the history.
    std::string updates, config;
    for (int i = 0; i < kBranches; ++i) {
        const std::string name = "feature/b" + std::to_string(i);
        updates += "create refs/heads/" + name + " " + ids[i % 50] + "\n";
        updates += "create refs/remotes/origin/" + name + " " + ids[(i % 50) + 1 + i % 3] + "\n";
        config += "[branch \"" + name + "\"]\n\tremote = origin\n\tmerge = refs/heads/" + name + "\n";
    }
    for (int i = 0; i < kTags; i += 2)
        updates += "create refs/tags/light" + std::to_string(i) + " " + ids[(i * 7) % ids.size()] + "\n";
    run_with_input({"git", "-C", repo, "update-ref", "--stdin"}, updates);
    for (int i = 1; i < kTags; i += 2)
        run({"git", "-C", repo, "-c", "user.name=bench", "-c", "user.email=bench@example.com", "tag", "-a", "-m",
             "release", "v" + std::to_string(i), ids[(i * 7) % ids.size()]});
    run({"git", "-C", repo, "remote", "add", "origin", "https://example.invalid/repo.git"});
    {
        FILE* f = std::fopen((repo + "/.git/config").c_str(), "a");
        if (f == nullptr) fail("cannot append to the configuration");
        std::fputs(config.c_str(), f);
        std::fclose(f);
    }
    run({"git", "-C", repo, "pack-refs", "--all"});
    run({"git", "-C", repo, "gc", "-q"});

    // gen_repo's history brings references of its own (branches, tags): the
    // list must hold those and the ones made here, as git lists them.
    const std::string all = run({"git", "-C", repo, "for-each-ref", "--format=%(refname)"});
    const size_t expected = static_cast<size_t>(std::count(all.begin(), all.end(), '\n'));
    if (expected < static_cast<size_t>(2 * kBranches + kTags)) fail("references missing after the setup");

    size_t listed = 0;
    tw::bench::compare(
        "list_refs (" + std::to_string(expected) + " references, packed)",
        [&] {
            tw::Session s = tw::bench::open_session(repo);
            listed = tw::bench::must(tw::list_refs(s.raw()), "list_refs").size();
        },
        {"git", "-C", repo, "for-each-ref",
         "--format=%(refname) %(objectname) %(*objectname) %(upstream:short) %(upstream:track)"},
        5);
    std::printf("references listed: %zu (git lists %zu)\n", listed, expected);
    fs::remove_all(repo);
    return listed == expected ? 0 : 1;
}
