#include "app/runtime.hpp"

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
      blocking_(blocking_threads != 0 ? blocking_threads
                                      : std::max(4u, std::thread::hardware_concurrency() * 2)) {
    for (unsigned i = 0; i < std::max(1u, workers); ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) {
    asio::post(io_, [task = std::move(task)]() {
        try {
            task();
        } catch (...) {
            // A handler answers its own failures; nothing may end a worker.
        }
    });
}

void Runtime::spawn_blocking(std::function<Answer()> body, std::function<void(Answer)> done) {
    auto task = std::make_shared<PendingTask>();
    task->id = next_task_++;
    task->body = std::move(body);
    task->done = std::move(done);
    if (stopped_) return;  // the task is released here and answers "cancelled"
    asio::post(blocking_, [task]() { task->run(); });
}

void Runtime::shutdown() {
    if (stopped_.exchange(true)) return;
    guard_.reset();
    io_.stop();
    for (auto& t : workers_)
        if (t.joinable()) t.join();
    blocking_.stop();
    blocking_.join();
}

}  // namespace tw
