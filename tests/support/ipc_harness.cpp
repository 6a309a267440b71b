/*
 * Keeps what a command answers and emits behind mutexes, so a test can wait for or inspect results
 * that arrive from another thread. TestApp::send gives invoke_handler a fresh responder and
 * returns it at once; call then blocks on that responder until the answer arrives or the limit
 * passes.
 */
#include "tests/support/ipc_harness.hpp"

#include <gtest/gtest.h>

namespace tw::test {

void RecordingResponder::set(IpcAnswer a) {
    std::lock_guard lock(m_);
    ++count_;
    // The first answer stays, while the count still rises: a second one shows as answer_count() ==
    // 2 and leaves wait()'s result unchanged.
    if (!answer_) answer_ = std::move(a);
    cv_.notify_all();
}

IpcAnswer RecordingResponder::wait(std::chrono::seconds limit) {
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, limit, [&] { return answer_.has_value(); })) {
        ADD_FAILURE() << "no answer within " << limit.count() << " s";
        return {false, "<no answer>"};
    }
    return *answer_;
}

bool RecordingResponder::answered() const {
    std::lock_guard lock(m_);
    return answer_.has_value();
}

int RecordingResponder::answer_count() const {
    std::lock_guard lock(m_);
    return count_;
}

void RecordingEmitter::emit(std::string_view event, std::string payload_json) {
    std::lock_guard lock(m_);
    events_.emplace_back(std::string(event), std::move(payload_json));
}

std::vector<std::pair<std::string, std::string>> RecordingEmitter::events() const {
    std::lock_guard lock(m_);
    return events_;
}

std::shared_ptr<RecordingResponder> TestApp::send(const std::string& command, const std::string& args_json) {
    auto responder = std::make_shared<RecordingResponder>();
    IpcRequest req{command, args_json, responder};
    // req holds its own copy of the shared pointer, so responder is still usable after the move.
    if (!invoke_handler(app, std::move(req))) responder->reject(not_found_text(command));
    return responder;
}

IpcAnswer TestApp::call(const std::string& command, const std::string& args_json) {
    return send(command, args_json)->wait();
}

}  // namespace tw::test
