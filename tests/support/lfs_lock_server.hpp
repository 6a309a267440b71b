// The Git LFS lock server of the tests (support/lfs-lock-server.mjs, run with
// node): started on 127.0.0.1 for one test and ended with it.
#pragma once

#include <string>

namespace tw::test {

class LfsLockServer {
public:
    // `user` is the name the server gives every request without an
    // "X-Lfs-User" header.
    explicit LfsLockServer(const std::string& user = "Tarnwick Tester");
    ~LfsLockServer();
    LfsLockServer(const LfsLockServer&) = delete;
    LfsLockServer& operator=(const LfsLockServer&) = delete;

    // The value for a repository's lfs.url.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/lfs"; }
    // A remote URL whose LFS service is this server.
    std::string remote_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/repo.git"; }

    // Sends one steering line ("drip on", "drip off", "endless on", "stats":
    // see the script) and answers the server's reply line.
    std::string command(const std::string& line);

private:
    int pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    int port_ = 0;
};

}  // namespace tw::test
