// Interactive rebase: the commits a plan may rewrite, running a plan, and
// squashing selected commits.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "core/rebase_types.hpp"
#include "core/session.hpp"

namespace tw {

void register_rebase_commands(App& app) {
    app.set_handler("rebase_todo",
                    path_and_string("from", [](Session& s, const std::string& from) { return s.rebase_todo(from); }));

    app.set_handler("interactive_rebase", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto from = a.string("from");
        auto steps = a.record<std::vector<RebaseStep>>("steps");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path), [from, steps = std::move(steps)](Session& s) {
            return s.interactive_rebase(from, steps);
        });
    });

    app.set_handler("squash_commits", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto ids = a.string_list("ids");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path), [ids = std::move(ids)](Session& s) { return s.squash_commits(ids); });
    });
}

}  // namespace tw
