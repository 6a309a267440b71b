#include "core/workdir/patch.hpp"

#include "core/base/git2.hpp"
#include "core/base/git_runner.hpp"
#include "core/history/history.hpp"

namespace tw {

namespace {

Result<Bytes> export_patch(git_repository* repo, GitArgs& args) {
    // "--": no revision is ever read as a path.
    auto list = args.end_revisions().finish();
    if (!list) return std::move(list).error();
    auto patch = run_git_exact(git_run_dir(repo), *list);
    if (!patch) return std::move(patch).error();
    return Bytes{std::move(*patch)};
}

}  // namespace

Result<Bytes> format_commit_patch(git_repository* repo, const std::string& commit_id) {
    // A revision that reads as an option (an output folder, an external diff
    // program) is refused before git runs, rather than left to git to reject.
    GitArgs args{"format-patch", "-1", "--stdout"};
    args.bare(commit_id, "commit id");
    return export_patch(repo, args);
}

Result<Bytes> format_comparison_patch(git_repository* repo, const std::string& from_id, const std::string& to_id) {
    // The range is one word: its start is checked by the builder, its end
    // here, so that neither id can read as an option.
    if (to_id.starts_with('-')) return CoreError::message("to id must not start with \"-\"");
    GitArgs args{"diff", "--binary"};
    args.bare(from_id + ".." + to_id, "from id");
    return export_patch(repo, args);
}

Result<Bytes> format_workdir_patch(git_repository* repo, bool staged_only) {
    GitArgs args{"diff", "--binary"};
    if (staged_only) {
        args.add("--cached");
    } else {
        // A repository without commits has no HEAD to compare with: its
        // changes are those against the index.
        git_reference* head = nullptr;
        if (git_repository_head(&head, repo) == 0) {
            git_reference_free(head);
            args.add("HEAD");
        }
    }
    return export_patch(repo, args);
}

Status check_patch(git_repository* repo, const Bytes& patch) {
    auto args = GitArgs{"apply", "--check", "-"}.finish();
    if (!args) return std::move(args).error();
    auto run = run_git_stdin(git_run_dir(repo), *args, patch.data);
    if (!run) return std::move(run).error();
    return {};
}

Result<std::string> apply_patch(git_repository* repo, const Bytes& patch, bool three_way) {
    auto workdir = require_workdir(repo);
    if (!workdir) return std::move(workdir).error();
    auto args = GitArgs{"apply"}.add_if(three_way, "--3way").finish();
    if (!args) return std::move(args).error();
    return run_git_stdin(*workdir, *args, patch.data);
}

}  // namespace tw
