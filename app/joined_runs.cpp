#include "app/joined_runs.hpp"

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/handler.hpp"

namespace tw {

struct JoinedRuns::State {
    // The callers waiting for the next run of a key whose run is going; a key
    // is present exactly while its run goes.
    struct Waiting {
        Callers callers;
        Start start;
    };
    std::mutex mutex;
    std::unordered_map<std::string, Waiting> running;
};

std::shared_ptr<JoinedRuns::State> JoinedRuns::make_state() { return std::make_shared<State>(); }

void JoinedRuns::request(const std::string& key, std::shared_ptr<IpcResponder> responder, Start start) {
    {
        std::lock_guard lock(state_->mutex);
        auto [it, first] = state_->running.try_emplace(key);
        if (!first) {
            it->second.callers.push_back(std::move(responder));
            it->second.start = std::move(start);
            return;
        }
    }
    launch(state_, key, Callers{std::move(responder)}, start);
}

void JoinedRuns::launch(const std::shared_ptr<State>& state, std::string key, Callers callers, const Start& start) {
    // No lock is held while a run starts or answers: with the blocking work
    // done on the caller's own thread (the IPC tool), `done` comes before
    // `start` returns.
    start([state, key = std::move(key), callers = std::move(callers)](Answer answer) {
        for (const auto& caller : callers) send_answer(*caller, answer);
        State::Waiting next;
        {
            std::lock_guard lock(state->mutex);
            auto it = state->running.find(key);
            if (it->second.callers.empty()) {
                state->running.erase(it);
                return;
            }
            next = std::exchange(it->second, {});
        }
        launch(state, key, std::move(next.callers), next.start);
    });
}

}  // namespace tw
