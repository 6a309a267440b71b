/*
 * Runs HTTPS requests through libcurl, with a new handle for each transfer. new_get_handle sets
 * what they share; perform_once adds method, headers and body for https_get and https_request,
 * while https_download installs its own body callback. Redirects are followed by loops in this
 * code, which check each target before asking it. https_get and https_request report failures in
 * fields of HttpExchange, https_download through its Result. The state shared between calls is
 * libcurl's global set-up and the time limits, which a mutex guards and each new handle reads
 * once.
 */
#include "app/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "app/hosting_url.hpp"
#include "core/base/text.hpp"

namespace tw {

namespace {

// A user resource is a few kilobytes; anything far larger is not an answer
// worth holding in memory.
constexpr size_t kMaxBodyBytes = 1 << 20;

// libcurl's global set-up, once for the process, before the first handle.
void ensure_curl() {
    static std::once_flag once;
    // call_once makes other threads wait until the set-up has finished; curl_global_init is not
    // thread-safe in every build of libcurl.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// Being a local static, the mutex is created on first use, so it is ready even when called during
// the start-up of other translation units.
std::mutex& limits_mutex() {
    static std::mutex m;
    return m;
}
// Gives out a reference, so limits_mutex() must be held for as long as it is used.
HttpLimits& limits_slot() {
    static HttpLimits limits;
    return limits;
}

// A handle for one request of `url` (a GET unless the caller makes it another)
// with what every request of ours shares: https
// only, no redirect followed by libcurl (a caller that follows them checks
// each hop itself), our user agent, libcurl's error text into `errbuf`
// (CURL_ERROR_SIZE bytes, alive until the transfer ends), the client's TLS
// choices and the time limits of http_limits(), the total one fitted to
// `max_bytes`, the most the answer may hold. Null when libcurl cannot make a
// handle.
CurlPtr new_get_handle(const std::string& url, const HostingClient& client, uint64_t max_bytes, char* errbuf) {
    ensure_curl();
    CurlPtr h(curl_easy_init());
    if (!h) return h;
    CURL* c = h.get();
    // libcurl copies the texts it is given, the TLS root included.
    const std::string user_agent(kHostingUserAgent);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    if (client.accept_invalid_certs) {
        // VERIFYPEER covers the certificate chain and VERIFYHOST the name in the certificate;
        // accept_invalid_certs turns both off.
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    if (client.ca_bundle) {
        // CURL_BLOB_COPY makes libcurl keep its own copy, so the local blob may go out of scope.
        // The const_cast is needed only because the struct's pointer is not const.
        curl_blob blob{const_cast<char*>(client.ca_bundle->data()), client.ca_bundle->size(), CURL_BLOB_COPY};
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }
    // One copy taken under the lock, so the values set below belong together even if another
    // thread changes the limits meanwhile.
    const HttpLimits limits = http_limits();
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connect_seconds);
    // Fewer than one byte a second for the whole stall limit: the server is
    // not coming back, also while it has yet to send its answer's head.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
    // At least 1, since the next line divides by it.
    const uint64_t rate = std::max<uint64_t>(limits.min_bytes_per_second, 1);
    // The total time grows with the largest answer allowed. With a base of 30 seconds, 1048576
    // bytes and a rate of 1024 bytes a second it is 30 + 1024 = 1054 seconds.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(limits.total_base_seconds + max_bytes / rate));
    return h;
}

// libcurl's text for a failed transfer; one that ran out of time says so first.
std::string transfer_error_text(CURLcode rc, const char* errbuf) {
    // libcurl does not fill the buffer for every error; when it is empty, the general text for the
    // code is used. This relies on the buffer having been zeroed before the transfer.
    std::string text = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    if (rc == CURLE_OPERATION_TIMEDOUT) text = "the server did not answer in time (" + text + ")";
    return utf8_lossy(text);
}

// Filled by on_header and on_body during one transfer. It lives on the stack of perform_once, and
// `wanted_header` is only a view of the caller's text, so neither may be used after that call.
struct ReceiveState {
    std::string_view wanted_header;
    std::optional<std::string> header_value;
    std::string body;
    bool body_too_large = false;
    size_t max_body = kMaxBodyBytes;
};

// libcurl calls this with one header line at a time, not null-terminated. Every path returns n,
// because any other value would abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* st = static_cast<ReceiveState*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // A status line starts the headers of a new response.
    if (line.substr(0, 5) == "HTTP/") {
        // An interim answer such as 100 brings headers of its own. Clearing the value here leaves
        // only what the last response sent.
        st->header_value.reset();
        return n;
    }
    const size_t colon = line.find(':');
    // The first matching header wins; later ones with the same name are ignored. The blank line
    // that ends the headers has no colon and leaves here too.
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
    // Tested before appending, so the stored body does not grow past the limit. A body of exactly
    // max_body bytes is still accepted.
    if (st->body.size() + n > st->max_body) {
        st->body_too_large = true;
        // libcurl reports this as a general write error; the flag lets perform_once put the real
        // reason in its place.
        return 0;  // ends the transfer
    }
    st->body.append(data, n);
    return n;
}

// One transfer without following anything; a 3xx answer's target lands in
// `redirect_to` (absolute, as libcurl resolved it).
HttpExchange perform_once(const HostingClient& client, std::string_view method, const std::string& url,
                          const std::vector<std::string>& headers, const std::optional<std::string>& json_body,
                          std::string_view wanted_header, size_t max_body, std::optional<std::string>* redirect_to) {
    HttpExchange out;
    char errbuf[CURL_ERROR_SIZE] = {0};
    CurlPtr h = new_get_handle(url, client, max_body, errbuf);
    if (!h) {
        out.transport_error = "the HTTP client could not be created";
        return out;
    }
    std::vector<std::string> lines = headers;
    if (json_body) {
        lines.push_back("Content-Type: application/json");
    } else if (method != "GET") {
        // libcurl would otherwise label an empty POST as a form.
        lines.push_back("Content-Type:");
    }
    // No "100-continue" round trip before a body.
    if (method != "GET") lines.push_back("Expect:");
    SlistPtr list;
    for (const auto& header : lines) {
        // On failure the old list is left intact and `list` still frees it. On success the
        // returned head is usually the node already owned, so it has to be released first: a plain
        // reset would free the list just extended.
        curl_slist* next = curl_slist_append(list.get(), header.c_str());
        if (next == nullptr) {
            out.transport_error = "out of memory";
            return out;
        }
        (void)list.release();
        list.reset(next);
    }
    ReceiveState st;
    st.wanted_header = wanted_header;
    st.max_body = max_body;
    // libcurl needs a null-terminated string, which a string_view does not promise.
    const std::string method_text(method);

    CURL* c = h.get();
    // Anything but a GET is set up as a POST so that a body can be sent; for PUT, PATCH or DELETE
    // only the method's name is then replaced.
    if (method != "GET") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        static const std::string kNoBody;
        const std::string& body = json_body ? *json_body : kNoBody;
        // The size has to be set before COPYPOSTFIELDS, which copies that many bytes. Without it
        // libcurl would measure the text itself and stop at the first null byte.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, body.c_str());
        if (method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method_text.c_str());
    }
    // libcurl does not copy the header list, so `list` has to stay alive until the transfer is
    // over.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &st);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &st);

