/*
 * Serves canned HTTPS replies on loopback from one background thread, and makes the certificates
 * for it by running the openssl command line tool. Constructing a server loads its certificate,
 * takes a port and starts the thread, which handles one connection at a time: handshake, one
 * request, one reply, close. Test threads change the reply and routes and read the recorded heads
 * while it runs, so a mutex guards those three. The waiting loops watch an atomic stop flag, which
 * the destructor sets before it joins the thread.
 */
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

#include <cctype>
#include <csignal>
#include <chrono>
#include <string_view>

#include "tests/support/test_env.hpp"

namespace tw::test {

namespace {

// The names every test certificate is made for.
constexpr const char* kServerNames = "DNS:localhost,DNS:gitlab.localhost,IP:127.0.0.1";

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Whether the head carries the header line "Name: value" (name in any case).
bool has_header(const std::string& head, const std::string& wanted) {
    // Splits at the first colon, so the value may hold colons itself. A wanted string with no
    // colon matches nothing.
    const size_t colon = wanted.find(':');
    if (colon == std::string::npos) return false;
    const std::string_view name = std::string_view(wanted).substr(0, colon);
    std::string_view value = std::string_view(wanted).substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    // `at` is the line break before the line to look at, so starting from the first one skips the
    // request line. The last header has no break after it: in "GET / HTTP/1.1\r\nA: 1", `at` is
    // 14, `start` is 16 and `end` is npos, so the line is "A: 1" and the loop then ends.
    size_t at = head.find("\r\n");
    while (at != std::string::npos) {
        const size_t start = at + 2;
        const size_t end = head.find("\r\n", start);
        std::string_view line = std::string_view(head).substr(start, end == std::string::npos ? head.npos : end - start);
        const size_t c = line.find(':');
        if (c != std::string_view::npos && equals_ignoring_case(line.substr(0, c), name)) {
            std::string_view v = line.substr(c + 1);
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
            while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
            // The value must match in case too. On a mismatch the search goes on, so a repeated
            // header matches if one of its lines has the value.
            if (v == value) return true;
        }
        at = end;
    }
    return false;
}

}  // namespace

std::optional<CannedReply> match_route(const std::vector<Route>& routes, const std::string& head) {
    const std::string line = head.substr(0, head.find("\r\n"));
    // With no space at all, sp1 + 1 wraps to 0 and the second search finds nothing either, so the
    // check below covers both.
    const size_t sp1 = line.find(' ');
    const size_t sp2 = line.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return std::nullopt;
    const std::string method = line.substr(0, sp1);
    // For "GET /api/user?page=2 HTTP/1.1" the spaces are at 3 and 20, which gives the 16
    // characters "/api/user?page=2", cut to "/api/user" below.
    std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    target = target.substr(0, target.find('?'));
    for (const Route& r : routes) {
        // The first match in list order wins, so a route that needs a header must come before one
        // for the same method and path without it.
        if (r.method != method || r.path != target) continue;
        if (r.header && !has_header(head, *r.header)) continue;
        return r.reply;
    }
    return std::nullopt;
}

const ServerCert& server_cert() {
    // The static's initialiser runs once, even when threads race for it. The certificate is
    // self-signed, so its own path also serves as `ca`.
    static const ServerCert made = [] {
        const fs::path dir = make_temp_dir("tls");
        ServerCert c{(dir / "cert.pem").string(), (dir / "key.pem").string(), (dir / "cert.pem").string()};
        sh(dir, {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", c.key, "-out", c.cert, "-days", "2", "-subj", "/CN=localhost", "-addext",
                 "subjectAltName=" + std::string(kServerNames)});
        return c;
    }();
    return made;
}

ServerCert make_ca_signed_cert(const fs::path& dir) {
    fs::create_directories(dir);
    const std::string ca_key = (dir / "ca-key.pem").string();
    ServerCert c{(dir / "server.pem").string(), (dir / "server-key.pem").string(), (dir / "ca.pem").string()};
    const std::string csr = (dir / "server.csr").string();
    const std::string ext = (dir / "server.ext").string();
    // Signing a request with "openssl x509 -req" does not by default copy extensions from it, so
    // the server names are given in this file at the signing step.
    write_file(ext, "basicConstraints=CA:FALSE\nsubjectAltName=" + std::string(kServerNames) + "\n");
    sh(dir, {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", ca_key, "-out", c.ca, "-days", "2", "-subj", "/CN=Tarnwick test CA"});
    sh(dir, {"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", c.key, "-out", csr, "-subj", "/CN=localhost"});
    sh(dir, {"openssl", "x509", "-req", "-in", csr, "-CA", c.ca, "-CAkey", ca_key, "-CAcreateserial", "-out", c.cert,
             "-days", "2", "-extfile", ext});
    return c;
}

TestAuthority make_test_authority(const fs::path& dir) {
    fs::create_directories(dir);
    // Leaves server.ca empty: the file a client has to trust is in ca_cert.
    TestAuthority a{(dir / "ca.pem").string(), {(dir / "cert.pem").string(), (dir / "key.pem").string()}};
    const std::string ca_key = (dir / "ca.key").string();
    const std::string csr = (dir / "server.csr").string();
    const std::string ext = (dir / "server.ext").string();
    sh(dir, {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", ca_key, "-out", a.ca_cert, "-days", "2", "-subj", "/CN=Tarnwick Test Authority", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    sh(dir, {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             a.server.key, "-out", csr, "-subj", "/CN=localhost"});
    write_file(ext,
               "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
               "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    sh(dir, {"openssl", "x509", "-req", "-in", csr, "-CA", a.ca_cert, "-CAkey", ca_key, "-CAcreateserial", "-out",
             a.server.cert, "-days", "2", "-extfile", ext});
    return a;
}

std::optional<std::string> TlsRequest::header(std::string_view name) const {
    size_t at = head.find("\r\n");
    while (at != std::string::npos) {
        const size_t start = at + 2;
        const size_t end = head.find("\r\n", start);
        std::string_view line = std::string_view(head).substr(start, end == std::string::npos ? end : end - start);
        const size_t colon = line.find(':');
        // Comparing lengths first keeps name[i] within bounds in the loop below.
        if (colon != std::string_view::npos && colon == name.size()) {
            bool same = true;
            for (size_t i = 0; i < colon; ++i) {
                if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i])))
                    same = false;
            }
            if (same) {
                std::string_view value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
                return std::string(value);
            }
        }
        at = end;
    }
    return std::nullopt;
}

