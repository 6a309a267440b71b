// A small HTTPS server on 127.0.0.1 for tests: a self-signed certificate made
// for localhost (and 127.0.0.1), one canned reply for every request, and the
// head of each request it got. Given a handler, it answers each request with
// what the handler makes of it instead, with the certificate it is given.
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
};

// The certificate and key of the test server, made once per run.
struct ServerCert {
    std::string cert;
    std::string key;
};
const ServerCert& server_cert();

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

// Answers every request with the current canned reply and keeps the head
// (request line and headers) of each request it got in full.
class TlsServer {
public:
    TlsServer();
    TlsServer(TlsHandler handler, const ServerCert& cert);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    std::string authority(const std::string& name = "localhost") const { return name + ":" + std::to_string(port_); }
    void answer(CannedReply reply);
    std::vector<std::string> requests() const;
    uint16_t port() const { return port_; }

private:
    void start(const ServerCert& cert);
    void serve();
    void handle(ssl_st* ssl);
    void stall(ssl_st* ssl);

    ssl_ctx_st* ctx_ = nullptr;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex m_;
    CannedReply reply_;
    TlsHandler handler_;
    std::vector<std::string> requests_;
};

}  // namespace tw::test
