// Pull-request commands. The hosting ones wait on the network, so they run on
// the blocking pool, holding a repository's lock only while its remotes and
// identity are read; the details and the checkout fetch the head with git
// with the lock released, and the checkout takes it again to make its branch.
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

void run_checkout_pull_request(App& app, IpcRequest& req, const CommandRow& row) {
    ArgReader a(req);
    auto path = a.path(row.key(0));
    const uint64_t number = a.u64(row.key(1));
    auto branch = a.string(row.key(2));
    if (!a.ok()) return req.responder->reject(a.error());
    run_blocking(app, req.responder, [state = app.state(), path = std::move(path), number, branch = std::move(branch),
                                      effects = row.effects]() -> Answer {
        const std::vector<std::string> hosts = gitlab_hosts(load_settings_or_default());
        auto shared = get_session(*state, path);
        if (!shared) return Answer::error(shared.error().display());
        auto prepared = pull_request::prepare_checkout(shared->lock()->raw(), number, branch, hosts);
        if (!prepared) return Answer::error(prepared.error().display());
        // git waits on the network with the session released.
        auto fetched = pull_request::fetch_head(*prepared, /*background=*/false);
        auto session = shared->lock();
        if (!fetched) {
            // A failed fetch may still have moved refs/pr/<number>.
            session->invalidate(effects, false);
            return Answer::error(fetched.error().display());
        }
        auto out = pull_request::checkout_fetched(session->raw(), *prepared, *fetched, branch);
        session->invalidate(effects, static_cast<bool>(out));
        return answer_of(out);
    });
}

}  // namespace tw