TlsServer::TlsServer(const ServerCert& cert) { start(cert); }

TlsServer::TlsServer(TlsHandler handler, const ServerCert& cert) : handler_(std::move(handler)) { start(cert); }

// Runs from the constructor bodies, when all members exist. The thread starts last because it
// reads ctx_ and fd_ without the lock; neither changes until it has been joined.
void TlsServer::start(const ServerCert& c) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(ctx_, c.cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, c.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        ADD_FAILURE() << "server certificate not loaded";
    }
    fd_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
}

// The port in the zeroed address is 0, so the kernel picks a free one and getsockname reads it
// back. The socket already listens on return, so a client may connect before the first accept and
// waits in the queue.
int listen_on_loopback(uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
        if (fd >= 0) close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// The order matters: the thread uses the socket and the context until the join returns. The join
// can take as long as a read still waiting on a silent client.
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

// Returns a copy, so the caller can walk it while the server thread appends.
std::vector<std::string> TlsServer::requests() const {
    std::lock_guard lock(m_);
    return requests_;
}

void TlsServer::serve() {
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The 50 ms limit lets the loop notice stop_ with no client around. If listening failed,
        // fd_ is -1, which poll ignores, so the thread just idles until stopped.
        if (poll(&p, 1, 50) <= 0) continue;
        int conn = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) continue;
        // Connections are served in turn, so a client that goes silent would hold up the rest;
        // each socket read gives up after 10 seconds.
        timeval limit{10, 0};
        setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, conn);
        if (SSL_accept(ssl) == 1) handle(ssl);
        // OpenSSL's error queue belongs to the thread, so errors of a failed connection would
        // otherwise linger into the next one.
        ERR_clear_error();
        SSL_free(ssl);
        // SSL_set_fd leaves the socket with the caller, so SSL_free does not close it.
        close(conn);
    }
}

void TlsServer::handle(SSL* ssl) {
    std::string head;
    char buf[4096];
    // The blank line may arrive split over two reads, so the whole text is searched after each.
    // The last read may also bring the start of the body, which is split off below.
    while (head.find("\r\n\r\n") == std::string::npos) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) return;
        head.append(buf, static_cast<size_t>(n));
    }
    TlsRequest request;
    const size_t head_end = head.find("\r\n\r\n");
    request.head = head.substr(0, head_end);
    request.body = head.substr(head_end + 4);
    const size_t length = std::stoul(request.header("Content-Length").value_or("0"));
    while (request.body.size() < length) {
        int n = SSL_read(ssl, buf, sizeof buf);
        // A request that breaks off before its full body is neither recorded nor answered.
        if (n <= 0) return;
        request.body.append(buf, static_cast<size_t>(n));
    }
    const std::string_view line = std::string_view(request.head).substr(0, request.head.find("\r\n"));
    const size_t sp1 = line.find(' ');
    const size_t sp2 = line.find(' ', sp1 + 1);
    request.method = std::string(line.substr(0, sp1));
    request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    CannedReply r;
    {
        std::lock_guard lock(m_);
        // Recorded before the reply goes out, so a client that has its answer finds its request in
        // requests().
        requests_.push_back(request.head);
        if (!handler_) r = match_route(routes_, requests_.back()).value_or(reply_);
    }
    // Called without the lock, so a handler may itself call answer(), route() or requests() on
    // this server without deadlock.
    if (handler_) r = handler_(request);
    if (r.stall) return stall(ssl);
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
    for (const auto& h : r.headers) out += h + "\r\n";
    // Each connection carries one request, and "Connection: close" tells the client not to reuse
    // it.
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
    if (r.drip_ms > 0) return drip(ssl, out, r.drip_ms);
    SSL_write(ssl, out.data(), static_cast<int>(out.size()));
    SSL_shutdown(ssl);
}

}  // namespace tw::test

namespace tw::test {

void TlsServer::drip(SSL* ssl, const std::string& out, int every_ms) {
    // The client gives up half way: a write then fails instead of raising SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    for (char byte : out) {
        // Sleeps in 10 ms steps to notice stop_ early, so the pause rounds up: 25 asks for steps
        // at 0, 10 and 20, about 30 ms.
        for (int waited = 0; waited < every_ms && !stop_; waited += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (stop_ || SSL_write(ssl, &byte, 1) <= 0) return;
    }
    SSL_shutdown(ssl);
}

void TlsServer::stall(SSL* ssl) {
    // Waits for the client to close (a read of 0 or an error) or the server to stop.
    const int fd = SSL_get_fd(ssl);
    while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        // Polling first keeps a quiet client from running into the 10-second read limit, which
        // would look like a close. Bytes the client still sends are read and dropped.
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[256];
        if (SSL_read(ssl, buf, sizeof buf) <= 0) return;
    }
}

}  // namespace tw::test
