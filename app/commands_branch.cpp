// Local branches and HEAD: creating, deleting, renaming, checking out,
// resetting, fast-forwarding, and the merge check against HEAD.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "core/session.hpp"

namespace tw {

// The handlers written out in full read their arguments first and test a.ok() once, after the last
// read, so a request with a bad argument is rejected before session_command is reached. A new
// argument must therefore be read above that test.
void register_branch_commands(App& app) {
    app.set_handler("create_branch", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto name = a.string("name");
        auto target = a.opt_string("target");
        if (!a.ok()) return req.responder->reject(a.error());
        // The strings are captured by copy because the handler's locals end when it returns. The
        // path can be moved, as the callback does not use it.
        session_command(app, req, std::move(path),
                        [name, target](Session& s) { return s.create_branch(name, target); });
    });
    // The first argument is the key the page sends, and the lambda gets the string found there:
    // "topic" under "name" ends in s.delete_branch("topic").
    app.set_handler("delete_branch",
                    path_and_string("name", [](Session& s, const std::string& name) { return s.delete_branch(name); }));
    app.set_handler("rename_branch", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto name = a.string("name");
        // The key is camel case on the page's side and must match it exactly, whatever the
        // variable here is called.
        auto new_name = a.string("newName");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path),
                        [name, new_name](Session& s) { return s.rename_branch(name, new_name); });
    });

    app.set_handler("checkout_branch", path_and_string("name", [](Session& s, const std::string& name) {
                        return s.checkout_branch(name);
                    }));
    app.set_handler("checkout_remote_branch", path_and_string("name", [](Session& s, const std::string& name) {
                        return s.checkout_remote_branch(name);
                    }));
    app.set_handler("checkout_commit",
                    path_and_string("id", [](Session& s, const std::string& id) { return s.checkout_commit(id); }));
    // Written out because it needs two strings besides the path, one more than path_and_string
    // hands on.
    app.set_handler("reset_to_commit", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto id = a.string("id");
        auto mode = a.string("mode");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path), [id, mode](Session& s) { return s.reset_to_commit(id, mode); });
    });

    app.set_handler("fast_forward_branch", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto branch_name = a.string("branchName");
        // Stays optional all the way: a request without it is still passed on, and
        // Session::fast_forward_branch settles what that means.
        auto target = a.opt_string("target");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path),
                        [branch_name, target](Session& s) { return s.fast_forward_branch(branch_name, target); });
    });
    app.set_handler("count_unmerged_commits", path_and_string("name", [](Session& s, const std::string& name) {
                        return s.count_unmerged_commits(name);
                    }));
    app.set_handler("is_merged_into_head", path_and_string("id", [](Session& s, const std::string& id) {
                        return s.is_merged_into_head(id);
                    }));
}

}  // namespace tw
