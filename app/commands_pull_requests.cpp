// Pull-request commands. The hosting ones wait on the network, so they run on
// the blocking pool, holding a repository's lock only while its remotes and
// identity are read (and, for the details, while git fetches the head); the
// checkout is an ordinary repository command.
#include <tuple>

#include "app/command_row.hpp"
#include "app/commands.hpp"
#include "app/pull_requests.hpp"
#include "core/remotes/pull_request.hpp"

namespace tw {

namespace {

// The arguments a hosting command reads after "path": its parameters after
// (AppState&, const ConfigDir&, const std::string& path).
template <class F>
struct hosting_signature;
template <class R, class... P>
struct hosting_signature<R (*)(AppState&, const ConfigDir&, const std::string&, P...)> {
    using args = rows::params<P...>;
};

template <auto Fn>
void run_hosting(App& app, IpcRequest& req, const CommandRow& row) {
    ArgReader a(req);
    auto path = a.path(row.key(0));
    auto args = rows::read_args<typename hosting_signature<decltype(Fn)>::args>(a, row.keys().subspan(1));
    if (!a.ok()) return req.responder->reject(a.error());
    run_blocking(app, req.responder, [state = app.state(), path = std::move(path), args = std::move(args)]() mutable {
        return answer_of(
            std::apply([&](auto&... values) { return Fn(*state, app_config_dir(), path, values...); }, args));
    });
}

}  // namespace

void run_fetch_pull_requests(App& app, IpcRequest& req, const CommandRow& row) {
    run_hosting<&fetch_pull_requests>(app, req, row);
}
void run_create_pull_request(App& app, IpcRequest& req, const CommandRow& row) {
    run_hosting<&create_pull_request>(app, req, row);
}
void run_merge_pull_request(App& app, IpcRequest& req, const CommandRow& row) {
    run_hosting<&merge_pull_request>(app, req, row);
}
void run_close_pull_request(App& app, IpcRequest& req, const CommandRow& row) {
    run_hosting<&close_pull_request>(app, req, row);
}
void run_approve_pull_request(App& app, IpcRequest& req, const CommandRow& row) {
    run_hosting<&approve_pull_request>(app, req, row);
}
void run_pull_request_details(App& app, IpcRequest& req, const CommandRow& row) {
    run_hosting<&get_pull_request_details>(app, req, row);
}

Result<std::string> checkout_pull_request_branch(git_repository* repo, uint64_t number, std::string_view branch) {
    return pull_request::checkout(repo, number, branch, gitlab_hosts(load_settings_or_default()));
}

}  // namespace tw
