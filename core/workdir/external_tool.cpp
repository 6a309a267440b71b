#include "core/workdir/external_tool.hpp"

#include <cstdio>

#include "core/base/git_args.hpp"
#include "core/base/git_runner.hpp"
#include "core/base/path.hpp"
#include "core/base/text.hpp"

namespace tw {

namespace {

// git with "-C workdir" and the finished list, started in the working
// directory; standard input is the null device because no input is given.
Result<ProcessSpec> tool_command(git_repository* repo, Result<GitArgList> args) {
    const char* dir = git_repository_workdir(repo);
    if (dir == nullptr) return CoreError::no_workdir();
    if (!args) return std::move(args).error();
    std::string workdir = normalize_repo_path(dir);
    ProcessSpec spec = git_command(workdir, *args);
    spec.cwd = workdir;
    return spec;
}

// Decimal, or "0x" and lower-case hex when the highest bit is set.
std::string exit_code_text(unsigned code) {
    if ((code & 0x80000000u) == 0) return std::to_string(code);
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", code);
    return buf;
}

}  // namespace

Result<ProcessSpec> difftool_command(git_repository* repo, const std::string& file, bool cached,
                                     const std::optional<std::string>& old_commit,
                                     const std::optional<std::string>& new_commit) {
    // The commits come from the page: behind "--end-of-options" one such as
    // "--extcmd=<program>" is a revision git refuses, not a tool to run.
    GitArgs args{"difftool", "--no-prompt", "--trust-exit-code"};
    if (old_commit && new_commit) {
        args.revision(*old_commit).revision(*new_commit);
    } else if (new_commit) {
        args.revision(*new_commit + "^").revision(*new_commit);
    } else if (cached) {
        args.add("--cached");
    }
    return tool_command(repo, args.operand(file).finish());
}

Result<ProcessSpec> mergetool_command(git_repository* repo, const std::optional<std::string>& file) {
    GitArgs args{"-c", "mergetool.trustExitCode=true", "mergetool", "--no-prompt"};
    if (file) args.operand(*file);
    return tool_command(repo, args.finish());
}

Status run_external_tool(const ProcessSpec& spec, const std::string& tool) {
    // run_process drains standard error while the child runs, so a chatty tool
    // cannot stall on a full pipe; the captured standard output is dropped.
    ProcessRun run = run_process(spec);
    using F = ProcessRun::Failure;
    if (run.failure == F::Start) {
        std::string why = run.error_text.empty() ? os_error_text(run.error) : run.error_text;
        return CoreError::message("failed to launch " + tool + ": " + why);
    }
    if (run.failure != F::None) {
        std::string why = run.error_text.empty() ? os_error_text(run.error) : run.error_text;
        return CoreError::message(tool + " failed: " + why);
    }
    if (run.exit_code == 0) return {};
    std::string err = trim_unicode(utf8_lossy(run.err));
    if (!err.empty()) return CoreError::message(tool + " failed: " + err);
    return CoreError::message(tool + " exited with failure code " + exit_code_text(run.exit_code));
}

Status run_difftool(git_repository* repo, const std::string& file, bool cached,
                    const std::optional<std::string>& old_commit, const std::optional<std::string>& new_commit) {
    auto spec = difftool_command(repo, file, cached, old_commit, new_commit);
    if (!spec) return spec.error();
    return run_external_tool(spec.value(), "external diff tool");
}

Status run_mergetool(git_repository* repo, const std::optional<std::string>& file) {
    auto spec = mergetool_command(repo, file);
    if (!spec) return spec.error();
    return run_external_tool(spec.value(), "external merge tool");
}

}  // namespace tw
