// The road of every repository command: the handler reads its arguments on a
// runtime worker, hands one task to the blocking pool, and the task's answer
// goes straight to the page. The blocking body finds the session, locks it for
// exactly one Session call and turns a CoreError into its display text.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "app/app.hpp"
#include "app/args.hpp"
#include "app/state.hpp"
#include "core/base/error.hpp"
#include "core/base/json.hpp"

namespace tw {

// Sends an answer through a responder.
void send_answer(IpcResponder& responder, const Answer& answer);

// The answer of a core result: its JSON, or the error's display text.
template <class T>
Answer answer_of(const Result<T>& result) {
    if (!result) return Answer::error(result.error().display());
    if constexpr (std::is_void_v<T>) {
        return Answer::json("null");
    } else {
        return Answer::json(to_json(*result));
    }
}
inline Answer answer_of(const Status& status) {
    return status ? Answer::json("null") : Answer::error(status.error().display());
}

// Runs `body` on the blocking pool and answers the call with what it returns.
void run_blocking(App& app, std::shared_ptr<IpcResponder> responder, std::function<Answer()> body);

// The plain blocking body: get_session for `path`, lock it, call `op` with the
// locked Session, answer its result.
template <class Op>
Answer with_session(AppState& state, const std::string& path, Op&& op) {
    auto shared = get_session(state, path);
    if (!shared) return Answer::error(shared.error().display());
    auto session = shared->lock();
    return answer_of(op(*session));
}

// A body that holds the session's lock only for `prepare` (reading what the
// work needs, such as a path) and runs `work` on the prepared value with the
// lock released, so that the repository's other commands go on meanwhile.
template <class Prepare, class Work>
Answer with_session_released(AppState& state, const std::string& path, Prepare&& prepare, Work&& work) {
    auto shared = get_session(state, path);
    if (!shared) return Answer::error(shared.error().display());
    auto prepared = [&] {
        auto session = shared->lock();
        return prepare(*session);
    }();
    return answer_of(work(prepared));
}

}  // namespace tw

namespace tw {

// Hands a repository command to the blocking pool: `op` runs on the locked
// Session of `path`, and its result answers the call.
template <class Op>
void session_command(App& app, IpcRequest& request, std::string path, Op op) {
    run_blocking(app, request.responder,
                 [state = app.state(), path = std::move(path), op = std::move(op)]() mutable {
                     return with_session(*state, path, op);
                 });
}

// A file diff command: `op` makes the FileDiff on the locked Session; with
// the lock released, a large diff is answered in its paged form (its line
// texts kept for file_diff_lines), a smaller one as it stands.
template <class Op>
void file_diff_command(App& app, IpcRequest& request, std::string path, Op op) {
    run_blocking(app, request.responder,
                 [state = app.state(), path = std::move(path), op = std::move(op)]() mutable {
                     return with_session_released(*state, path, op, [&](Result<FileDiff>& diff) -> Result<RawJson> {
                         if (!diff) return std::move(diff).error();
                         return RawJson{state->diff_pages.answer_json(std::move(*diff))};
                     });
                 });
}

}  // namespace tw
