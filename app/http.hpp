// The HTTPS client of the hosting APIs: one request at a time through
// libcurl, HTTPS only, bodies bounded, every transfer bounded in time.
// libcurl never follows a redirect itself: it would forward the token's
// header to wherever the answer points. https_request follows a redirect by
// hand, and only within the origin first asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace tw {

// The User-Agent of every request to a hosting API.
inline constexpr std::string_view kHostingUserAgent = "Tarnwick/0.2.0";

// How long a request may wait: for the connection (TCP and TLS), and without a
// byte moving in either direction before it is given up as stalled. A merge on
// a large project can keep a hosting service busy for half a minute before it
// answers, so the stall limit is generous; a dead host is noticed at connect.
// A whole transfer, redirects each counting on their own, may take
// `total_base_seconds` and one second more for every `min_bytes_per_second`
// bytes of its size cap: a server that sends a byte now and then never
// stalls, and must not hold a request forever either.
struct HttpLimits {
    long connect_seconds = 15;
    long stall_seconds = 60;
    long total_base_seconds = 60;
    uint64_t min_bytes_per_second = 64 * 1024;
};

// The limits every request starts with. Tests shorten them to see a stalled
// server end a command without waiting a minute; any thread.
HttpLimits http_limits();
void set_http_limits(HttpLimits limits);

// What the HTTP client of the hosting APIs is built with.
struct HostingClient {
    bool accept_invalid_certs = false;
    // The CA bundle to verify against when an extra root was given: the
    // system's bundle followed by that root. None uses the system's bundle.
    std::optional<std::string> ca_bundle;
};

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

// One GET of an https URL with the given header lines ("Name: value"). Bodies
// larger than 1 MiB end the transfer with a body error.
HttpExchange https_get(const HostingClient& client, const std::string& url, const std::vector<std::string>& headers,
                       std::string_view wanted_header);

// Answers of the REST APIs: a page of 100 pull requests with their nested
// repository records runs to a few megabytes.
inline constexpr size_t kMaxApiBodyBytes = size_t{32} << 20;

// One request of a hosting command: `method` is GET, POST, PUT or PATCH;
// `json_body` is sent as "application/json" (a POST without one carries no
// body and no content type). A redirect is followed only to the same scheme,
// host and port as `url`, at most four in a row, and a POST, PUT or PATCH is
// never turned into a GET by a 301, 302 or 303: such an answer is the answer.
HttpExchange https_request(const HostingClient& client, std::string_view method, const std::string& url,
                           const std::vector<std::string>& headers, const std::optional<std::string>& json_body);

// Whether `to` has the scheme, host (ignoring ASCII case) and port of `from`;
// both must parse and have a host.
bool same_origin(std::string_view from, std::string_view to);

// The CA bundle libcurl verifies against when given nothing else (its text;
// empty when it cannot be read).
std::string system_ca_bundle();

// A download of the updater: HTTPS all the way, redirects followed only to
// https addresses (a plain http hop could swap the answer), the body bounded.
struct DownloadOptions {
    HostingClient client;
    uint64_t max_bytes = 1 << 20;
    int max_redirects = 5;
    // Called once when the final answer's body starts, with its announced
    // length (0 when none), then with the length of each chunk received.
    std::function<void(uint64_t)> on_start;
    std::function<void(uint64_t)> on_chunk;
};

struct Download {
    long status = 0;
    std::string body;
};

// One GET of an https URL. Any status is answered with its body; a transport
// failure, a refused redirect or a body over the bound is an error text.
Result<Download> https_download(const std::string& url, const DownloadOptions& options);

// The standard reason phrase of an HTTP status code.
std::string http_reason_phrase(long code);

}  // namespace tw
