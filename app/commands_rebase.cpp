// Interactive rebase: where a plan starts is given either by "from" (its
// first parent is the base) or by "onto" (the commits of HEAD it does not
// reach go on top of it), never both.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "app/registry.hpp"
#include "core/references/rebase.hpp"

namespace tw {

namespace {

struct PlanStart {
    std::string commit;
    bool onto = false;
};

// Reads the row's "onto" (key 1) and "from" (key 2) keys.
PlanStart read_plan_start(ArgReader& a, const CommandRow& row, std::string& conflict) {
    if (auto onto = a.opt_string(row.key(1))) {
        if (a.opt_string(row.key(2))) conflict = "give either from or onto, not both";
        return {std::move(*onto), true};
    }
    return {a.string(row.key(2)), false};
}

}  // namespace

void run_rebase_todo(App& app, IpcRequest& req, const CommandRow& row) {
    ArgReader a(req);
    auto path = a.path(row.key(0));
    std::string conflict;
    auto start = read_plan_start(a, row, conflict);
    if (!a.ok()) return req.responder->reject(a.error());
    if (!conflict.empty()) return req.responder->reject(conflict);
    session_command(app, req, std::move(path), [start](Session& s) {
        return start.onto ? collect_rebase_todo_onto(s.raw(), start.commit) : collect_rebase_todo(s.raw(), start.commit);
    });
}

void run_interactive_rebase(App& app, IpcRequest& req, const CommandRow& row) {
    ArgReader a(req);
    auto path = a.path(row.key(0));
    std::string conflict;
    auto start = read_plan_start(a, row, conflict);
    auto steps = a.record<std::vector<RebaseStep>>(row.key(3));
    if (!a.ok()) return req.responder->reject(a.error());
    if (!conflict.empty()) return req.responder->reject(conflict);
    session_command(app, req, std::move(path), [start, steps = std::move(steps), effects = row.effects](Session& s) {
        auto outcome = start.onto ? run_rebase_plan_onto(s.raw(), start.commit, steps)
                                  : run_rebase_plan(s.raw(), start.commit, steps);
        s.invalidate(effects, static_cast<bool>(outcome));
        return outcome;
    });
}

}  // namespace tw
