#include "app/account_check.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>

#include "app/hosting_url.hpp"
#include "core/dynlib.hpp"
#include "core/json_parse.hpp"
#include "core/text.hpp"
#include "core/vault.hpp"

namespace tw {

namespace {

// A user resource is a few kilobytes; anything far larger is not an answer
// worth holding in memory.
constexpr size_t kMaxBodyBytes = 1 << 20;

char ascii_lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ascii_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
    }
    return true;
}

const char* provider_name(HostingProvider p) { return p == HostingProvider::Gitlab ? "GitLab" : "GitHub"; }

std::string reason_phrase(long code) {
    switch (code) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "<unknown status code>";
    }
}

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

// ---- the HTTP exchange ------------------------------------------------------

// libcurl is loaded with the first request, not at start: it and the
// libraries it needs make up most of the start-up time of a one-command run.
struct CurlApi {
    CURLcode (*global_init)(long);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_cleanup)(CURL*);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
};

// Nothing when libcurl cannot be loaded (the request then fails as one whose
// client could not be created).
const CurlApi* curl_api() {
    static const CurlApi* const api = []() -> const CurlApi* {
        static CurlApi a;
        DynamicLibrary lib("libcurl.so.4");
        lib.bind("curl_global_init", a.global_init)
            .bind("curl_easy_init", a.easy_init)
            .bind("curl_easy_setopt", a.easy_setopt)
            .bind("curl_easy_perform", a.easy_perform)
            .bind("curl_easy_getinfo", a.easy_getinfo)
            .bind("curl_easy_cleanup", a.easy_cleanup)
            .bind("curl_easy_strerror", a.easy_strerror)
            .bind("curl_slist_append", a.slist_append)
            .bind("curl_slist_free_all", a.slist_free_all);
        if (!lib.ok()) return nullptr;
        a.global_init(CURL_GLOBAL_DEFAULT);
        return &a;
    }();
    return api;
}

struct CurlDeleter {
    void operator()(CURL* h) const { curl_api()->easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_api()->slist_free_all(l); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

struct HttpExchange {
    // Set when no response came back at all (connection, TLS, certificates).
    std::optional<std::string> transport_error;
    long status = 0;
    // The first value of the wanted header in the final response, raw bytes.
    std::optional<std::string> wanted_header;
    std::string body;
    // Set when a response came back but its body could not be read whole.
    std::optional<std::string> body_error;
};

struct ReceiveState {
    std::string_view wanted_header;
    std::optional<std::string> header_value;
    std::string body;
    bool body_too_large = false;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* st = static_cast<ReceiveState*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // A status line starts the headers of a new response.
    if (line.substr(0, 5) == "HTTP/") {
        st->header_value.reset();
        return n;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || st->header_value) return n;
    if (!equals_ascii_ci(line.substr(0, colon), st->wanted_header)) return n;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    st->header_value = std::string(value);
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* st = static_cast<ReceiveState*>(user);
    const size_t n = size * count;
    if (st->body.size() + n > kMaxBodyBytes) {
        st->body_too_large = true;
        return 0;  // ends the transfer
    }
    st->body.append(data, n);
    return n;
}

// One GET without redirects, HTTPS only.
HttpExchange http_get(const HostingClient& client, const std::string& url, const std::vector<std::string>& headers,
                      std::string_view wanted_header) {
    HttpExchange out;
    const CurlApi* curl = curl_api();
    CurlPtr h(curl != nullptr ? curl->easy_init() : nullptr);
    if (!h) {
        out.transport_error = "the HTTP client could not be created";
        return out;
    }
    SlistPtr list;
    for (const auto& header : headers) {
        curl_slist* next = curl->slist_append(list.get(), header.c_str());
        if (next == nullptr) {
            out.transport_error = "out of memory";
            return out;
        }
        (void)list.release();
        list.reset(next);
    }
    ReceiveState st;
    st.wanted_header = wanted_header;
    char errbuf[CURL_ERROR_SIZE] = {0};
    const std::string user_agent(kHostingUserAgent);

    CURL* c = h.get();
    curl->easy_setopt(c, CURLOPT_URL, url.c_str());
    curl->easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
    curl->easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    curl->easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl->easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl->easy_setopt(c, CURLOPT_HEADERDATA, &st);
    curl->easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl->easy_setopt(c, CURLOPT_WRITEDATA, &st);
    if (client.accept_invalid_certs) {
        curl->easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        curl->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    if (client.ca_bundle) {
        curl_blob blob{const_cast<char*>(client.ca_bundle->data()), client.ca_bundle->size(), CURL_BLOB_COPY};
        curl->easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }

    const CURLcode rc = curl->easy_perform(c);
    curl->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    if (rc != CURLE_OK) {
        std::string text = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl->easy_strerror(rc));
        if (st.body_too_large) text = "response body is larger than " + std::to_string(kMaxBodyBytes) + " bytes";
        if (out.status == 0) {
            out.transport_error = utf8_lossy(text);
            return out;
        }
        out.body_error = utf8_lossy(text);
    }
    out.wanted_header = std::move(st.header_value);
    out.body = std::move(st.body);
    return out;
}

// The bundle curl verifies against when given nothing else.
std::string system_ca_bundle() {
    const CurlApi* curl = curl_api();
    if (curl == nullptr) return {};
    CurlPtr h(curl->easy_init());
    char* path = nullptr;
    if (!h || curl->easy_getinfo(h.get(), CURLINFO_CAINFO, &path) != CURLE_OK || path == nullptr) return {};
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

Result<HostingClient> build_hosting_client(const std::optional<CustomHost>& entry) {
    HostingClient client;
    if (!entry) return client;
    client.accept_invalid_certs = entry->accept_invalid_certs.value_or(false);
    if (!entry->ca_cert_path) return client;
    const std::string path = trim_unicode(*entry->ca_cert_path);
    if (path.empty()) return client;

    std::ifstream in(path, std::ios::binary);
    if (!in) return CoreError::message("Failed to read CA certificate at '" + path + "': " + os_error_text(errno));
    std::ostringstream pem;
    pem << in.rdbuf();
    if (in.bad()) return CoreError::message("Failed to read CA certificate at '" + path + "': " + os_error_text(errno));
    if (auto problem = pem_certificate_problem(pem.str())) {
        return CoreError::message("Invalid PEM certificate at '" + path + "': " + *problem);
    }
    // Given alone, a bundle replaces the system's roots; the extra root joins them.
    std::string bundle = system_ca_bundle();
    if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
    bundle += pem.str();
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

    HttpExchange reply = http_get(*client, base.url + "/user", headers, "x-oauth-scopes");
    if (reply.transport_error) return CoreError::message(connection_error + *reply.transport_error);
    if (reply.status == 401) return CoreError::message("Invalid token or token has expired (HTTP 401).");
    if (reply.status < 200 || reply.status > 299) {
        return CoreError::message(std::string(provider_name(base.provider)) + " API error: HTTP " +
                                  std::to_string(reply.status) + " " + reason_phrase(reply.status));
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
