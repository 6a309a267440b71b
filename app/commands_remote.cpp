// Remote configuration: listing, adding, removing, renaming, re-pointing and
// pruning remotes, and the account written in a remote's URL.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "core/remote.hpp"
#include "core/session.hpp"

namespace tw {

namespace {

// Commands that take the repository path, a remote name and a URL.
template <class Op>
App::Handler path_name_and_url(Op op) {
    // The returned handler keeps its own copy of op, because it is called long after the
    // registering function has returned. The name and url are copied into the inner closure in
    // turn, so the session work does not depend on this handler's locals or on the reader.
    return [op](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto name = a.string("name");
        auto url = a.string("url");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path), [op, name, url](Session& s) { return op(s, name, url); });
    };
}

}  // namespace

// Binds the remote commands to Session calls, picking a wrapper by the shape of the arguments:
// path alone, path and name, or path, name and URL. The last three commands fit none of these and
// read their own keys, checking the reader once before they hand over to session_command. What the
// Session call returns becomes the command's result.
void register_remote_commands(App& app) {
    app.set_handler("list_remotes", path_only([](Session& s) { return s.list_remotes(); }));

    app.set_handler("add_remote", path_name_and_url([](Session& s, const std::string& name, const std::string& url) {
                        return s.add_remote(name, url);
                    }));
    app.set_handler("set_remote_url",
                    path_name_and_url([](Session& s, const std::string& name, const std::string& url) {
                        return s.set_remote_url(name, url);
                    }));
    app.set_handler("remove_remote",
                    path_and_string("name", [](Session& s, const std::string& name) { return s.remove_remote(name); }));
    app.set_handler("prune_remote",
                    path_and_string("name", [](Session& s, const std::string& name) { return s.prune_remote(name); }));

    app.set_handler("rename_remote", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto old_name = a.string("oldName");
        auto new_name = a.string("newName");
        if (!a.ok()) return req.responder->reject(a.error());
        // Both names are plain strings, so the compiler would not notice a swap: the order is the
        // existing name, then the new one.
        session_command(app, req, std::move(path),
                        [old_name, new_name](Session& s) { return s.rename_remote(old_name, new_name); });
    });

    app.set_handler("set_remote_push_url", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto name = a.string("name");
        // Optional, and still optional when it reaches the session, so a request without a push
        // URL stays distinct from one that gives a text. The username of set_remote_username is
        // handled the same way.
        auto push_url = a.opt_string("pushUrl");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path),
                        [name, push_url](Session& s) { return s.set_remote_push_url(name, push_url); });
    });

    app.set_handler("set_remote_username", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        // The key here is "remote", while the other commands for an existing remote read "name" or
        // "oldName"; the page must send this spelling.
        auto remote_name = a.string("remote");
        auto username = a.opt_string("username");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path),
                        [remote_name, username](Session& s) { return s.set_remote_username(remote_name, username); });
    });
}

}  // namespace tw
