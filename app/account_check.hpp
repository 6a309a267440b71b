// Hosting account checks: one GET of a provider's user resource with a
// personal access token, turned into the account the provider reports. The
// token travels only in the Authorization header of that one HTTPS request to
// the API host: redirects are not followed, certificates are checked unless the
// custom host says otherwise, and no error text ever carries the token.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/http.hpp"
#include "app/persist.hpp"
#include "app/settings.hpp"
#include "core/base/error.hpp"

namespace tw {

// The eight values of one account check, in the order the page sends them.
struct AccountCheckParams {
    std::string host;
    std::string token;
    std::optional<std::string> username;
    std::optional<std::string> provider;
    std::optional<std::string> api_base_url;
    std::optional<std::string> trusted_api_host;
    std::optional<std::string> ca_cert_path;
    std::optional<bool> accept_invalid_certs;
};

// Checks the token against the provider's user API and answers the account as
// the provider reports it. Hosts outside plain ASCII that no entry can name are
// not asked at all: the username is then required and answered as given.
Result<VerifiedAccount> fetch_hosting_user(const AccountCheckParams& params);

// The check of an account whose token is in the vault: the token of (host,
// username), the settings' custom host entry for the host (trimmed, ASCII
// case-insensitive), then fetch_hosting_user.
Result<VerifiedAccount> check_saved_account(const ConfigDir& dir, const std::string& host,
                                            const std::string& username);

// The client for an optional custom host entry: its extra root certificate
// (read and parsed here) and whether certificates are checked at all.
Result<HostingClient> build_hosting_client(const std::optional<CustomHost>& entry);

enum class HostingProvider { Github, Gitlab };

struct ApiBase {
    HostingProvider provider;
    std::string url;  // "https://..." without a trailing "/"
};

// The provider and API base of a Git host: the first custom host whose trimmed
// host matches decides; else the public hosts; none for an unsupported host.
Result<std::optional<ApiBase>> resolve_api_base(std::string_view host, const std::vector<CustomHost>& custom_hosts);

// The account-check pieces applied to inputs and to the provider's answer.
Result<std::string> require_custom_host_username(const std::optional<std::string>& username);
// The text unchanged when something but white space is left after trimming.
std::optional<std::string> non_blank_option(const std::optional<std::string>& text);
// The header value as text when every byte is visible ASCII or a tab.
std::optional<std::string> header_value_text(const std::optional<std::string>& value);
// The scopes of the scopes header: split at ",", trimmed, empty parts dropped.
std::optional<std::vector<std::string>> split_scope_header(const std::optional<std::string>& text);
std::vector<std::string> collect_scope_list(const std::vector<std::string_view>& parts);

}  // namespace tw
