// Interactive rebase: the commits a plan may rewrite, running a plan, and
// squashing selected commits.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "core/rebase_types.hpp"
#include "core/session.hpp"

namespace tw {
namespace {

// Where a plan starts: "from" (its first parent is the base) or, instead,
// "onto" (the commits of HEAD it does not reach go on top of it).
struct PlanStart {
    std::string commit;
    bool onto = false;
};

PlanStart read_plan_start(ArgReader& a, std::string& conflict) {
    if (auto onto = a.opt_string("onto")) {
        if (a.opt_string("from")) conflict = "give either from or onto, not both";
        return {std::move(*onto), true};
    }
    return {a.string("from"), false};
}

}  // namespace

void register_rebase_commands(App& app) {
    app.set_handler("rebase_todo", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        std::string conflict;
        auto start = read_plan_start(a, conflict);
        if (!a.ok()) return req.responder->reject(a.error());
        if (!conflict.empty()) return req.responder->reject(conflict);
        session_command(app, req, std::move(path), [start](Session& s) {
            return start.onto ? s.rebase_todo_onto(start.commit) : s.rebase_todo(start.commit);
        });
    });

    app.set_handler("interactive_rebase", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        std::string conflict;
        auto start = read_plan_start(a, conflict);
        auto steps = a.record<std::vector<RebaseStep>>("steps");
        if (!a.ok()) return req.responder->reject(a.error());
        if (!conflict.empty()) return req.responder->reject(conflict);
        session_command(app, req, std::move(path), [start, steps = std::move(steps)](Session& s) {
            return start.onto ? s.interactive_rebase_onto(start.commit, steps) : s.interactive_rebase(start.commit, steps);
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
