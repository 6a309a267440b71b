// The asynchronous runtime: a few workers that run command handlers (they only
// read arguments, hand work over and answer), and a blocking pool that runs the
// repository work, one task per request. A handler never waits on a worker: the
// blocking task's completion answers the call itself.
#pragma once

#include <asio.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tw {

// What a command answers: a JSON result, or an error text.
struct Answer {
    bool ok = true;
    std::string text;

    static Answer json(std::string text) { return {true, std::move(text)}; }
    static Answer error(std::string text) { return {false, std::move(text)}; }
};

class Runtime {
public:
    explicit Runtime(unsigned workers = 2, unsigned blocking_threads = 0);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs `task` on a runtime worker.
    void spawn(std::function<void()> task);

    // Runs `body` on the blocking pool and hands its answer to `done` (on the
    // pool thread). A body that throws is answered "task N panicked with message
    // "..."", and the pool thread goes on; a task dropped before it ran (shutdown)
    // is answered "task N was cancelled".
    void spawn_blocking(std::function<Answer()> body, std::function<void(Answer)> done);

    // From now on spawn_blocking runs each body on its caller's thread before
    // it returns, for a caller that only waits for that answer anyway (the
    // IPC tool's one command): no pool thread, with its stack and its malloc
    // arena, starts for it. Called before any work is handed over.
    void run_blocking_on_caller() { blocking_on_caller_ = true; }

    // Stops accepting work, drops what has not started, stops the child
    // processes of the bodies still running (so none outlives the program and
    // the wait is short) and joins every thread.
    void shutdown();

private:
    // Threads start on demand: a one-command run (the IPC tool) starts only
    // the worker and the pool thread it uses, not the whole pool.
    void start_workers();
    void blocking_loop();

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    const unsigned worker_count_;
    std::once_flag workers_started_;
    std::vector<std::thread> workers_;

    // The blocking pool: up to blocking_limit() threads, a new one only when
    // no started thread is idle. Called with blocking_mutex_ held.
    unsigned blocking_limit();
    const unsigned blocking_threads_asked_;
    unsigned blocking_limit_ = 0;
    std::mutex blocking_mutex_;
    std::condition_variable blocking_wake_;
    std::deque<std::function<void()>> blocking_queue_;
    std::vector<std::thread> blocking_threads_;
    unsigned blocking_idle_ = 0;
    bool blocking_on_caller_ = false;

    std::atomic<uint64_t> next_task_{1};
    std::atomic<bool> stopped_{false};
    // Stopped by shutdown; every pool thread's git runs watch it.
    std::stop_source children_stop_;
};

// The text of a body that threw: the message as a quoted, escaped literal.
std::string panic_text(uint64_t task, const char* message);

}  // namespace tw