    const CURLcode rc = curl_easy_perform(c);
    // Read even after a failure, because the status tells how far the exchange came: 0 means no
    // answer arrived, which is a transport error. Any other value means the answer began and broke
    // off, which becomes body_error, and the status stays usable.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    if (rc != CURLE_OK) {
        std::string text = transfer_error_text(rc, errbuf);
        if (st.body_too_large) text = "response body is larger than " + std::to_string(max_body) + " bytes";
        if (out.status == 0) {
            out.transport_error = std::move(text);
            return out;
        }
        out.body_error = std::move(text);
    }
    if (redirect_to != nullptr && out.status >= 300 && out.status <= 399) {
        char* target = nullptr;
        // The text belongs to the handle and is gone once the handle is freed, hence the copy into
        // a string.
        if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target != nullptr) {
            *redirect_to = std::string(target);
        }
    }
    out.wanted_header = std::move(st.header_value);
    // When body_error is set, this holds the part received up to the failure.
    out.body = std::move(st.body);
    return out;
}

}  // namespace

HttpLimits http_limits() {
    std::lock_guard lock(limits_mutex());
    // Returns a copy made while the lock is held, so callers need no lock of their own.
    return limits_slot();
}

// Applies to handles created from now on; a transfer already running keeps the limits it started
// with.
void set_http_limits(HttpLimits limits) {
    std::lock_guard lock(limits_mutex());
    limits_slot() = limits;
}

