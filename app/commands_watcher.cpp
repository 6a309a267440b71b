// Starting and stopping the watcher of a repository.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "app/registry.hpp"
#include "app/watcher.hpp"

namespace tw {

// Starts and stops repository watching directly in the handler, without session_command or the
// blocking pool; both commands work on the same watchers object in the application state.
void run_watch_repo(App& app, IpcRequest& req, const CommandRow& row) {
    ArgReader a(req);
    auto path = a.path(row.key(0));
    if (!a.ok()) return req.responder->reject(a.error());
    send_answer(*req.responder, answer_of(watch_repo(app.state()->watchers, app.events(), path)));
}

void run_unwatch_repo(App& app, IpcRequest& req, const CommandRow& row) {
    ArgReader a(req);
    auto path = a.path(row.key(0));
    if (!a.ok()) return req.responder->reject(a.error());
    unwatch_repo(app.state()->watchers, path);
    // unwatch_repo gives no result to pass on, so success is answered as JSON null.
    send_answer(*req.responder, Answer::json("null"));
}

}  // namespace tw
