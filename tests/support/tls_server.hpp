// A small HTTPS server on 127.0.0.1 for tests: a certificate for localhost
// (and 127.0.0.1, gitlab.localhost), routes that answer by method, path and
// optionally one request header, one canned reply for every other request,
// and the head of each request it got. Given a handler, it answers each
// request with what the handler makes of it instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct ssl_ctx_st;
struct ssl_st;

namespace tw::test {

struct CannedReply {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::string> headers;
    std::string body = R"({"login":"octo"})";
    // Sends nothing and keeps the connection open until the client gives up
    // (or the server stops): a server that has stalled.
    bool stall = false;
    // Sends the answer a byte at a time, one every this many milliseconds,
    // until it is sent, the client gives up or the server stops: a server
    // that trickles and never stalls.
    int drip_ms = 0;
};

// A reply for the requests of one method and path (the request target up to
// any "?"); with `header` ("Name: value", the name in any case) only for the
// requests that carry that header with exactly that value.
struct Route {
    std::string method;
    std::string path;
    std::optional<std::string> header;
    CannedReply reply;
};

// The certificate and key of a test server, and the certificate a client
// trusts it by: the certificate itself when self-signed, else its CA's.
struct ServerCert {
    std::string cert;
    std::string key;
    std::string ca;
};
// A self-signed certificate, made once per run.
const ServerCert& server_cert();
// A certificate authority of its own in `dir` ("ca.pem") and a server
// certificate it signed: a client trusts the server only through that file.
ServerCert make_ca_signed_cert(const std::filesystem::path& dir);

// A certificate authority of its own and a server certificate it signed for
// localhost and 127.0.0.1, written into `dir` (ca.pem, cert.pem, key.pem).
struct TestAuthority {
    std::string ca_cert;
    ServerCert server;
};
TestAuthority make_test_authority(const std::filesystem::path& dir);

// One request as the server read it.
struct TlsRequest {
    std::string method;
    std::string target;
    std::string head;  // request line and headers
    std::string body;
    // The value of the first header of that name (ASCII case-insensitive), or none.
    std::optional<std::string> header(std::string_view name) const;
};
using TlsHandler = std::function<CannedReply(const TlsRequest&)>;

// Answers each request with the first route it matches, else with the
// current canned reply (or with what its handler makes of it), and keeps the
// head (request line and headers) of each request it got in full.
class TlsServer {
public:
    explicit TlsServer(const ServerCert& cert = server_cert());
    TlsServer(TlsHandler handler, const ServerCert& cert);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    uint16_t port() const { return port_; }
    std::string authority(const std::string& name = "localhost") const { return name + ":" + std::to_string(port_); }
    void answer(CannedReply reply);
    void route(Route route);
    std::vector<std::string> requests() const;

private:
    void start(const ServerCert& cert);
    void serve();
    void handle(ssl_st* ssl);
    void stall(ssl_st* ssl);
    void drip(ssl_st* ssl, const std::string& out, int every_ms);

    ssl_ctx_st* ctx_ = nullptr;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex m_;
    CannedReply reply_;
    std::vector<Route> routes_;
    TlsHandler handler_;
    std::vector<std::string> requests_;
};

// A TCP socket (close-on-exec) listening on 127.0.0.1 on a port of its own,
// which lands in `port`; -1, with the test failed, when it cannot listen.
int listen_on_loopback(uint16_t& port);

// The reply `routes` give a request head, or none when no route matches.
std::optional<CannedReply> match_route(const std::vector<Route>& routes, const std::string& head);

}  // namespace tw::test
