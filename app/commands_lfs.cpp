// The Git LFS lock listing: the working tree asks for it after every status
// read, so the listings of one repository are shared rather than stacked.
#include "app/command_row.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "core/base/path.hpp"
#include "core/remotes/lfs_commands.hpp"

namespace tw {

void run_lfs_list_locks(App& app, IpcRequest& req, const CommandRow& row) {
    ArgReader a(req);
    auto path = a.path(row.key(0));
    auto remote = a.optional<std::string>(row.key(1));
    if (!a.ok()) return req.responder->reject(a.error());
    // The path as text: the key is made here, on the handler's thread, without
    // touching the disk.
    std::string key = normalize_repo_path(path) + '\0' + (remote ? "remote " + *remote : "");
    app.state()->lfs_lock_listings.request(
        key, req.responder, [&app, state = app.state(), path, remote](std::function<void(Answer)> done) {
            app.runtime().spawn_blocking(
                [state, path, remote] {
                    return with_session_released(
                        *state, path, [](Session& s) { return lfs_lock_listing(s.raw()); },
                        [&](const Result<LfsLockListing>& listing) { return lfs_list_locks_at(listing, remote); });
                },
                std::move(done));
        });
}

}  // namespace tw
