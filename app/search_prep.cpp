// The background reading of search texts (SearchTextPrep in app/state.hpp).
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "app/state.hpp"
#include "app/trace.hpp"
#include "core/history/graph.hpp"
#include "core/history/search.hpp"

namespace tw {

namespace {

// The page's own reads right after its first rows (references, lists) go
// first; the texts start once they have had their turn.
constexpr auto kSettle = std::chrono::milliseconds(200);
// How often a waiting step looks again whether the commands are done.
constexpr auto kPoll = std::chrono::milliseconds(5);

enum class Step { Done, Again };

// One stretch of work on `shared` under its lock, from `row` of the graph
// last seen (`seen`); it ends when the texts are all read, when a command
// waits, or when the work is to stop.
Step step(const SharedSession& shared, const CommitGraph*& seen, uint32_t& row, const std::stop_token& stop) {
    auto session = shared.lock_for_background();
    CommitGraph* graph = session->graph.get();
    // No graph (dropped: the page builds it again and shows it again, which
    // asks anew) or one with its index: nothing to do.
    if (graph == nullptr || graph->search_index) return Step::Done;
    if (graph != seen) {
        seen = graph;
        row = 0;
    }
    auto next = fill_search_texts(*graph, session->raw(), *session->graph_cache, row,
                                  [&] { return shared.wanted() || stop.stop_requested(); });
    // A commit that cannot be read is the first search's to report.
    if (!next) return Step::Done;
    row = *next;
    if (graph->search_index) {
        trace::mark("search texts ready");
        return Step::Done;
    }
    return Step::Again;
}

}  // namespace

void SearchTextPrep::want(const SharedSession& session) {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    for (const SharedSession& queued : queue_)
        if (queued.same_as(session)) return;
    queue_.push_back(session);
    if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    wake_.notify_one();
}

void SearchTextPrep::stop() {
    std::jthread ending;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        queue_.clear();
        ending = std::move(thread_);
    }
    if (ending.joinable()) {
        ending.request_stop();
        wake_.notify_all();
        ending.join();
    }
}

void SearchTextPrep::run(std::stop_token stop) {
    // The lowest priority for this thread alone: the window and the
    // commands always go first.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
    for (;;) {
        std::optional<SharedSession> shared;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
            shared = queue_.front();
        }
        std::this_thread::sleep_for(kSettle);
        const CommitGraph* seen = nullptr;
        uint32_t row = 0;
        while (!stop.stop_requested()) {
            while (shared->wanted() && !stop.stop_requested()) std::this_thread::sleep_for(kPoll);
            if (stop.stop_requested() || step(*shared, seen, row, stop) == Step::Done) break;
        }
        std::lock_guard lock(mutex_);
        if (!queue_.empty()) queue_.pop_front();
    }
}

}  // namespace tw
