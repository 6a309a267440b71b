#include "app/account_check.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include "app/hosting_url.hpp"
#include "app/http.hpp"
#include "core/base/json_parse.hpp"
#include "core/base/regular_file.hpp"
#include "core/base/text.hpp"
#include "core/remotes/vault.hpp"

namespace tw {

namespace {

const char* provider_name(HostingProvider p) { return p == HostingProvider::Gitlab ? "GitLab" : "GitHub"; }

// A host key that can stand as the authority of an URL by itself: a character
// that ends or splits the authority ("/", "?", "#", "@", "\") would send the
// request, and the token with it, somewhere other than the host named.
bool is_plain_authority(std::string_view key) {
    if (key.empty()) return false;
    for (unsigned char c : key) {
        if (c <= 0x20 || c == 0x7F || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') return false;
    }
    return true;
}

// A token that can go into a header line as it is: no line breaks or other
// control characters that would end the header or start another one.
bool is_header_safe(std::string_view value) {
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

// Why the text holds no usable PEM certificate, or none when it holds one or more.
std::optional<std::string> pem_certificate_problem(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    if (!bio) return std::string("out of memory");
    ERR_clear_error();
    int count = 0;
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        X509_free(cert);
        ++count;
    }
    const unsigned long err = ERR_peek_last_error();
    ERR_clear_error();
    const bool ran_out = err == 0 || (ERR_GET_LIB(err) == ERR_LIB_PEM && ERR_GET_REASON(err) == PEM_R_NO_START_LINE);
    if (ran_out) {
        if (count > 0) return std::nullopt;
        return std::string("no certificate found");
    }
    const char* reason = ERR_reason_error_string(err);
    return std::string(reason != nullptr ? reason : "unreadable certificate");
}

// The value of a member when it is a JSON string.
std::optional<std::string> string_member(const Json& body, const char* key) {
    if (!body.is_object()) return std::nullopt;
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// ---- account-check pieces ---------------------------------------------------

Result<std::string> require_custom_host_username(const std::optional<std::string>& username) {
    if (!username) return CoreError::message("Username is required for custom hosts");
    return *username;
}

std::optional<std::string> non_blank_option(const std::optional<std::string>& text) {
    if (!text || trim_unicode(*text).empty()) return std::nullopt;
    return text;
}

std::optional<std::string> header_value_text(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    for (unsigned char c : *value) {
        if (!((c >= 0x20 && c <= 0x7E) || c == '\t')) return std::nullopt;
    }
    return value;
}

std::vector<std::string> collect_scope_list(const std::vector<std::string_view>& parts) {
    std::vector<std::string> out;
    for (std::string_view part : parts) {
        std::string scope = trim_unicode(part);
        if (!scope.empty()) out.push_back(std::move(scope));
    }
    return out;
}

std::optional<std::vector<std::string>> split_scope_header(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::vector<std::string_view> parts;
    std::string_view rest = *text;
    for (;;) {
        const size_t comma = rest.find(',');
        parts.push_back(rest.substr(0, comma));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return collect_scope_list(parts);
}

// ---- client, API base, the check ----------------------------------------------

// A CA file holds a certificate or a few; a whole system bundle is a few
// hundred kilobytes.
constexpr size_t kMaxCaFileBytes = size_t{1} << 20;

Result<HostingClient> build_hosting_client(const std::optional<CustomHost>& entry) {
    HostingClient client;
    if (!entry) return client;
    client.accept_invalid_certs = entry->accept_invalid_certs.value_or(false);
    if (!entry->ca_cert_path) return client;
    const std::string path = trim_unicode(*entry->ca_cert_path);
    if (path.empty()) return client;

    // A regular file only, and not a large one: the path may name a device
    // that never ends or a named pipe that waits for a writer.
    auto pem = read_regular_file(path, kMaxCaFileBytes);
    if (!pem) return CoreError::message("Failed to read CA certificate at '" + path + "': " + pem.error().display());
    if (auto problem = pem_certificate_problem(*pem)) {
        return CoreError::message("Invalid PEM certificate at '" + path + "': " + *problem);
    }
    // Given alone, a bundle replaces the system's roots; the extra root joins them.
    std::string bundle = system_ca_bundle();
    if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
    bundle += *pem;
    client.ca_bundle = std::move(bundle);
    return client;
}

Result<std::optional<ApiBase>> resolve_api_base(std::string_view host, const std::vector<CustomHost>& custom_hosts) {
    const std::string key = unicode_lower(trim_unicode(host));
    for (const CustomHost& entry : custom_hosts) {
        if (!equals_ascii_ci(trim_unicode(entry.host), key)) continue;
        const bool gitlab = equals_ascii_ci(entry.provider, "gitlab");
        ApiBase base{gitlab ? HostingProvider::Gitlab : HostingProvider::Github, {}};
        if (entry.api_base_url) {
            auto url = validate_api_base_url(*entry.api_base_url, key, entry.trusted_api_host);
            if (!url) return std::move(url).error();
            base.url = std::move(url).value();
        } else {
            base.url = "https://" + key + (gitlab ? "/api/v4" : "/api/v3");
        }
        return std::optional<ApiBase>(std::move(base));
    }
    if (key == kPublicGithubHost) {
        return std::optional<ApiBase>(ApiBase{HostingProvider::Github, "https://" + std::string(kPublicGithubApiHost)});
    }
    if (key == kPublicGitlabHost) {
        return std::optional<ApiBase>(ApiBase{HostingProvider::Gitlab, "https://" + key + "/api/v4"});
    }
    return std::optional<ApiBase>();
}

Result<VerifiedAccount> fetch_hosting_user(const AccountCheckParams& p) {
    const std::string provider =
        p.provider ? *p.provider
                   : (unicode_lower(p.host).find("gitlab") != std::string::npos ? "gitlab" : "github");
    const CustomHost entry{p.host,           provider,        p.api_base_url,
                           p.trusted_api_host, p.ca_cert_path, p.accept_invalid_certs.value_or(false)};

    auto client = build_hosting_client(entry);
    if (!client) return std::move(client).error();

    auto resolved = resolve_api_base(p.host, {entry});
    if (!resolved) return std::move(resolved).error();
    if (!*resolved) {
        // No entry can name this host, so there is no API to ask.
        auto username = require_custom_host_username(non_blank_option(p.username));
        if (!username) return std::move(username).error();
        return VerifiedAccount{p.host, std::move(username).value(), std::nullopt, std::nullopt, std::nullopt, {}};
    }
    ApiBase base = std::move(**resolved);
    const std::string key = unicode_lower(trim_unicode(p.host));
    const std::string connection_error = "Connection error to " + p.host + ": ";
    if (!p.api_base_url) {
        // The public GitHub host answers its user API on its API host, not
        // under /api/v3 of the web host.
        if (base.provider == HostingProvider::Github && key == kPublicGithubHost) {
            base.url = "https://" + std::string(kPublicGithubApiHost);
        } else if (!is_plain_authority(key)) {
            return CoreError::message(connection_error + "the host is not a valid host name");
        }
    }

    const std::string token = trim_unicode(p.token);
    if (!is_header_safe(token)) {
        return CoreError::message(connection_error + "the token holds characters that cannot be sent in a header");
    }
    const bool gitlab = base.provider == HostingProvider::Gitlab;
    std::vector<std::string> headers{"Authorization: Bearer " + token};
    // GitLab gets no Accept header at all (an empty value drops the client's default).
    headers.push_back(gitlab ? "Accept:" : "Accept: application/vnd.github+json");

    HttpExchange reply = https_get(*client, base.url + "/user", headers, "x-oauth-scopes");
    if (reply.transport_error) return CoreError::message(connection_error + *reply.transport_error);
    if (reply.status == 401) return CoreError::message("Invalid token or token has expired (HTTP 401).");
    if (reply.status < 200 || reply.status > 299) {
        return CoreError::message(std::string(provider_name(base.provider)) + " API error: HTTP " +
                                  std::to_string(reply.status) + " " + http_reason_phrase(reply.status));
    }

    std::vector<std::string> scopes;
    if (!gitlab) scopes = split_scope_header(header_value_text(reply.wanted_header)).value_or(std::vector<std::string>{});

    const std::string parse_failure = std::string("Failed to parse ") + provider_name(base.provider) + " response: ";
    if (reply.body_error) return CoreError::message(parse_failure + *reply.body_error);
    auto doc = parse_json_document(reply.body, DuplicateKeys::KeepLast);
    if (!doc) return CoreError::message(parse_failure + doc.error().display());
    const Json& body = doc->value();

    std::optional<std::string> username = string_member(body, gitlab ? "username" : "login");
    if (!username) username = p.username;
    if (!username) {
        return CoreError::message(std::string("Could not determine ") + provider_name(base.provider) +
                                  " username from token");
    }
    return VerifiedAccount{p.host,
                           std::move(*username),
                           string_member(body, "name"),
                           string_member(body, "email"),
                           string_member(body, "avatar_url"),
                           std::move(scopes)};
}

Result<VerifiedAccount> check_saved_account(const ConfigDir& dir, const std::string& host,
                                            const std::string& username) {
    auto entry = vault_entry(host, username);
    if (!entry) return CoreError::message(entry.error().text);
    auto token = entry->read();
    if (!token) return CoreError::message("No token in vault: " + token.error().text);

    const Settings settings = load_settings_or_default(dir);
    const std::string wanted = trim_unicode(host);
    AccountCheckParams params{host, std::move(token).value(), username, {}, {}, {}, {}, {}};
    for (const CustomHost& custom : settings.custom_hosts) {
        if (!equals_ascii_ci(trim_unicode(custom.host), wanted)) continue;
        params.provider = custom.provider;
        params.api_base_url = custom.api_base_url;
        params.trusted_api_host = custom.trusted_api_host;
        params.ca_cert_path = custom.ca_cert_path;
        params.accept_invalid_certs = custom.accept_invalid_certs;
        break;
    }
    return fetch_hosting_user(params);
}

}  // namespace tw
