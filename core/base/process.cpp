#include "core/base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/base/text.hpp"

extern char** environ;

namespace tw {
namespace {

// A writer to a pipe whose reader has gone must get EPIPE, not a signal that
// ends the whole program.
void ignore_sigpipe_once() {
    static std::once_flag once;
    std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// The stop of the thread's pool (ThreadRunStop); every run watches it besides its own token.
thread_local std::stop_token t_thread_stop;

// Ends a child's process group when a stop is asked for: first with SIGTERM,
// which lets git remove its lock files, then, for a group still holding the
// pipes open after a grace period, with SIGKILL. The group is the child's
// own (it leads a new session), so its helpers end with it. Lives while the
// child is unreaped, so the group id cannot name another process.
class GroupStopper {
public:
    GroupStopper(pid_t pid, const std::stop_token& own)
        : pid_(pid), own_(own, Terminate{this}), pool_(t_thread_stop, Terminate{this}) {}

    bool asked() const { return asked_at_.load() != Clock::time_point{}; }

    // Ends the group as a stop does.
    void end() { Terminate{this}(); }

    // Called while draining: escalates once the grace period has passed.
    void escalate_if_due() {
        const Clock::time_point at = asked_at_.load();
        if (at == Clock::time_point{} || killed_ || Clock::now() - at < kGrace) return;
        killed_ = true;
        ::kill(-pid_, SIGKILL);
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kGrace{1500};
    struct Terminate {
        GroupStopper* self;
        void operator()() const {
            Clock::time_point none{};
            if (self->asked_at_.compare_exchange_strong(none, Clock::now())) ::kill(-self->pid_, SIGTERM);
        }
    };
    pid_t pid_;
    std::atomic<Clock::time_point> asked_at_{Clock::time_point{}};
    bool killed_ = false;
    std::stop_callback<Terminate> own_;
    std::stop_callback<Terminate> pool_;
};

unsigned exit_code_of(int status) {
    if (WIFEXITED(status)) return static_cast<unsigned>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<unsigned>(WTERMSIG(status));
    return 255u;
}

// Starts the child with `stdio` as its descriptors 0, 1 and 2 (-1 keeps this
// process's own). Every other descriptor is closed in the child: one opened
// without close-on-exec (by a library, or by another thread at this moment)
// must not leak into git or a hook, where it would keep a pipe or a lock open.
// Answers 0 or the error number.
int spawn_child(const ProcessSpec& spec, const std::array<int, 3>& stdio, pid_t* pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int target = 0; target < 3; ++target) {
        if (stdio[target] >= 0) posix_spawn_file_actions_adddup2(&actions, stdio[target], target);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (spec.cwd) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd->c_str());

    // A session of its own (no terminal to prompt on), no blocked signals, and
    // every signal at its default: the child must not inherit this process's
    // ignored SIGPIPE.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argv_s;
    argv_s.reserve(spec.args.size() + 1);
    argv_s.push_back(spec.arg0 ? *spec.arg0 : spec.program);
    argv_s.insert(argv_s.end(), spec.args.begin(), spec.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s = child_environment(spec.env_remove, spec.env_set);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);

    int rc = posix_spawnp(pid, spec.program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc;
}

}  // namespace

std::vector<std::string> child_environment(const std::vector<std::string>& remove,
                                           const std::vector<std::pair<std::string, std::string>>& set) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        std::string_view name = entry.substr(0, eq);
        bool drop = false;
        for (const auto& r : remove) drop = drop || name == r;
        for (const auto& s : set) drop = drop || name == s.first;
        if (!drop) env.emplace_back(entry);
    }
    // A later pair with the same name replaces an earlier one.
    for (size_t i = 0; i < set.size(); ++i) {
        bool overridden = false;
        for (size_t j = i + 1; j < set.size(); ++j) overridden = overridden || set[j].first == set[i].first;
        if (!overridden) env.push_back(set[i].first + "=" + set[i].second);
    }
    return env;
}

ProcessRun run_process(const ProcessSpec& spec, const RunOptions& options) {
    ignore_sigpipe_once();
    ProcessRun run;

    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    auto fail_start = [&](int e) {
        run.failure = ProcessRun::Failure::Start;
        run.error = e;
        for (int* p : {in_pipe, out_pipe, err_pipe})
            for (int k = 0; k < 2; ++k)
                if (p[k] >= 0) ::close(p[k]);
        return run;
    };
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return fail_start(errno);
    if (options.input) {
        if (pipe2(in_pipe, O_CLOEXEC) != 0) return fail_start(errno);
    } else {
        in_pipe[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (in_pipe[0] < 0) return fail_start(errno);
    }

    pid_t pid = -1;
    int rc = spawn_child(spec, {in_pipe[0], out_pipe[1], err_pipe[1]}, &pid);
    if (rc != 0) return fail_start(rc);

    // The child holds its own copies now.
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    Fd in(options.input ? in_pipe[1] : -1), out(out_pipe[0]), err(err_pipe[0]);

    std::string_view pending = options.input ? *options.input : std::string_view{};
    if (in.fd >= 0) {
        fcntl(in.fd, F_SETFL, fcntl(in.fd, F_GETFL) | O_NONBLOCK);
        // What fits into the empty pipe goes in at once, while this side still
        // holds a reader: input that fits is then always delivered, even when
        // the child has already ended (it failed before reading), and the
        // child's own error is the answer rather than a broken pipe.
        while (!pending.empty()) {
            ssize_t w = write(in.fd, pending.data(), pending.size());
            if (w > 0) {
                pending.remove_prefix(static_cast<size_t>(w));
            } else if (w < 0 && errno == EINTR) {
                continue;
            } else {
                break;  // the pipe is full (or failed): the loop below goes on
            }
        }
        if (pending.empty()) in.close();
    }
    ::close(in_pipe[0]);

    char buf[65536];
    std::optional<GroupStopper> stopper(std::in_place, pid, options.stop);
    using Clock = std::chrono::steady_clock;
    const bool limited = options.time_limit.count() > 0;
    const Clock::time_point deadline = limited ? Clock::now() + options.time_limit : Clock::time_point::max();
    bool timed_out = false;
    while (out.fd >= 0 || err.fd >= 0 || in.fd >= 0) {
        if (limited && !timed_out && Clock::now() >= deadline) {
            timed_out = !stopper->asked();
            stopper->end();
        }
        stopper->escalate_if_due();
        pollfd fds[3];
        int n = 0;
        int i_out = -1, i_err = -1, i_in = -1;
        if (out.fd >= 0) { i_out = n; fds[n++] = {out.fd, POLLIN, 0}; }
        if (err.fd >= 0) { i_err = n; fds[n++] = {err.fd, POLLIN, 0}; }
        if (in.fd >= 0) { i_in = n; fds[n++] = {in.fd, POLLOUT, 0}; }
        // Woken now and then, so that a stop asked for from another thread
        // is escalated even while the stopped group keeps the pipes silent.
        int wait_ms = stopper->asked() ? 100 : 250;
        if (limited && !stopper->asked()) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait_ms = static_cast<int>(std::clamp<long long>(left, 0, wait_ms));
        }
        int ready = poll(fds, static_cast<nfds_t>(n), wait_ms);
        if (ready == 0) continue;
        if (ready < 0) {
            if (errno == EINTR) continue;
            if (run.failure == ProcessRun::Failure::None) {
                run.failure = ProcessRun::Failure::Read;
                run.error = errno;
            }
            break;
        }
        if (i_in >= 0 && fds[i_in].revents != 0) {
            ssize_t w = write(in.fd, pending.data(), pending.size());
            if (w > 0) {
                pending.remove_prefix(static_cast<size_t>(w));
                if (pending.empty()) in.close();
            } else if (w == 0) {
                run.failure = ProcessRun::Failure::Write;
                run.error_text = "failed to write whole buffer";
                in.close();
            } else if (errno != EINTR && errno != EAGAIN) {
                run.failure = ProcessRun::Failure::Write;
                run.error = errno;
                in.close();
            }
        }
        auto drain = [&](Fd& fd, int idx, std::string& sink, bool is_err) {
            if (idx < 0 || fds[idx].revents == 0) return;
            ssize_t r = read(fd.fd, buf, sizeof buf);
            if (r > 0) {
                sink.append(buf, static_cast<size_t>(r));
                const auto& callback = is_err ? options.on_stderr : options.on_stdout;
                if (callback) callback(std::string_view(buf, static_cast<size_t>(r)));
            } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                // End of stream; a read error ends the stream as well.
                fd.close();
            }
        };
        drain(out, i_out, run.out, false);
        drain(err, i_err, run.err, true);
    }
    in.close();
    out.close();
    err.close();
    const bool stopped = stopper->asked();
    stopper.reset();  // no signal may reach the group once the child is reaped

