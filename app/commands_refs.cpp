// Tags, remote branch deletion and the reflog.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "core/session.hpp"

namespace tw {

namespace {

// Entries answered when the page names no limit.
constexpr uint64_t kDefaultReflogLimit = 100;

}  // namespace

void register_ref_commands(App& app) {
    app.set_handler("create_tag", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto name = a.string("name");
        auto target = a.opt_string("target");
        auto message = a.opt_string("message");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path),
                        [name, target, message](Session& s) { return s.create_tag(name, target, message); });
    });
    app.set_handler("delete_tag",
                    path_and_string("name", [](Session& s, const std::string& name) { return s.delete_tag(name); }));
    app.set_handler("push_tag",
                    path_and_string("name", [](Session& s, const std::string& name) { return s.push_tag(name); }));
    app.set_handler("push_tags", path_only([](Session& s) { return s.push_tags(); }));

    app.set_handler("delete_remote_branch", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto remote = a.string("remote");
        auto name = a.string("name");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path),
                        [remote, name](Session& s) { return s.delete_remote_branch(remote, name); });
    });

    app.set_handler("reflog", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto reference = a.opt_string("reference");
        uint64_t limit = a.opt_u64("limit").value_or(kDefaultReflogLimit);
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path),
                        [reference, limit](Session& s) { return s.reflog(reference, limit); });
    });
}

}  // namespace tw
