// Opening and cloning repositories.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "app/recent.hpp"
#include "app/registry.hpp"
#include "core/remotes/remote.hpp"

namespace tw {

Result<RepoInfo> record_opened_repo(const Result<RepoInfo>& info) {
    // An opened repository goes first in the recent list; a failure to record
    // it never keeps the repository from opening.
    if (info) (void)record_recent_repo(info->path);
    return info;
}

void run_clone_repo(App& app, IpcRequest& req, const CommandRow& row) {
    ArgReader a(req);
    auto url = a.string(row.key(0));
    auto dest = a.path(row.key(1));
    if (!a.ok()) return req.responder->reject(a.error());
    // No session: the clone only needs the git program and the sink.
    run_blocking(app, req.responder, [&app, url = std::move(url), dest = std::move(dest)]() {
        ProgressSink sink = make_op_progress_sink(app, dest, "clone");
        return answer_of(remote::clone_repo(url, dest, sink));
    });
}

}  // namespace tw
