#include "app/runtime.hpp"

#include "core/base/process.hpp"

#include <exception>

namespace tw {

namespace {

std::string quoted_literal(const char* message) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char* p = message; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\u{";
                    if (c >= 0x10) out += hex[c >> 4];
                    out += hex[c & 0xF];
                    out += "}";
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += "\"";
    return out;
}

// Answers "cancelled" when the task is destroyed without having run, as
// happens to queued work when the pool stops.
struct PendingTask {
    uint64_t id;
    std::function<Answer()> body;
    std::function<void(Answer)> done;
    bool ran = false;

    ~PendingTask() {
        if (!ran && done) {
            try {
                done(Answer::error("task " + std::to_string(id) + " was cancelled"));
            } catch (...) {
            }
        }
    }

    void run() {
        ran = true;
        Answer answer;
        try {
            answer = body();
        } catch (const std::exception& e) {
            answer = Answer::error(panic_text(id, e.what()));
        } catch (...) {
            answer = Answer::error("task " + std::to_string(id) + " panicked");
        }
        body = nullptr;  // release what the body owns before answering
        done(std::move(answer));
    }
};

}  // namespace

std::string panic_text(uint64_t task, const char* message) {
    return "task " + std::to_string(task) + " panicked with message " + quoted_literal(message);
}

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : guard_(asio::make_work_guard(io_)),
      worker_count_(std::max(1u, workers)),
      blocking_threads_asked_(blocking_threads) {}

unsigned Runtime::blocking_limit() {
    // Worked out when a pool thread is first asked for: finding the
    // processor count reads a file, which a run that never starts one
    // (the IPC tool's) need not do.
    if (blocking_limit_ == 0)
        blocking_limit_ = blocking_threads_asked_ != 0 ? blocking_threads_asked_
                                                       : std::max(4u, std::thread::hardware_concurrency() * 2);
    return blocking_limit_;
}

Runtime::~Runtime() { shutdown(); }

void Runtime::start_workers() {
    std::call_once(workers_started_, [this] {
        for (unsigned i = 0; i < worker_count_; ++i) workers_.emplace_back([this] { io_.run(); });
    });
}

void Runtime::spawn(std::function<void()> task) {
    if (stopped_) return;
    start_workers();
    asio::post(io_, [task = std::move(task)]() {
        try {
            task();
        } catch (...) {
            // A handler answers its own failures; nothing may end a worker.
        }
    });
}

void Runtime::blocking_loop() {
    const ThreadRunStop children_stop(children_stop_.get_token());
    std::unique_lock lock(blocking_mutex_);
    for (;;) {
        ++blocking_idle_;
        blocking_wake_.wait(lock, [this] { return stopped_ || !blocking_queue_.empty(); });
        --blocking_idle_;
        if (stopped_) return;
        std::function<void()> job = std::move(blocking_queue_.front());
        blocking_queue_.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
    }
}

void Runtime::spawn_blocking(std::function<Answer()> body, std::function<void(Answer)> done) {
    auto task = std::make_shared<PendingTask>();
    task->id = next_task_++;
    task->body = std::move(body);
    task->done = std::move(done);
    if (blocking_on_caller_) {
        if (!stopped_) task->run();
        return;  // else released here: it answers "cancelled"
    }
    std::unique_lock lock(blocking_mutex_);
    if (stopped_) return;  // the task is released here and answers "cancelled"
    blocking_queue_.push_back([task]() { task->run(); });
    if (blocking_idle_ < blocking_queue_.size() && blocking_threads_.size() < blocking_limit()) {
        blocking_threads_.emplace_back([this] { blocking_loop(); });
    } else {
        blocking_wake_.notify_one();
    }
}

void Runtime::shutdown() {
    if (stopped_.exchange(true)) return;
    guard_.reset();
    io_.stop();
    std::call_once(workers_started_, [] {});  // none start from now on
    for (auto& t : workers_)
        if (t.joinable()) t.join();
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(blocking_mutex_);
        dropped.swap(blocking_queue_);
    }
    blocking_wake_.notify_all();
    children_stop_.request_stop();
    for (auto& t : blocking_threads_)
        if (t.joinable()) t.join();
    dropped.clear();  // queued tasks that never ran answer "cancelled"
}

}  // namespace tw
