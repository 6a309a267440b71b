// Work that callers share: at most one run per key at a time. A caller that
// comes while its key's run is going waits for the next run, which starts once
// the running one has ended and answers every caller that came meanwhile. So
// no caller is answered with what was read before it asked (a lock taken a
// moment before is in its answer), callers that keep coming never make more
// than one run wait behind the running one, and none of them holds a thread
// while it waits.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tw {

struct Answer;
class IpcResponder;

class JoinedRuns {
public:
    // Starts one run; the run calls `done` once, with the answer for all its callers.
    using Start = std::function<void(std::function<void(Answer)> done)>;

    // Answers `responder` from a run of `key` that starts after this call:
    // one started now by `start`, or the next one when a run is going (the
    // latest caller's `start` starts it).
    void request(const std::string& key, std::shared_ptr<IpcResponder> responder, Start start);

private:
    struct State;
    using Callers = std::vector<std::shared_ptr<IpcResponder>>;
    static std::shared_ptr<State> make_state();
    static void launch(const std::shared_ptr<State>& state, std::string key, Callers callers, const Start& start);

    std::shared_ptr<State> state_ = make_state();
};

}  // namespace tw
