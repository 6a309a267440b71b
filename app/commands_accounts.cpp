// Hosting account checks. Both ask the provider over the network, so their
// rows run them on the blocking pool, never on a runtime worker; neither
// touches a repository or takes a session lock.
#include "app/account_check.hpp"
#include "app/commands.hpp"
#include "app/persist.hpp"

namespace tw {

Result<VerifiedAccount> verify_hosting_account(std::string host, std::string token,
                                               std::optional<std::string> username,
                                               std::optional<std::string> provider,
                                               std::optional<std::string> api_base_url,
                                               std::optional<std::string> trusted_api_host,
                                               std::optional<std::string> ca_cert_path,
                                               std::optional<bool> accept_invalid_certs) {
    AccountCheckParams params;
    params.host = std::move(host);
    params.token = std::move(token);
    params.username = std::move(username);
    params.provider = std::move(provider);
    params.api_base_url = std::move(api_base_url);
    params.trusted_api_host = std::move(trusted_api_host);
    params.ca_cert_path = std::move(ca_cert_path);
    params.accept_invalid_certs = accept_invalid_certs;
    return fetch_hosting_user(params);
}

Result<VerifiedAccount> check_saved_hosting_account(const std::string& host, const std::string& username) {
    return check_saved_account(app_config_dir(), host, username);
}

}  // namespace tw
