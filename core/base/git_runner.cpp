/*
 * Builds git commands, runs them to their end and turns the finished process into text or an
 * error. The run functions fill a RunOptions and pass through run_spec, which builds the command
 * and adds the caller's environment, and run_under_rules, which wraps the process in the deadline
 * and the git-lfs clean-up. finish_run then sorts out runs that failed as processes and leaves the
 * exit code to finish_git_output. The program path and the network limits are shared by the whole
 * process, each behind its own mutex, and are copied out under the lock.
 */
#include "core/base/git_runner.hpp"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "core/base/git2.hpp"
#include "core/base/text.hpp"

namespace tw {
namespace {

std::mutex g_git_path_mutex;
std::string g_git_path;  // empty while unset

std::mutex g_limits_mutex;
GitNetworkLimits g_limits;

// Asks `source` to stop once `limit` has passed, unless it is destroyed first.
class DeadlineTimer {
public:
    // The thread sleeps until the limit passes or the timer is destroyed. Destroying the jthread
    // requests its stop, which wakes the wait at once, so a run that ends early does not sit out
    // the rest of the limit.
    DeadlineTimer(std::chrono::seconds limit, std::stop_source source)
        : thread_([this, limit, source](std::stop_token cancelled) mutable {
              std::mutex m;
              std::condition_variable_any cv;
              std::unique_lock lock(m);
              // The predicate is constantly false, so a spurious wake-up goes back to sleep; only
              // the limit or the cancellation ends the wait.
              cv.wait_for(lock, cancelled, limit, [] { return false; });
              if (cancelled.stop_requested()) return;
              // Set before the stop is requested, so whoever sees the run stopped by this timer
              // already finds fired() true.
              fired_ = true;
              source.request_stop();
          }) {}
    bool fired() const { return fired_; }

private:
    std::atomic<bool> fired_{false};
    std::jthread thread_;  // declared last: joined before fired_ goes
};

using ConfigEntries = std::map<std::string, std::string>;

// The repository configuration's own "lfs.<url>.access" entries; none when it
// cannot be read.
std::optional<ConfigEntries> lfs_access_entries(const std::string& dir, ConfigPtr* keep_local = nullptr) {
    // This can be the first libgit2 call of the process, because starting git itself does not need
    // the library.
    ensure_libgit2();
    git_repository* raw_repo = nullptr;
    git_config* raw_all = nullptr;
    git_config* raw_local = nullptr;
    if (open_repository(&raw_repo, dir.c_str(), 0) < 0) {
        git_error_clear();
        return std::nullopt;
    }
    RepoPtr repo(raw_repo);
    if (git_repository_config(&raw_all, repo.get()) < 0) {
        git_error_clear();
        return std::nullopt;
    }
    ConfigPtr all(raw_all);
    // Works on the live configuration rather than a snapshot, since restore_lfs_access writes
    // through the same handle.
    if (git_config_open_level(&raw_local, all.get(), GIT_CONFIG_LEVEL_LOCAL) < 0) {
        git_error_clear();
        return std::nullopt;
    }
    ConfigPtr local(raw_local);
    git_config_iterator* raw_it = nullptr;
    if (git_config_iterator_glob_new(&raw_it, local.get(), "^lfs\\..*\\.access$") < 0) {
        git_error_clear();
        return std::nullopt;
    }
    ConfigIteratorPtr it(raw_it);
    ConfigEntries entries;
    git_config_entry* entry = nullptr;
    while (git_config_next(&entry, it.get()) == 0) entries[entry->name] = entry->value ? entry->value : "";
    // Reaching the end of the iteration is itself a negative libgit2 code, so its error state is
    // cleared here too. When a name occurs several times, the map holds the value read last.
    git_error_clear();
    // Handed over only on success; on each earlier return the caller's pointer stays as it was.
    if (keep_local != nullptr) *keep_local = std::move(local);
    return entries;
}

// Puts the "lfs.<url>.access" entries back as they were before a run.
void restore_lfs_access(const std::string& dir, const ConfigEntries& before) {
    ConfigPtr local;
    // Reads the entries anew and compares them with the earlier ones. A name that was absent
    // before is deleted, a changed value is set back, and an equal one causes no write. With {a:
    // basic} before and {a: ntlm, b: basic} after, a becomes basic again and b goes.
    auto after = lfs_access_entries(dir, &local);
    if (!after) return;
    for (const auto& [name, value] : *after) {
        auto was = before.find(name);
        // The pattern ".*" matches whatever value the entry has, so the name is removed with all
        // its values.
        const int rc = was == before.end() ? git_config_delete_multivar(local.get(), name.c_str(), ".*")
                       : was->second != value ? git_config_set_string(local.get(), name.c_str(), was->second.c_str())
                                              : 0;
        // A failed restore is dropped, and the loop goes on with the remaining entries; the result
        // of the git run is not affected.
        if (rc < 0) git_error_clear();
    }
}

// Runs `spec` (a git command for `workdir` built under `rules`) to its end,
// with a bounded run's deadline and a never-prompting git-lfs run's clean-up.
ProcessRun run_under_rules(ProcessSpec spec, std::string_view workdir, const GitArgList& args,
                           const GitRunRules& rules, RunOptions options) {
    // git-lfs records what a server asked for in the repository's own
    // configuration (it reads it again for every later run): a read the user
    // did not start must not change how the next one authenticates.
    std::optional<ConfigEntries> lfs_before;
    // Only lists whose first word is "lfs" pay for the two configuration reads. The entries must
    // be taken before git starts, or there would be nothing to compare with afterwards.
    if (rules.never_prompt && !args.words().empty() && args.words().front() == "lfs") {
        lfs_before = lfs_access_entries(std::string(workdir));
    }
    std::optional<std::stop_source> stop;
    std::optional<std::stop_callback<std::function<void()>>> pass_on;
    std::optional<DeadlineTimer> deadline;
    // Two parties can end a bounded run: the caller's token and the timer. Both feed one new stop
    // source, whose token replaces the caller's in the options. The declaration order matters: the
    // timer is destroyed first, then the callback, and the source they both use last.
    if (rules.bounded) {
        stop.emplace();
        // If the caller has already asked for a stop, the callback runs right here, so the process
        // is started with a token that is already stopped.
        pass_on.emplace(options.stop, std::function<void()>([&stop] { stop->request_stop(); }));
        options.stop = stop->get_token();
        deadline.emplace(std::chrono::seconds(git_network_limits().deadline_seconds), *stop);
    }
    ProcessRun run = run_process(spec, options);
    // fired() alone is not enough: the timer can go off just as git ends by itself, and that
    // result must stand. Only a run that was really stopped gets the deadline's text.
    if (deadline && deadline->fired() && run.failure == ProcessRun::Failure::Stopped) {
        run.error_text = git_run_too_long_text();
    }
    // Runs whatever the outcome was, since a failed or stopped git-lfs may have written its
    // entries already.
    if (lfs_before) restore_lfs_access(std::string(workdir), *lfs_before);
    return run;
}

ProcessRun run_spec(std::string_view workdir, const GitArgList& args, const EnvPairs& env, const GitRunRules& rules,
                    RunOptions options) {
    ProcessSpec spec = git_command(workdir, args, rules);
    // The caller's pairs go behind those of the rules, and both are kept in the list.
    spec.env_set.insert(spec.env_set.end(), env.begin(), env.end());
    return run_under_rules(std::move(spec), workdir, args, rules, std::move(options));
}

// The command a run is named by in its messages: git and the leading words of
// its arguments up to the first option, at most two ("git lfs locks").
std::string command_name(const GitArgList& args) {
    std::string name = "git";
    size_t taken = 0;
    for (const auto& word : args.words()) {
        // For {"fetch", "--progress", "origin"} the loop stops at the option and the name is "git
        // fetch"; later values therefore stay out of the message.
        if (taken == 2 || word.empty() || word.starts_with('-')) break;
        name += " " + word;
        ++taken;
    }
    return name;
}

std::string timed_out_text(const GitArgList& args, std::chrono::milliseconds limit) {
    // Rounds up so that a short limit is not reported as 0 seconds: 1500 ms reads "2 seconds" and
    // 1000 ms "1 second".
    auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
    return command_name(args) + " did not finish within " + std::to_string(seconds) +
           (seconds == 1 ? " second" : " seconds") + " and was stopped.";
}

Result<std::string> finish_run(const ProcessRun& run, std::string_view err_text) {
    using F = ProcessRun::Failure;
    // Prefers a text the run already carries and falls back to the system's message for the error
    // code.
    auto sys = [&] { return run.error_text.empty() ? os_error_text(run.error) : run.error_text; };
    switch (run.failure) {
        // The process ran to its end; whether git succeeded is decided below by its exit code.
        case F::None: break;
        case F::Start:
        case F::Read: return CoreError::message("failed to run git: " + sys());
        case F::Write: return CoreError::message("failed to write to git: " + sys());
        case F::Wait: return CoreError::message("failed to wait on git: " + sys());
        case F::Stopped:
            // Both kinds of stop arrive as Stopped; the text that run_under_rules stored tells the
            // deadline from a stop the caller asked for. is_stopped_run is thus false for a
            // deadline.
            if (run.error_text == git_run_too_long_text()) return CoreError::message(run.error_text);
            return CoreError::message(std::string(kGitRunStopped));
        case F::TimedOut: return CoreError::message("git did not finish in time and was stopped.");
    }
    return finish_git_output(run.exit_code, run.out, err_text);
}

}  // namespace

GitNetworkLimits git_network_limits() {
    std::lock_guard lock(g_limits_mutex);
    return g_limits;
}

void set_git_network_limits(GitNetworkLimits limits) {
    std::lock_guard lock(g_limits_mutex);
    g_limits = limits;
}

std::string git_run_too_long_text() {
    return "git did not finish within " + std::to_string(git_network_limits().deadline_seconds) +
           " seconds and was stopped";
}

void set_git_path(std::string path) {
    std::lock_guard lock(g_git_path_mutex);
    // The first non-empty path wins and later calls change nothing; an empty path leaves the
    // program unset.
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

ProcessSpec git_command(std::string_view workdir, const GitArgList& args, const GitRunRules& rules) {
    ProcessSpec spec = git_command_outside(args);
    // These words must come before the subcommand, where git reads its global options. A
    // never-prompting fetch becomes: git -C dir -c core.askPass= fetch ...
    std::vector<std::string> front = {"-C", std::string(workdir)};
    if (rules.never_prompt) {
        // A set but empty GIT_ASKPASS means "no askpass program" to git and
        // to git-lfs alike, and both then look no further (not at
        // core.askPass, not at SSH_ASKPASS); the empty core.askPass covers a
        // tool that takes the empty variable as unset. ssh reads SSH_ASKPASS
        // itself, and without a terminal (every run has a session of its
        // own) and without askpass it cannot ask for a password or a host
        // key. A credential manager that would open a window is told not to.
        front.insert(front.end(), {"-c", "core.askPass="});
        spec.env_set.emplace_back("GIT_ASKPASS", "");
        spec.env_remove.emplace_back("SSH_ASKPASS");
        spec.env_set.emplace_back("SSH_ASKPASS_REQUIRE", "never");
        spec.env_set.emplace_back("GCM_INTERACTIVE", "never");
    }
    if (rules.bounded) {
        spec.env_set.emplace_back("GIT_HTTP_LOW_SPEED_LIMIT", "1");
        // The limits are read when the command is built, so a later change does not reach a run
        // already prepared.
        spec.env_set.emplace_back("GIT_HTTP_LOW_SPEED_TIME", std::to_string(git_network_limits().stall_seconds));
    }
    spec.args.insert(spec.args.begin(), front.begin(), front.end());
    return spec;
}

// On success standard output comes first and standard error is appended without a separator, then
// the whole is trimmed. On failure the message is standard error, or standard output when the
// former is blank; if both are blank the message is empty.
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
    ProcessRun run = run_spec(workdir, args, env, {}, std::move(options));
    return finish_run(run, run.err);
}

Result<std::string> run_git_under(std::string_view workdir, const GitArgList& args, const GitRunRules& rules) {
    ProcessRun run = run_git_process(workdir, args, rules);
    return finish_run(run, run.err);
}

ProcessRun run_git_process(std::string_view workdir, const GitArgList& args, const GitRunRules& rules,
                           RunOptions options) {
    return run_spec(workdir, args, {}, rules, std::move(options));
}

Result<std::string> run_git_stdin(std::string_view workdir, const GitArgList& args,
                                  std::string_view input) {
    RunOptions options;
    options.input = input;
    ProcessRun run = run_spec(workdir, args, {}, {}, std::move(options));
    return finish_run(run, run.err);
}

Result<std::string> run_git_exact(std::string_view workdir, const GitArgList& args, const EnvPairs& env,
                                  std::chrono::milliseconds time_limit, const GitRunRules& rules) {
    RunOptions options;
    options.time_limit = time_limit;
    ProcessRun run = run_spec(workdir, args, env, rules, std::move(options));
    // Handled before finish_run, whose text for a timeout names neither the command nor the limit.
    if (run.failure == ProcessRun::Failure::TimedOut) return CoreError::message(timed_out_text(args, time_limit));
    // Only failures take the decoding and trimming route; a success skips it and moves the raw
    // bytes out.
    if (run.failure != ProcessRun::Failure::None || run.exit_code != 0) return finish_run(run, run.err);
    return std::move(run.out);
}

Result<std::string> run_git_streaming(std::string_view workdir, const GitArgList& args,
                                      const std::function<void(std::string_view)>& on_output) {
    RunOptions options;
    options.on_stdout = on_output;
    ProcessRun run = run_spec(workdir, args, {}, {}, std::move(options));
    return finish_run(run, run.err);
}

Result<std::string> run_git_progress(std::string_view workdir, const GitArgList& args,
                                     const EnvPairs& env, const ProgressSink& sink, const GitRunRules& rules) {
    // The splitter keeps a reference to the sink and the callback one to the splitter, so both
    // must outlive the run; they do, since the run ends before this function returns.
    ProgressLineSplitter splitter(sink);
    RunOptions options;
    // Lines reach the sink on this thread, in order, as soon as they are read.
    options.on_stderr = [&](std::string_view chunk) { splitter.feed(chunk); };
    ProcessRun run = run_spec(workdir, args, env, rules, std::move(options));
    // Must follow the run: a last line without CR or LF is still waiting in the splitter.
    splitter.finish();
    // The sink has seen each state of a counter, but the returned text should hold only the last
    // one.
    return finish_run(run, clean_progress_text(run.err));
}

Result<std::string> run_git_invocation(const GitInvocation& invocation, const ProgressSink& sink) {
    return run_git_progress(invocation.workdir, invocation.args, {{"GIT_EDITOR", "true"}}, sink, invocation.rules);
}

// Bytes are gathered until a line is whole, so a chunk may end in the middle of a line or of a
// UTF-8 character; decoding waits for flush_line. In "50%\r\n" the CR sends the line and the LF
// finds nothing left to send.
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
    // Cleared before the sink is called, so the buffer is already ready for the next line. An
    // unset sink simply discards lines.
    line_.clear();
    if (!text.empty() && sink_) sink_(text);
}

// For "10%\r100%\ndone" the first piece keeps "100%" and the second "done", giving "100%\ndone".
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
        // The last piece gets no LF of its own, so the text ends as the input did; empty input
        // gives empty output.
        if (lf == std::string::npos) break;
        out.push_back('\n');
        start = lf + 1;
    }
    return out;
}

}  // namespace tw
