// Starting and stopping the watcher of a repository.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "app/watcher.hpp"

namespace tw {

void register_watcher_commands(App& app) {
    // Runs on a runtime worker without a blocking task: it only sets up the
    // watches, and the watcher reaches the page through events.
    app.set_handler("watch_repo", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        if (!a.ok()) return req.responder->reject(a.error());
        send_answer(*req.responder, answer_of(watch_repo(app.state()->watchers, app.events(), path)));
    });

    app.set_handler("unwatch_repo", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        if (!a.ok()) return req.responder->reject(a.error());
        unwatch_repo(app.state()->watchers, path);
        send_answer(*req.responder, Answer::json("null"));
    });
}

}  // namespace tw
