// File history and blame.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "core/session.hpp"

namespace tw {

void register_blame_commands(App& app) {
    app.set_handler("file_history", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto file = a.string("file");
        auto limit = a.u64("limit");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path), [=](Session& s) { return s.file_history(file, limit); });
    });
    // A blame can take minutes on an old file: it runs on its own repository
    // handle, without the session's lock.
    app.set_handler("blame_file", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto file = a.string("file");
        if (!a.ok()) return req.responder->reject(a.error());
        run_blocking(app, req.responder, [state = app.state(), path = std::move(path), file = std::move(file)] {
            return with_session_released(
                *state, path, [](Session& s) { return s.reopen_dir(); },
                [&](const std::string& dir) { return blame_lines_at(dir, file); });
        });
    });
}

}  // namespace tw
