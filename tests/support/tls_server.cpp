#include "tests/support/tls_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "tests/support/test_env.hpp"

namespace tw::test {

const ServerCert& server_cert() {
    static const ServerCert made = [] {
        const fs::path dir = make_temp_dir("tls");
        ServerCert c{(dir / "cert.pem").string(), (dir / "key.pem").string()};
        sh(dir, {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", c.key, "-out", c.cert, "-days", "2", "-subj", "/CN=localhost", "-addext",
                 "subjectAltName=DNS:localhost,DNS:gitlab.localhost,IP:127.0.0.1"});
        return c;
    }();
    return made;
}

TlsServer::TlsServer() {
    ctx_ = SSL_CTX_new(TLS_server_method());
    const ServerCert& c = server_cert();
    if (SSL_CTX_use_certificate_file(ctx_, c.cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, c.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        ADD_FAILURE() << "server certificate not loaded";
    }
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0) {
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

TlsServer::~TlsServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
    SSL_CTX_free(ctx_);
}

void TlsServer::answer(CannedReply reply) {
    std::lock_guard lock(m_);
    reply_ = std::move(reply);
}

void TlsServer::route(Route route) {
    std::lock_guard lock(m_);
    routes_.push_back(std::move(route));
}

std::vector<std::string> TlsServer::requests() const {
    std::lock_guard lock(m_);
    return requests_;
}

void TlsServer::serve() {
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        int conn = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) continue;
        timeval limit{10, 0};
        setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, conn);
        if (SSL_accept(ssl) == 1) handle(ssl);
        ERR_clear_error();
        SSL_free(ssl);
        close(conn);
    }
}

void TlsServer::handle(SSL* ssl) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) return;
        head.append(buf, static_cast<size_t>(n));
    }
    CannedReply r;
    {
        std::lock_guard lock(m_);
        requests_.push_back(head.substr(0, head.find("\r\n\r\n")));
        r = reply_;
        // The request line is "<method> <target> HTTP/1.1".
        const std::string line = head.substr(0, head.find("\r\n"));
        const size_t space = line.find(' ');
        const std::string method = line.substr(0, space);
        const std::string target = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
        const std::string path = target.substr(0, target.find('?'));
        for (const Route& route : routes_) {
            if (route.method != method || route.path != path) continue;
            if (route.header && head.find("\r\n" + *route.header + "\r\n") == std::string::npos) continue;
            r = route.reply;
            break;
        }
    }
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
    for (const auto& h : r.headers) out += h + "\r\n";
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
    SSL_write(ssl, out.data(), static_cast<int>(out.size()));
    SSL_shutdown(ssl);
}

}  // namespace tw::test
