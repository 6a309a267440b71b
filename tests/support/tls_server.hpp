// A small HTTPS server on 127.0.0.1 for tests: a self-signed certificate made
// for localhost (and 127.0.0.1), one canned reply for every request, and the
// head of each request it got.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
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
};

// A reply for the requests of one method and path (the request target up to
// any "?"); with `header` ("Name: value") only for the requests that carry
// that header line.
struct Route {
    std::string method;
    std::string path;
    std::optional<std::string> header;
    CannedReply reply;
};

// The certificate and key of the test server, made once per run.
struct ServerCert {
    std::string cert;
    std::string key;
};
const ServerCert& server_cert();

// Answers every request with the current canned reply and keeps the head
// (request line and headers) of each request it got in full.
class TlsServer {
public:
    TlsServer();
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    std::string authority(const std::string& name = "localhost") const { return name + ":" + std::to_string(port_); }
    void answer(CannedReply reply);
    // Routes are matched in the order given, before the canned reply.
    void route(Route route);
    std::vector<std::string> requests() const;

private:
    void serve();
    void handle(ssl_st* ssl);

    ssl_ctx_st* ctx_ = nullptr;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex m_;
    CannedReply reply_;
    std::vector<Route> routes_;
    std::vector<std::string> requests_;
};

}  // namespace tw::test