HttpExchange https_get(const HostingClient& client, const std::string& url, const std::vector<std::string>& headers,
                       std::string_view wanted_header) {
    // Without a redirect_to a 3xx answer comes back like any other, and it is up to the caller to
    // deal with it.
    return perform_once(client, "GET", url, headers, std::nullopt, wanted_header, kMaxBodyBytes, nullptr);
}

// An address that cannot be parsed or has no host matches nothing, not even itself. Since the
// parser drops default ports, an explicit 443 equals no port for https.
bool same_origin(std::string_view from, std::string_view to) {
    auto a = parse_absolute_url(from);
    auto b = parse_absolute_url(to);
    if (!a || !b || !a->host || !b->host) return false;
    return a->scheme == b->scheme && equals_ascii_ci(*a->host, *b->host) && a->port == b->port;
}

HttpExchange https_request(const HostingClient& client, std::string_view method, const std::string& url,
                           const std::vector<std::string>& headers, const std::optional<std::string>& json_body) {
    // The first URL and at most four redirects.
    constexpr int kMaxUrls = 5;
    // A GET is sent on for 301, 302, 303, 307 and 308. These three methods are sent on only for
    // 307 and 308, and then with the same body.
    const bool keeps_method_only = method == "POST" || method == "PUT" || method == "PATCH";
    std::string current = url;
    for (int asked = 1;; ++asked) {
        std::optional<std::string> target;
        HttpExchange reply = perform_once(client, method, current, headers, json_body, {}, kMaxApiBodyBytes, &target);
        // A 3xx answer that names no target ends the loop too and is returned as it came.
        if (reply.transport_error || reply.status < 300 || reply.status > 399 || !target) return reply;
        // 301, 302 and 303 turn a request into a GET in every client; a
        // create or merge "followed" that way would report the GET's success.
        const bool method_changing = reply.status == 301 || reply.status == 302 || reply.status == 303;
        if (keeps_method_only && method_changing) return reply;
        // Other 3xx codes, such as 300 or 304, are answers in themselves and are not followed.
        if (reply.status != 301 && reply.status != 302 && reply.status != 303 && reply.status != 307 &&
            reply.status != 308)
            return reply;
        // The token's header goes with the request: only to the origin asked first.
        if (asked >= kMaxUrls || !same_origin(url, *target)) return reply;
        current = std::move(*target);
    }
}

