// The commit graph, references, commit details and recent commits.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "core/graph.hpp"
#include "core/history.hpp"
#include "core/refs.hpp"
#include "core/session.hpp"

namespace tw {

// Binds command names to Session calls for the commit graph, single commits and recent commits,
// with the identity commands in a second function. Commands that need just a path, or a path and
// one string, use the shared wrappers; the others read their own arguments and pass a closure to
// session_command. Those read all their arguments before the single a.ok() check, so a bad one
// rejects the request before any session work.
void register_history_commands(App& app) {
    app.set_handler("build_graph", path_only([](Session& s) { return s.rebuild_graph(); }));
    // Builds no graph: the scope already held by the session is copied into a successful Result.
    app.set_handler("get_graph_scope", path_only([](Session& s) { return Result<GraphScope>(s.scope); }));

    app.set_handler("set_graph_scope", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto scope = a.record<GraphScope>("scope");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path), [scope](Session& s) { return s.set_graph_scope(scope); });
    });

    app.set_handler("graph_page", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto start = a.u32("start");
        auto count = a.u32("count");
        if (!a.ok()) return req.responder->reject(a.error());
        // The [=] copies start and count, the two locals the body uses. It does not capture path,
        // which is moved away in this same call.
        session_command(app, req, std::move(path), [=](Session& s) { return s.graph_page(start, count); });
    });

    app.set_handler("graph_row_of",
                    path_and_string("id", [](Session& s, const std::string& id) { return s.graph_row_of(id); }));
    app.set_handler("commit_details",
                    path_and_string("id", [](Session& s, const std::string& id) { return s.commit_details(id); }));
    app.set_handler("commit_signature",
                    path_and_string("id", [](Session& s, const std::string& id) { return s.commit_signature(id); }));

    app.set_handler("recent_commits", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        // Passed on as read, with no default or cap applied here; it is 64 bits wide, unlike the
        // 32-bit start and count of graph_page.
        auto limit = a.u64("limit");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path), [limit](Session& s) { return s.recent_commits(limit); });
    });
}

void register_identity_commands(App& app) {
    app.set_handler("identity", path_only([](Session& s) { return s.identity(); }));
    app.set_handler("clear_local_identity", path_only([](Session& s) { return s.clear_local_identity(); }));
    app.set_handler("set_local_identity", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto name = a.string("name");
        auto email = a.string("email");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path),
                        [=](Session& s) { return s.set_local_identity(name, email); });
    });
}

}  // namespace tw
