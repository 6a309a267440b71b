// Opening and cloning repositories.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "app/recent.hpp"
#include "core/remote.hpp"
#include "core/session.hpp"

namespace tw {

void register_repository_commands(App& app) {
    app.set_handler("open_repo", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        if (!a.ok()) return req.responder->reject(a.error());
        run_blocking(app, req.responder, [state = app.state(), path = std::move(path)]() {
            auto shared = get_session(*state, path);
            if (!shared) return Answer::error(shared.error().display());
            Result<RepoInfo> info = shared->lock()->repo_info();  // the session lock ends here
            // An opened repository goes first in the recent list; a failure to
            // record it never keeps the repository from opening.
            if (info) (void)record_recent_repo(info->path);
            return answer_of(info);
        });
    });

    app.set_handler("clone_repo", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto url = a.string("url");
        auto dest = a.path("dest");
        if (!a.ok()) return req.responder->reject(a.error());
        // No session: the clone only needs the git program and the sink.
        run_blocking(app, req.responder, [&app, url = std::move(url), dest = std::move(dest)]() {
            ProgressSink sink = make_op_progress_sink(app, dest, "clone");
            return answer_of(remote::clone_repo(url, dest, sink));
        });
    });
}

}  // namespace tw