namespace {

// State of one hop. The callback needs the handle to ask for the status while the transfer is
// still running; `options` is borrowed from the caller of https_download.
struct DownloadState {
    const DownloadOptions* options = nullptr;
    CURL* handle = nullptr;
    std::string body;
    bool started = false;
    bool too_large = false;
};

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Collects the body whatever the status, but reports progress only for a 200. on_start comes once,
// before the first on_chunk.
size_t on_download_body(char* data, size_t size, size_t count, void* user) {
    auto* st = static_cast<DownloadState*>(user);
    const size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(st->handle, CURLINFO_RESPONSE_CODE, &status);
    // The limit also covers the body of a redirect or an error page.
    if (st->body.size() + n > st->options->max_bytes) {
        st->too_large = true;
        return 0;  // ends the transfer
    }
    // Progress is the final answer's: a redirect's own body is not the download.
    const bool reported = status == 200;
    if (reported && !st->started) {
        st->started = true;
        curl_off_t length = -1;
        curl_easy_getinfo(st->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // libcurl gives -1 for an unknown length; that and a length of 0 both reach the caller as
        // 0.
        if (st->options->on_start) st->options->on_start(length > 0 ? static_cast<uint64_t>(length) : 0);
    }
    st->body.append(data, n);
    if (reported && st->options->on_chunk) st->options->on_chunk(n);
    return n;
}

bool starts_with_https(std::string_view url) {
    // More than 8 characters means that something follows the scheme.
    return url.size() > 8 && equals_ascii_ci(url.substr(0, 8), "https://");
}

}  // namespace

Result<Download> https_download(const std::string& first_url, const DownloadOptions& options) {
    // Each turn makes its own handle, error buffer and state, so nothing received from one hop is
    // carried into the next. No caller headers are sent here, which is why, unlike in
    // https_request, a redirect may lead to another host.
    std::string url = first_url;
    for (int hop = 0;; ++hop) {
        if (!starts_with_https(url)) {
            return CoreError::message(hop == 0 ? "the address is not an https address"
                                               : "the server redirected to an address that is not https");
        }
        // Redirects are followed below, one checked hop at a time.
        char errbuf[CURL_ERROR_SIZE] = {0};
        CurlPtr h = new_get_handle(url, options.client, options.max_bytes, errbuf);
        if (!h) return CoreError::message("the HTTP client could not be created");
        CURL* c = h.get();
        DownloadState st;
        st.options = &options;
        st.handle = c;
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_download_body);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &st);
        // Lets libcurl refuse at once when the server announces too large a size. When no size is
        // announced, the count in on_download_body sets the limit.
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
        const CURLcode rc = curl_easy_perform(c);
        Download out;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
        // Must come before the general error check: a body that was cut off also makes rc a
        // failure, and its text would hide the reason.
        if (st.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
            return CoreError::message("the download is larger than " + std::to_string(options.max_bytes) + " bytes");
        }
        if (rc != CURLE_OK) return CoreError::message(transfer_error_text(rc, errbuf));
        if (is_redirect(out.status)) {
            char* next = nullptr;
            curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
            if (next == nullptr) return CoreError::message("the server redirected without saying where");
            // With max_redirects at 2, hops 0 and 1 may redirect and a redirect at hop 2 fails, so
            // at most three addresses are asked. At 0 any redirect is an error.
            if (hop >= options.max_redirects) return CoreError::message("the server redirected too many times");
            // Copies the target while the handle that owns the text still exists; `continue` then
            // frees it.
            url = next;
            continue;
        }
        // An empty 200 answer does not reach the body callback, so the start is reported here
        // instead.
        if (out.status == 200 && !st.started && options.on_start) options.on_start(0);
        out.body = std::move(st.body);
        // Other statuses, such as 404, are returned as a success with their body; the caller has
        // to look at `status`.
        return out;
    }
}

std::string system_ca_bundle() {
    ensure_curl();
    CurlPtr h(curl_easy_init());
    char* path = nullptr;
    // A new handle reports the default certificate file libcurl was built with. No handle, no
    // support for the query and no such path all give an empty string.
    if (!h || curl_easy_getinfo(h.get(), CURLINFO_CAINFO, &path) != CURLE_OK || path == nullptr) return {};
    // `path` belongs to the handle, which is still alive here. A file that cannot be opened reads
    // as empty, so this looks the same to the caller as having no path.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fixed table that does not use the text sent by the server. Codes not listed, such as 306 or
// the 0 of a request without an answer, give the placeholder, so the result is never empty.
std::string http_reason_phrase(long code) {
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

}  // namespace tw
