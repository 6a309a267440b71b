// The plain text file commands and the restart: synchronous, answered on the
// calling (main) thread.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/files.hpp"
#include "app/handler.hpp"

namespace tw {

void register_file_commands(App& app) {
    app.set_handler("read_file_text", [](App&, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        if (!a.ok()) return req.responder->reject(a.error());
        send_answer(*req.responder, answer_of(read_file_text(path)));
    });

    app.set_handler("write_file_text", [](App&, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto content = a.string("content");
        if (!a.ok()) return req.responder->reject(a.error());
        send_answer(*req.responder, answer_of(write_file_text(path, content)));
    });

    // No answer: the process ends and a new instance starts.
    app.set_handler("restart_app", [](App& app, IpcRequest&) {
        if (app.on_restart) app.on_restart();
    });
}

}  // namespace tw
