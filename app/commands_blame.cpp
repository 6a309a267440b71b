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
    app.set_handler("blame_file", path_and_string("file", [](Session& s, const std::string& file) {
                        return s.blame_file(file);
                    }));
}

}  // namespace tw
