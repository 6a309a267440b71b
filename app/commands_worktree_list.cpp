// Linked worktrees (list, add, remove, lock, unlock, prune) and submodules
// (list, add, update, sync).
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "core/session.hpp"

namespace tw {

namespace {

// The worktree a command acts on: "worktreePath" when given (an empty text
// included), else "worktree", else the empty text.
std::string settled_worktree_path(std::optional<std::string> worktree, std::optional<std::string> worktree_path) {
    if (worktree_path) return std::move(*worktree_path);
    if (worktree) return std::move(*worktree);
    return {};
}

}  // namespace

void register_worktree_list_commands(App& app) {
    app.set_handler("list_worktrees", path_only([](Session& s) { return s.list_worktrees(); }));
    app.set_handler("prune_worktrees", path_only([](Session& s) { return s.prune_worktrees(); }));

    app.set_handler("add_worktree", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto worktree = a.opt_string("worktree");
        auto worktree_path = a.opt_string("worktreePath");
        auto branch = a.opt_string("branch");
        auto new_branch = a.opt_string("newBranch");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path),
                        [target = settled_worktree_path(std::move(worktree), std::move(worktree_path)), branch,
                         new_branch](Session& s) { return s.add_worktree(target, branch, new_branch); });
    });

    app.set_handler("remove_worktree", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto worktree = a.opt_string("worktree");
        auto worktree_path = a.opt_string("worktreePath");
        auto force = a.boolean("force");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path),
                        [target = settled_worktree_path(std::move(worktree), std::move(worktree_path)),
                         force](Session& s) { return s.remove_worktree(target, force); });
    });

    app.set_handler("lock_worktree", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto worktree_path = a.string("worktreePath");
        auto reason = a.opt_string("reason");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path),
                        [worktree_path, reason](Session& s) { return s.lock_worktree(worktree_path, reason); });
    });

    app.set_handler("unlock_worktree", path_and_string("worktreePath", [](Session& s, const std::string& target) {
                        return s.unlock_worktree(target);
                    }));

    app.set_handler("list_submodules", path_only([](Session& s) { return s.list_submodules(); }));
    app.set_handler("sync_submodules", path_only([](Session& s) { return s.sync_submodules(); }));

    app.set_handler("add_submodule", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto url = a.string("url");
        auto submodule = a.string("submodule");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path),
                        [url, submodule](Session& s) { return s.add_submodule(url, submodule); });
    });

    app.set_handler("update_submodules", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        // Read for their type only: the update always initialises and recurses.
        (void)a.opt_bool("recursive");
        (void)a.opt_bool("init");
        auto submodule = a.opt_string("submodule");
        auto submodule_path = a.opt_string("submodulePath");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path), [target = submodule_path ? submodule_path : submodule](Session& s) {
            return s.update_submodules(target);
        });
    });
}

}  // namespace tw
