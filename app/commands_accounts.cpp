// Hosting account checks. Both ask the provider over the network, so the
// exchange runs on the blocking pool, never on a runtime worker; neither
// touches a repository or takes a session lock.
#include "app/account_check.hpp"
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "app/persist.hpp"
#include "app/settings.hpp"

namespace tw {

void register_account_commands(App& app) {
    app.set_handler("verify_account_token", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        AccountCheckParams params;
        params.host = a.string("host");
        params.token = a.string("token");
        params.username = a.opt_string("username");
        params.provider = a.opt_string("provider");
        params.api_base_url = a.opt_string("apiBaseUrl");
        params.trusted_api_host = a.opt_string("trustedApiHost");
        params.ca_cert_path = a.opt_string("caCertPath");
        params.accept_invalid_certs = a.opt_bool("acceptInvalidCerts");
        if (!a.ok()) return req.responder->reject(a.error());
        run_blocking(app, req.responder,
                     [params = std::move(params)]() { return answer_of(fetch_hosting_user(params)); });
    });

    app.set_handler("test_saved_account", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto host = a.string("host");
        auto username = a.string("username");
        if (!a.ok()) return req.responder->reject(a.error());
        run_blocking(app, req.responder, [host = std::move(host), username = std::move(username)]() {
            return answer_of(check_saved_account(app_config_dir(), host, username));
        });
    });
}

}  // namespace tw
