// Fetch, pull and push with their progress as "op-progress" events, the
// connection test of a remote, and the commits waiting on a branch's upstream.
#include <utility>

#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "app/state.hpp"
#include "core/session.hpp"
#include "core/sync.hpp"

namespace tw {

namespace {

// A network command: its git call is prepared under the session lock, run with
// no lock held (other commands on the repository go on meanwhile, and a slow
// remote holds nothing back), and the session is locked again to drop the
// cached graph, whether git succeeded or not, since git may have moved
// references before it failed. A preparation that fails runs nothing and
// keeps the graph.
template <class Prepare>
void network_command(App& app, IpcRequest& req, std::string path, const char* op, Prepare prepare) {
    run_blocking(app, req.responder, [&app, state_ptr = app.state(), path = std::move(path), op,
                                      prepare = std::move(prepare)]() {
        AppState& state = *state_ptr;
        GitInvocation invocation;
        {
            auto shared = get_session(state, path);
            if (!shared) return Answer::error(shared.error().display());
            Result<GitInvocation> prepared = prepare(*shared->lock());
            if (!prepared) return Answer::error(prepared.error().display());
            invocation = std::move(prepared).value();
        }
        ProgressSink sink = make_op_progress_sink(app, path, op);
        Result<std::string> output = remote::run_network_invocation(invocation, sink);

        auto again = get_session(state, path);
        if (!again) return Answer::error(again.error().display());
        again->lock()->invalidate(SessionCache::Graph);
        return answer_of(output);
    });
}

}  // namespace

void register_sync_commands(App& app) {
    app.set_handler("fetch_remotes", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        if (!a.ok()) return req.responder->reject(a.error());
        network_command(app, req, std::move(path), "fetch", [](Session& s) { return s.fetch_remotes_invocation(); });
    });

    app.set_handler("fetch_remote", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto name = a.string("name");
        auto prune = a.boolean("prune");
        if (!a.ok()) return req.responder->reject(a.error());
        network_command(app, req, std::move(path), "fetch",
                        [name, prune](Session& s) { return s.fetch_remote_invocation(name, prune); });
    });

    app.set_handler("pull", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto mode = a.string("mode");
        if (!a.ok()) return req.responder->reject(a.error());
        network_command(app, req, std::move(path), "pull", [mode](Session& s) { return s.pull_invocation(mode); });
    });

    app.set_handler("push", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        if (!a.ok()) return req.responder->reject(a.error());
        network_command(app, req, std::move(path), "push", [](Session& s) { return s.push_invocation(); });
    });

    app.set_handler("push_branch", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto name = a.string("name");
        auto force = a.boolean("force");
        if (!a.ok()) return req.responder->reject(a.error());
        network_command(app, req, std::move(path), "push",
                        [name, force](Session& s) { return s.push_branch_invocation(name, force); });
    });

    app.set_handler("test_remote_connection", path_and_string("nameOrUrl", [](Session& s, const std::string& target) {
                        return s.test_remote_connection(target);
                    }));

    app.set_handler("incoming_commits", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto branch = a.opt_string("branch");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path), [branch](Session& s) { return s.incoming_commits(branch); });
    });
}

}  // namespace tw