    int status = 0;
    pid_t w;
    do {
        w = waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    if (w < 0) {
        if (run.failure == ProcessRun::Failure::None) {
            run.failure = ProcessRun::Failure::Wait;
            run.error = errno;
        }
        return run;
    }
    run.exit_code = exit_code_of(status);
    if (timed_out) {
        run.failure = ProcessRun::Failure::TimedOut;
        run.error_text = "time limit reached";
    } else if (stopped) {
        run.failure = ProcessRun::Failure::Stopped;
        run.error_text = "stopped";
    }
    return run;
}

ThreadRunStop::ThreadRunStop(std::stop_token token) : previous_(std::exchange(t_thread_stop, std::move(token))) {}
ThreadRunStop::~ThreadRunStop() { t_thread_stop = std::move(previous_); }

StartedProcess start_process(const ProcessSpec& spec) {
    ignore_sigpipe_once();
    StartedProcess started;
    int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_in < 0) {
        started.error = errno;
        return started;
    }
    pid_t pid = -1;
    started.error = spawn_child(spec, {null_in, -1, -1}, &pid);
    ::close(null_in);
    if (started.error == 0) started.pid = pid;
    return started;
}

Status start_detached(const ProcessSpec& spec) {
    StartedProcess started = start_process(spec);
    if (started.error != 0) return CoreError::message(os_error_text(started.error));
    // Nobody waits for the program; a thread of its own reaps it when it ends.
    std::thread([pid = started.pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace tw
