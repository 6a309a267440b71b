#include "core/base/git_runner.hpp"

#include <atomic>
#include <mutex>

#include "core/base/text.hpp"

namespace tw {
namespace {

std::mutex g_git_path_mutex;
std::string g_git_path;  // empty while unset

ProcessSpec git_spec(std::string_view workdir, const GitArgList& args, const EnvPairs& env) {
    ProcessSpec spec = git_command(workdir, args);
    spec.env_set.insert(spec.env_set.end(), env.begin(), env.end());
    return spec;
}

// The command a run is named by in its messages: git and the leading words of
// its arguments up to the first option, at most two ("git lfs locks").
std::string command_name(const GitArgList& args) {
    std::string name = "git";
    size_t taken = 0;
    for (const auto& word : args.words()) {
        if (taken == 2 || word.empty() || word.starts_with('-')) break;
        name += " " + word;
        ++taken;
    }
    return name;
}

std::string timed_out_text(const GitArgList& args, std::chrono::milliseconds limit) {
    auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
    return command_name(args) + " did not finish within " + std::to_string(seconds) +
           (seconds == 1 ? " second" : " seconds") + " and was stopped.";
}

Result<std::string> finish_run(const ProcessRun& run, std::string_view err_text) {
    using F = ProcessRun::Failure;
    auto sys = [&] { return run.error_text.empty() ? os_error_text(run.error) : run.error_text; };
    switch (run.failure) {
        case F::None: break;
        case F::Start:
        case F::Read: return CoreError::message("failed to run git: " + sys());
        case F::Write: return CoreError::message("failed to write to git: " + sys());
        case F::Wait: return CoreError::message("failed to wait on git: " + sys());
        case F::Stopped: return CoreError::message(std::string(kGitRunStopped));
        case F::TimedOut: return CoreError::message("git did not finish in time and was stopped.");
    }
    return finish_git_output(run.exit_code, run.out, err_text);
}

}  // namespace

void set_git_path(std::string path) {
    std::lock_guard lock(g_git_path_mutex);
    if (g_git_path.empty()) g_git_path = std::move(path);
}

std::string git_program() {
    std::lock_guard lock(g_git_path_mutex);
    return g_git_path.empty() ? std::string("git") : g_git_path;
}

ProcessSpec git_command_outside(const GitArgList& args) {
    ProcessSpec spec;
    spec.program = git_program();
    spec.env_remove = {"GIT_DIR",           "GIT_WORK_TREE", "GIT_INDEX_FILE",
                       "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
                       "GIT_COMMON_DIR",    "GIT_NAMESPACE", "GIT_PREFIX"};
    spec.args = args.words();
    spec.env_set.emplace_back("GIT_TERMINAL_PROMPT", "0");
    return spec;
}

ProcessSpec git_command(std::string_view workdir, const GitArgList& args) {
    ProcessSpec spec = git_command_outside(args);
    spec.args.insert(spec.args.begin(), {"-C", std::string(workdir)});
    return spec;
}

Result<std::string> finish_git_output(unsigned exit_code, std::string_view out, std::string_view err) {
    std::string o = utf8_lossy(out);
    std::string e = utf8_lossy(err);
    if (exit_code == 0) return trim_unicode(o + e);
    std::string msg = trim_unicode(e);
    if (msg.empty()) msg = trim_unicode(o);
    return CoreError::message(std::move(msg));
}

Result<std::string> run_git(std::string_view workdir, const GitArgList& args, const EnvPairs& env,
                            std::stop_token stop) {
    RunOptions options;
    options.stop = std::move(stop);
    ProcessRun run = run_process(git_spec(workdir, args, env), options);
    return finish_run(run, run.err);
}

Result<std::string> run_git_stdin(std::string_view workdir, const GitArgList& args,
                                  std::string_view input) {
    RunOptions options;
    options.input = input;
    ProcessRun run = run_process(git_spec(workdir, args, {}), options);
    return finish_run(run, run.err);
}

Result<std::string> run_git_exact(std::string_view workdir, const GitArgList& args, const EnvPairs& env,
                                  std::chrono::milliseconds time_limit) {
    RunOptions options;
    options.time_limit = time_limit;
    ProcessRun run = run_process(git_spec(workdir, args, env), options);
    if (run.failure == ProcessRun::Failure::TimedOut) return CoreError::message(timed_out_text(args, time_limit));
    if (run.failure != ProcessRun::Failure::None || run.exit_code != 0) return finish_run(run, run.err);
    return utf8_lossy(run.out);
}

Result<std::string> run_git_streaming(std::string_view workdir, const GitArgList& args,
                                      const std::function<void(std::string_view)>& on_output) {
    RunOptions options;
    options.on_stdout = on_output;
    ProcessRun run = run_process(git_spec(workdir, args, {}), options);
    return finish_run(run, run.err);
}

Result<std::string> run_git_progress(std::string_view workdir, const GitArgList& args,
                                     const EnvPairs& env, const ProgressSink& sink) {
    ProgressLineSplitter splitter(sink);
    RunOptions options;
    // Lines reach the sink on this thread, in order, as soon as they are read.
    options.on_stderr = [&](std::string_view chunk) { splitter.feed(chunk); };
    ProcessRun run = run_process(git_spec(workdir, args, env), options);
    splitter.finish();
    return finish_run(run, clean_progress_text(run.err));
}

Result<std::string> run_git_invocation(const GitInvocation& invocation, const ProgressSink& sink) {
    return run_git_progress(invocation.workdir, invocation.args, {{"GIT_EDITOR", "true"}}, sink);
}

void ProgressLineSplitter::feed(std::string_view chunk) {
    for (char c : chunk) {
        if (c == '\r' || c == '\n') {
            flush_line();
        } else {
            line_.push_back(c);
        }
    }
}

void ProgressLineSplitter::finish() { flush_line(); }

void ProgressLineSplitter::flush_line() {
    if (line_.empty()) return;
    std::string text = trim_unicode(utf8_lossy(line_));
    line_.clear();
    if (!text.empty() && sink_) sink_(text);
}

std::string clean_progress_text(std::string_view err) {
    std::string text = utf8_lossy(err);
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    while (true) {
        size_t lf = text.find('\n', start);
        std::string_view piece = std::string_view(text).substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        size_t cr = piece.rfind('\r');
        if (cr != std::string_view::npos) piece.remove_prefix(cr + 1);
        out.append(piece);
        if (lf == std::string::npos) break;
        out.push_back('\n');
        start = lf + 1;
    }
    return out;
}

}  // namespace tw
