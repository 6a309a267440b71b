// A hosting service for tests, on 127.0.0.1 over HTTPS with a certificate
// authority of its own: the part of the GitHub (API v3, under "/api/v3") and
// GitLab (API v4, under "/api/v4") REST APIs that the pull-request commands
// use, for one GitHub repository "octo/app" and one GitLab project
// "group/sub/app". Writes need the token; reads work without one. Every
// request is recorded, and a test can script the answer to a request ahead
// of the service's own (a redirect, a stall, an error status, a body that is
// not JSON). The program tw_fake_hosting serves the same for the window's
// end-to-end tests.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/tls_server.hpp"

namespace tw::test {

inline constexpr const char* kFakeHostingToken = "tok-3f9a-secret";

struct FakeHostingOptions {
    // The commits the requests' heads and bases name (GitHub #42, GitLab !5).
    std::string github_head_sha = "1111111111111111111111111111111111111111";
    std::string github_base_sha = "2222222222222222222222222222222222222222";
    std::string gitlab_head_sha = "3333333333333333333333333333333333333333";
    std::string gitlab_base_sha = "4444444444444444444444444444444444444444";
};

struct RecordedRequest {
    std::string method;
    std::string target;
    std::optional<std::string> authorization;  // the Authorization header
    std::optional<std::string> private_token;  // the PRIVATE-TOKEN header
    std::optional<std::string> accept;
    std::optional<std::string> content_type;
    std::string body;
    std::string head;
};

class FakeHosting {
public:
    // Certificates go into `dir`.
    explicit FakeHosting(const std::filesystem::path& dir, FakeHostingOptions options = {});

    uint16_t port() const { return server_->port(); }
    // The authority's certificate: the custom host's CA file.
    const std::string& ca_file() const { return authority_.ca_cert; }
    std::string github_api() const { return "https://localhost:" + std::to_string(port()) + "/api/v3"; }
    std::string gitlab_api() const { return "https://127.0.0.1:" + std::to_string(port()) + "/api/v4"; }

    // Answers the first request whose method and target match (target exactly,
    // or as a prefix when it ends in "*") with `reply`, once or every time.
    void script(std::string method, std::string target, CannedReply reply, bool every_time = false);

    std::vector<RecordedRequest> requests() const;
    // The requests of one method to one target (exact).
    std::vector<RecordedRequest> requests_to(const std::string& method, const std::string& target) const;
    void clear_requests();

private:
    struct Scripted {
        std::string method, target;
        CannedReply reply;
        bool every_time;
    };
    CannedReply answer(const TlsRequest& request);
    CannedReply github(const TlsRequest& request, const std::string& path, const std::string& query);
    CannedReply gitlab(const TlsRequest& request, const std::string& path, const std::string& query);

    FakeHostingOptions options_;
    TestAuthority authority_;
    mutable std::mutex m_;
    std::vector<Scripted> scripted_;
    std::vector<RecordedRequest> log_;
    nlohmann::json github_pulls_;  // open pull requests, by number in order
    nlohmann::json gitlab_mrs_;
    std::unique_ptr<TlsServer> server_;
};

}  // namespace tw::test
