// In-memory stand-ins for the shell's bridge: a responder that records its one
// answer and an emitter that records events, so tests drive invoke_handler
// exactly as the window does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/ipc.hpp"

namespace tw::test {

struct IpcAnswer {
    bool ok = false;
    std::string text;  // JSON on success, the error text on failure
};

class RecordingResponder : public IpcResponder {
public:
    void resolve(std::string json) override { set({true, std::move(json)}); }
    void reject(std::string error) override { set({false, std::move(error)}); }

    // Waits for the answer (fails the test after `limit`).
    IpcAnswer wait(std::chrono::seconds limit = std::chrono::seconds(60));
    bool answered() const;
    int answer_count() const;

private:
    void set(IpcAnswer a);
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::optional<IpcAnswer> answer_;
    int count_ = 0;
};

class RecordingEmitter : public EventEmitter {
public:
    void emit(std::string_view event, std::string payload_json) override;
    std::vector<std::pair<std::string, std::string>> events() const;

private:
    mutable std::mutex m_;
    std::vector<std::pair<std::string, std::string>> events_;
};

// Holds the first event until opened, so a command that reports progress
// stays inside its git run while the test does other work.
class GateEmitter : public RecordingEmitter {
public:
    void emit(std::string_view event, std::string payload) override {
        RecordingEmitter::emit(event, payload);
        std::unique_lock lock(m_);
        if (first_seen_) return;
        first_seen_ = true;
        cv_.notify_all();
        cv_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
    }
    bool wait_first() {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return first_seen_; });
    }
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool first_seen_ = false, open_ = false;
};

// An App with recording bridge pieces.
struct TestApp {
    std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();
    App app{emitter};

    // Sends one call and returns its responder (not yet waited for). A name that
    // is not handled is answered with the shell's not-found text, as the window does.
    std::shared_ptr<RecordingResponder> send(const std::string& command, const std::string& args_json);
    // Sends one call and waits for its answer.
    IpcAnswer call(const std::string& command, const std::string& args_json);
};

}  // namespace tw::test
