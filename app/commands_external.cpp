// Opening the editor, a terminal and the file manager on a folder or file.
// The editor and the terminal only start a program and answer on the calling
// thread; the file manager asks the session bus first, so it answers from the
// blocking pool and never holds the window's thread.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/external_tools.hpp"
#include "app/handler.hpp"

namespace tw {

void register_external_tool_commands(App& app) {
    app.set_handler("open_in_editor", [](App&, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto editor = a.opt_string("editor");
        if (!a.ok()) return req.responder->reject(a.error());
        send_answer(*req.responder, answer_of(open_in_editor(editor, path)));
    });

    app.set_handler("open_in_terminal", [](App&, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        if (!a.ok()) return req.responder->reject(a.error());
        send_answer(*req.responder, answer_of(open_in_terminal(path)));
    });

    app.set_handler("open_in_file_manager", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        if (!a.ok()) return req.responder->reject(a.error());
        run_blocking(app, req.responder, [path] { return answer_of(open_in_file_manager(path)); });
    });
}

}  // namespace tw
