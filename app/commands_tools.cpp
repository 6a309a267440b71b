// The user's external diff and merge tools, started through git; each call
// answers when the tool has been closed.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "core/session.hpp"

namespace tw {

// Binds the two external tool commands to Session calls made through session_command, with the
// arguments copied into the closure. The diff tool needs a file and the cached flag, and may be
// given two commits; the merge tool may be started without a file.
void register_tool_commands(App& app) {
    app.set_handler("launch_diff_tool", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto file = a.string("file");
        auto cached = a.boolean("cached");
        // Each commit is optional by itself. This handler checks no combination of the two, or of
        // them with cached, and leaves that to launch_diff_tool.
        auto old_commit = a.opt_string("oldCommit");
        auto new_commit = a.opt_string("newCommit");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path), [file, cached, old_commit, new_commit](Session& s) {
            return s.launch_diff_tool(file, cached, old_commit, new_commit);
        });
    });
    app.set_handler("launch_merge_tool", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto file = a.opt_string("file");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path), [file](Session& s) { return s.launch_merge_tool(file); });
    });
}

}  // namespace tw
