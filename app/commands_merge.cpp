// Merge, cherry-pick and revert, and ending the operation git left in
// progress. Git runs in the blocking body under the session lock; each
// command answers git's output text.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "core/session.hpp"

namespace tw {
namespace {

// A command of the repository path and the list of commit ids under "ids".
template <class Op>
App::Handler path_and_ids(Op op) {
    return [op](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto ids = a.string_list("ids");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path), [op, ids = std::move(ids)](Session& s) { return op(s, ids); });
    };
}

}  // namespace

void register_merge_commands(App& app) {
    app.set_handler("merge_branch",
                    path_and_string("name", [](Session& s, const std::string& name) { return s.merge_branch(name); }));
    app.set_handler("cherry_pick",
                    path_and_string("id", [](Session& s, const std::string& id) { return s.cherry_pick(id); }));
    app.set_handler("revert_commit",
                    path_and_string("id", [](Session& s, const std::string& id) { return s.revert_commit(id); }));
    app.set_handler("cherry_pick_many", path_and_ids([](Session& s, const std::vector<std::string>& ids) {
                        return s.cherry_pick_many(ids);
                    }));
    app.set_handler("revert_many", path_and_ids([](Session& s, const std::vector<std::string>& ids) {
                        return s.revert_many(ids);
                    }));
    app.set_handler("abort_operation", path_only([](Session& s) { return s.abort_operation(); }));
    app.set_handler("continue_operation", path_only([](Session& s) { return s.continue_operation(); }));
}

}  // namespace tw
