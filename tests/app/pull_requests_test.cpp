// Pull requests end to end through the bridge, against the test hosting
// service (tests/support/fake_hosting.hpp) on 127.0.0.1 with a certificate
// authority of its own, given as the custom host's CA file, and a bare
// "hosting" repository that publishes refs/pull/42/head and
// refs/merge-requests/5/head, reached through url.<bare>.insteadOf.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "app/http.hpp"
#include "app/hosting_context.hpp"
#include "app/persist.hpp"
#include "app/pull_requests.hpp"
#include "app/settings.hpp"
#include "core/base/git_runner.hpp"
#include "core/remotes/pull_request.hpp"
#include "core/base/json.hpp"
#include "core/base/json_parse.hpp"
#include "tests/support/fake_hosting.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/recording_askpass.hpp"
#include "tests/support/test_env.hpp"
#include "tests/support/tls_server.hpp"

using namespace tw;
using namespace tw::test;

namespace {

// Quotes and escapes a string as JSON, so that paths and branch names can be spliced into argument
// text built by hand.
std::string q(const std::string& s) { return to_json(s); }

// The two remotes differ in host name though both lead to the loopback address: the host name
// picks the custom host entry, and with it the provider, so one test server can play both
// services.
const std::string kGithubRemote = "https://localhost/octo/app.git";
// Three path segments, because a GitLab project may sit in nested groups. In API paths this one
// has to appear as the single segment group%2Fsub%2Fapp.
const std::string kGitlabRemote = "https://127.0.0.1/group/sub/app.git";

// A bare repository holding main, the head of pull request 42 (two commits on
// main) and the head of merge request 5 (one commit on main).
struct HostingRepo {
    TestRepo bare = TestRepo::bare();
    std::string main_id, pr_head, mr_head;
    // Builds the history in a throwaway work repository and pushes it. The ids are kept as members
    // because the work repository is gone when the constructor returns, while its commits live on
    // in the bare one.
    HostingRepo() {
        TestRepo work;
        main_id = work.commit("base", {{"a.txt", "one\n"}});
        work.branch("feature");
        work.checkout("feature");
        work.commit("parser 1", {{"parser.txt", "p1\n"}});
        pr_head = work.commit("parser 2", {{"parser.txt", "p2\n"}});
        // Back to main first, so that topic forks from the base commit. Forked from feature it
        // would carry the two parser commits as well, and the merge request head would no longer
        // be one commit on main.
        work.checkout("main");
        work.branch("topic");
        work.checkout("topic");
        mr_head = work.commit("speed", {{"speed.txt", "fast\n"}});
        // The refspecs store the two heads outside refs/heads. A plain clone copies branches, so
        // the fixture's clone starts without these commits and has to fetch them by their hosting
        // reference.
        work.git({"push", bare.str(), "main", "feature:refs/pull/42/head", "topic:refs/merge-requests/5/head"});
    }
};

// Members are initialised in the order they are declared, and the order matters here: the server's
// options read the ids in hosting, and repo is cloned from its bare repository. Moving hosting
// down would use it before it exists.
struct Fixture {
    HostingRepo hosting;
    FakeHosting server;
    TestApp t;
    TestRepo repo = TestRepo::clone_of(hosting.bare.str());
    // Left open on purpose: call and send append further arguments and the closing brace.
    std::string p;  // {"path":...

    // The server is given the commit ids of this fixture's own repository, so what the REST
    // answers say about a head can be checked against what git fetches. The body then runs use,
    // which needs repo and server in place.
    explicit Fixture(bool gitlab = false, bool token = true)
        : server(make_temp_dir("certs"), options_for(hosting)) {
        p = "{\"path\":" + q(repo.str());
        use(gitlab ? kGitlabRemote : kGithubRemote, gitlab, token);
    }

    // Static because it runs in the initialiser list, while the fixture is still being built; it
    // depends on nothing but the repository passed in.
    static FakeHostingOptions options_for(const HostingRepo& h) {
        FakeHostingOptions o;
        o.github_head_sha = h.pr_head;
        o.github_base_sha = h.main_id;
        o.gitlab_head_sha = h.mr_head;
        o.gitlab_base_sha = h.main_id;
        return o;
    }

    // Points origin at the hosting URL (git reaches the bare repository
    // through insteadOf), configures both hosts as custom hosts of the
    // server, and gives git a credential helper that knows the token.
    void use(const std::string& url, bool gitlab, bool token) {
        // The remote keeps the hosting URL as its configured value, which is where the host and
        // the project path are read from. Pointing origin straight at the bare repository would
        // leave no provider to recognise.
        repo.git({"remote", "set-url", "origin", url});
        repo.git({"config", "url." + hosting.bare.str() + ".insteadOf", url});
        Settings s;
        // Both entries lead to the same server with the same CA file and differ in host, provider
        // and API base. The provider is written "github" in one and "GitLab" in the other, so its
        // letter case must not matter.
        s.custom_hosts.push_back({"localhost", "github", server.github_api(), std::nullopt, server.ca_file(), false});
        s.custom_hosts.push_back({"127.0.0.1", "GitLab", server.gitlab_api(), std::nullopt, server.ca_file(), false});
        ASSERT_TRUE(write_settings(app_config_dir(), s));
        // git config exits with an error when there is nothing to unset, which is normal in a
        // fresh clone. The status is therefore dropped.
        repo.git_status({"config", "--unset-all", "credential.helper"});
        if (token) {
            // A helper that starts with "!" is run by the shell, with the operation added as its
            // argument. The test on "$1" makes it answer "get" and stay silent on "store" and
            // "erase". Without a token no helper is set, and a credential lookup in this
            // repository finds nothing here.
            repo.git({"config", "credential.helper",
                      std::string("!f() { test \"$1\" = get && echo username=octo && echo password=") +
                          kFakeHostingToken + "; }; f"});
        }
        (void)gitlab;
    }

    // With an empty rest the answer to call("status") is asked with {"path":"..."}; with
    // "prNumber":42 as rest the text becomes {"path":"...","prNumber":42}. The comma is added just
    // when there is something to follow it.
    IpcAnswer call(const std::string& command, const std::string& rest = "") {
        return t.call(command, p + (rest.empty() ? "" : "," + rest) + "}");
    }
    // Returns without waiting for the answer, so a test can look at the application while the
    // command is still running. Here rest must not be empty: the comma is written in any case.
    std::shared_ptr<RecordingResponder> send(const std::string& command, const std::string& rest) {
        return t.send(command, p + "," + rest + "}");
    }

    // Sends git's transport for the hosting URL to `url` instead of the bare
    // repository (the REST API stays where it is).
    void reroute(const std::string& url) {
        // The old rule goes first, found under the address kept in route. If it stayed, two rules
        // would claim the same hosting URL and git could still go to the former target.
        repo.git({"config", "--unset-all", "url." + route + ".insteadOf"});
        repo.git({"config", "url." + url + ".insteadOf", kGithubRemote});
        repo.git({"config", "http.sslCAInfo", server_cert().ca});
        // Remembered so that the next call can remove this rule in turn; a test may reroute
        // several times.
        route = url;
    }
    // Starts out as the address that use puts in the rule's key, so the first reroute finds the
    // rule it has to remove.
    std::string route = hosting.bare.str();
};

// A git host on 127.0.0.1 that takes connections and never says a word: the
// kernel accepts them, nothing reads or answers. Closing it resets them.
class SilentHost {
public:
    SilentHost() : fd_(listen_on_loopback(port_)) {}
    ~SilentHost() { close(); }
    // May be called twice: a test closes the host to end the wait, and the destructor closes
    // again. Setting fd_ to -1 keeps the second call from closing a descriptor number that has
    // since been given to something else.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    std::string url() const { return "git://127.0.0.1:" + std::to_string(port_) + "/octo/app.git"; }
    // Waits (a generous while) until a connection is pending.
    bool reached() const {
        // A listening socket becomes readable when a connection waits to be accepted. poll returns
        // 1 then, 0 after the sixty seconds and -1 on an error, so the comparison with 1 counts
        // the last two as not reached.
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, 60'000) == 1;
    }

private:
    // Has to stay above fd_. Its initialiser runs first and listen_on_loopback then fills the port
    // in; with the two swapped, the zero would overwrite the port and url would name port 0.
    uint16_t port_ = 0;
    int fd_ = -1;
};

// Shortens the limits of bounded git runs for one test.
class NetworkLimits {
public:
    // The limits in force are saved in the initialiser list, before the body replaces them. The
    // destructor puts them back even when a failed ASSERT leaves the test early, so later tests in
    // the process are not affected.
    explicit NetworkLimits(GitNetworkLimits limits) : before_(git_network_limits()) { set_git_network_limits(limits); }
    ~NetworkLimits() { set_git_network_limits(before_); }

private:
    GitNetworkLimits before_;
};

// The error of a call, or "<ok>".
std::string error_text(const IpcAnswer& a) { return a.ok ? "<ok>" : a.text; }

// Searches the request heads, where the Authorization and private token headers travel. Request
// bodies are not looked at.
bool mentions_token(const std::vector<RecordedRequest>& requests) {
    for (const auto& r : requests) {
        if (contains(r.head, kFakeHostingToken)) return true;
    }
    return false;
}

}  // namespace

// One list call per paging variant, then a look at the requests the server recorded: the answers
// show how entries are mapped, the requests how the arguments were clamped and authenticated.
TEST(PullRequestList, PagesOfBothProvidersWithTitlesAsTheyCame) {
    Fixture gh;
    auto first = gh.call("fetch_pull_requests", R"("page":1,"perPage":2)");
    ASSERT_TRUE(first.ok) << first.text;
    auto list = Json::parse(first.text);
    ASSERT_EQ(list.size(), 2u);
    // The whole text is compared, which pins the field names, their order and the markup in the
    // title. The title is passed on as data, without escaping or stripping.
    EXPECT_EQ(list[0].dump(),
              R"({"number":42,"title":"<b>Fix</b> the <img src=x onerror=alert(1)> parser","author":"alice",)"
              R"("sourceBranch":"feature/parser","targetBranch":"main",)"
              R"("url":"https://github.example/octo/app/pull/42","isDraft":false,"updatedAt":"2026-12-17T09:30:00Z"})");
    // Three pull requests are open, so at two per page the second page holds one.
    auto second = Json::parse(gh.call("fetch_pull_requests", R"("page":2,"perPage":2)").text);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]["number"], 44);
    EXPECT_EQ(second[0]["isDraft"], true);

    // page 0 and null ask for page 1; perPage 0 asks for 1, 500 for 100, none for 30
    gh.call("fetch_pull_requests", R"("page":0,"perPage":0)");
    gh.call("fetch_pull_requests", R"("page":null,"perPage":500)");
    gh.call("fetch_pull_requests");
    auto reqs = gh.server.requests();
    // Five calls, five requests, in the order of the calls: indexes 0 and 1 are the two pages
    // above, 2 to 4 the clamped values.
    ASSERT_EQ(reqs.size(), 5u);
    EXPECT_EQ(reqs[0].target, "/api/v3/repos/octo/app/pulls?state=open&page=1&per_page=2");
    EXPECT_EQ(reqs[2].target, "/api/v3/repos/octo/app/pulls?state=open&page=1&per_page=1");
    EXPECT_EQ(reqs[3].target, "/api/v3/repos/octo/app/pulls?state=open&page=1&per_page=100");
    EXPECT_EQ(reqs[4].target, "/api/v3/repos/octo/app/pulls?state=open&page=1&per_page=30");
    // The token comes from the repository's credential helper; no account is set up in this
    // fixture.
    EXPECT_EQ(reqs[0].authorization, std::string("Bearer ") + kFakeHostingToken);
    EXPECT_EQ(reqs[0].accept, "application/vnd.github.v3+json");
    EXPECT_TRUE(contains(reqs[0].head, "User-Agent: Tarnwick/0.2.0")) << reqs[0].head;

    Fixture gl(/*gitlab=*/true);
    auto mrs = gl.call("fetch_pull_requests");
    ASSERT_TRUE(mrs.ok) << mrs.text;
    auto items = Json::parse(mrs.text);
    ASSERT_EQ(items.size(), 2u);
    // "draft" false decides over "work_in_progress" true in a list
    EXPECT_EQ(items[0]["number"], 5);
    EXPECT_EQ(items[0]["author"], "dana");
    EXPECT_EQ(items[0]["isDraft"], false);
    EXPECT_EQ(items[1]["isDraft"], true);
    // GitLab differs from GitHub in the state word, "opened", and in the header for the token.
    // Authorization has to be absent, so that the token travels in one place.
    auto glreq = gl.server.requests().at(0);
    EXPECT_EQ(glreq.target, "/api/v4/projects/group%2Fsub%2Fapp/merge_requests?state=opened&page=1&per_page=30");
    EXPECT_EQ(glreq.private_token, kFakeHostingToken);
    EXPECT_EQ(glreq.accept, std::nullopt);
    EXPECT_EQ(glreq.authorization, std::nullopt);
}

// A public repository can be listed without a token, so its absence is no error by itself. It
// changes the wording once the service answers 404, since a private repository looks the same as a
// missing one from outside.
TEST(PullRequestList, WithoutATokenNothingAuthenticatesAndAPrivateProjectSaysSo) {
    Fixture gh(false, /*token=*/false);
    EXPECT_TRUE(gh.call("fetch_pull_requests").ok);
    EXPECT_EQ(gh.server.requests().at(0).authorization, std::nullopt);

    gh.server.script("GET", "/api/v3/repos/octo/app/pulls*", {404, "Not Found", {}, R"({"message":"Not Found"})"});
    EXPECT_EQ(error_text(gh.call("fetch_pull_requests")),
              "Repository not found or private (authentication required). Configure an account in Settings > "
              "Accounts or git credentials.");
}

// The same status and body are sent to a list and to a create. A list turns 401, 403 and 404 into
// advice about the token, while a create passes on the status and the body.
TEST(PullRequestList, ErrorTablesOfListingAndCreating) {
    struct Case {
        bool gitlab;
        bool token;
        int status;
        std::string reason;
        std::string list_error;
        std::string create_error;
    };
    const std::string body = R"({"message":"nope"})";
    // The 599 row sends the reason "Whatever" and expects "<unknown status code>": the words after
    // the number come from the code, not from the server's status line. In the row without a token
    // the two errors differ in origin, as the list reaches the server and the create is stopped
    // before it.
    const std::vector<Case> cases = {
        {false, true, 401, "Unauthorized",
         "GitHub authentication error (401 Unauthorized). Check your personal access token in Settings > Accounts.",
         "GitHub API error (401 Unauthorized): " + body},
        {false, true, 403, "Forbidden",
         "GitHub authentication error (403 Forbidden). Check your personal access token in Settings > Accounts.",
         "GitHub API error (403 Forbidden): " + body},
        {false, true, 404, "Not Found",
         "Repository not found, or access token lacks 'repo' scope permissions for this private repository.",
         "GitHub API error (404 Not Found): " + body},
        {false, true, 599, "Whatever", "GitHub API error (599 <unknown status code>): " + body,
         "GitHub API error (599 <unknown status code>): " + body},
        {true, true, 403, "Forbidden",
         "GitLab authentication error (403 Forbidden). Check your personal access token in Settings > Accounts.",
         "GitLab API error (403 Forbidden): " + body},
        {true, true, 404, "Not Found",
         "Project not found, or personal access token lacks 'read_api' scope for this private project.",
         "GitLab API error (404 Not Found): " + body},
        {true, false, 404, "Not Found",
         "Project not found or private (authentication required). Configure an account in Settings > Accounts or "
         "git credentials.",
         "Authentication token required to create pull requests. Configure an account in Settings > Accounts or "
         "git credentials."},
        {true, true, 500, "Internal Server Error", "GitLab API error (500 Internal Server Error): " + body,
         "GitLab API error (500 Internal Server Error): " + body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.gitlab ? " gitlab" : " github"));
        // Built anew per row because the provider and the token are fixed at construction. It also
        // starts with no scripted answers left over from the row before.
        Fixture f(c.gitlab, c.token);
        const std::string prefix = c.gitlab ? "/api/v4/projects/group%2Fsub%2Fapp/merge_requests*"
                                            : "/api/v3/repos/octo/app/pulls*";
        // The star lets the prefix match whatever query follows. The last argument keeps the
        // answer in place for repeated requests instead of using it up on the first.
        f.server.script("GET", prefix, {c.status, c.reason, {}, body}, true);
        f.server.script("POST", prefix, {c.status, c.reason, {}, body}, true);
        EXPECT_EQ(error_text(f.call("fetch_pull_requests")), c.list_error);
        EXPECT_EQ(error_text(f.call("create_pull_request",
                                    R"("args":{"title":"T","body":"","sourceBranch":"a","targetBranch":"main","draft":false})")),
                  c.create_error);
    }
}

TEST(PullRequestList, AnUnsupportedHostListsNothingAndTheOthersSayWhy) {
    Fixture f;
    // The host is in neither custom host entry, so no provider can be chosen. The list answers
    // with an empty array, which a page can show as it is; the commands that act on one pull
    // request fail, with differing texts.
    f.repo.git({"remote", "set-url", "origin", "https://unknown.example/octo/app.git"});
    EXPECT_EQ(f.call("fetch_pull_requests").text, "[]");
    // The arguments can also come as an array, by position: title, body, source branch, target
    // branch, draft. Other tests send the same command an object with named fields.
    EXPECT_EQ(error_text(f.call("create_pull_request",
                                R"("args":["T","","a","main",false])")),
              "No supported remote (GitHub/GitLab) found for this repository.");
    EXPECT_EQ(error_text(f.call("merge_pull_request", R"("prNumber":42,"mergeMethod":"merge","commitTitle":null,"commitMessage":null)")),
              "No remote configured for merge action");
    EXPECT_EQ(error_text(f.call("close_pull_request", R"("prNumber":42)")), "No remote configured");
    EXPECT_EQ(error_text(f.call("approve_pull_request", R"("prNumber":42)")), "No remote configured");
    EXPECT_EQ(error_text(f.call("get_pull_request_details", R"("prNumber":42)")),
              "No supported remote host found for pull requests");
    // The refusals are made locally, so the server has not seen a single request.
    EXPECT_TRUE(f.server.requests().empty());
    // nothing was fetched either
    EXPECT_NE(f.repo.git_status({"rev-parse", "--verify", "-q", "refs/pr/42"}), 0);
}

// Three sources make up one answer: git fetches the head into refs/pr/42, the pull request itself
// comes over REST, and reviews and checks are extras whose failure is reported beside the rest.
TEST(PullRequestDetails, GithubWithReviewsChecksAndTheHeadFetched) {
    Fixture f;
    auto a = f.call("get_pull_request_details", R"("prNumber":42)");
    ASSERT_TRUE(a.ok) << a.text;
    auto d = Json::parse(a.text);
    EXPECT_EQ(d["title"], "<b>Fix</b> the <img src=x onerror=alert(1)> parser");
    EXPECT_EQ(d["body"], "Body of #42\n\n<script>alert(1)</script>");
    EXPECT_EQ(d["authorAvatar"], "https://avatars.example/alice");
    EXPECT_EQ(d["state"], "open");
    // The id the service reports and the one git fetched are both compared with the pushed commit,
    // so the page's details and the local reference speak of the same head.
    EXPECT_EQ(d["headSha"], f.hosting.pr_head);
    EXPECT_EQ(d["baseSha"], f.hosting.main_id);
    EXPECT_EQ(d["mergeable"], true);
    EXPECT_EQ(d["mergeableState"], "clean");
    EXPECT_EQ(d["additions"], 12);
    EXPECT_EQ(d["changedFiles"], 2);
    // one review per login, the latest state winning; a review without a user is skipped
    EXPECT_EQ(d["reviews"].dump(), R"([{"user":"alice","state":"APPROVED"},{"user":"bob","state":"CHANGES_REQUESTED"}])");
    // A check that is still running has no result yet, and its conclusion is null, not an empty
    // string or a missing field.
    EXPECT_EQ(d["checks"].dump(),
              R"([{"name":"build","status":"completed","conclusion":"success"},)"
              R"({"name":"lint","status":"in_progress","conclusion":null},)"
              R"({"name":"<i>e2e</i>","status":"completed","conclusion":"failure"}])");
    EXPECT_TRUE(d["reviewsError"].is_null());
    EXPECT_TRUE(d["checksError"].is_null());
    // the head was fetched through git before the REST calls
    EXPECT_EQ(f.repo.git({"rev-parse", "refs/pr/42"}), f.hosting.pr_head);
    auto reqs = f.server.requests();
    // The pull request, its reviews and its checks, one request for each. Check runs are asked for
    // by the id of the head commit, not by the pull request's number.
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[2].target, "/api/v3/repos/octo/app/commits/" + f.hosting.pr_head + "/check-runs");

    // a failing reviews request fills its error field and the rest
    f.server.script("GET", "/api/v3/repos/octo/app/pulls/42/reviews", {403, "Forbidden", {}, "{}"});
    // The star stands in for the commit id. Both extras now fail in the same call, and one failure
    // must not hide the other.
    f.server.script("GET", "/api/v3/repos/octo/app/commits/*", {500, "Internal Server Error", {}, "{}"});
    auto partial = Json::parse(f.call("get_pull_request_details", R"("prNumber":42)").text);
    EXPECT_EQ(partial["reviewsError"], "Failed to fetch reviews (403 Forbidden)");
    EXPECT_EQ(partial["reviews"].size(), 0u);
    EXPECT_EQ(partial["checksError"], "Failed to fetch checks (500 Internal Server Error)");
    // What the first request brought is unaffected by the failures after it.
    EXPECT_EQ(partial["title"], d["title"]);

    // a pull request that does not exist is the first request's failure
    EXPECT_EQ(error_text(f.call("get_pull_request_details", R"("prNumber":99)")),
              R"(GitHub API error (404 Not Found): {"message":"Not Found"})");
}

// The GitLab answer is brought into the same shape as the GitHub one: approvals become reviews and
// pipelines become checks, so the page needs no second layout.
TEST(PullRequestDetails, GitlabMergeRequestWithApprovalsAndPipelines) {
    Fixture f(/*gitlab=*/true);
    auto a = f.call("get_pull_request_details", R"("prNumber":5)");
    ASSERT_TRUE(a.ok) << a.text;
    auto d = Json::parse(a.text);
    // GitLab's own word for this state is "opened"; it is translated to the one GitHub uses.
    EXPECT_EQ(d["state"], "open");
    EXPECT_EQ(d["isDraft"], false);
    EXPECT_EQ(d["body"], "Description of !5");
    EXPECT_EQ(d["headSha"], f.hosting.mr_head);
    EXPECT_EQ(d["baseSha"], f.hosting.main_id);
    EXPECT_EQ(d["mergeable"], true);
    EXPECT_EQ(d["mergeableState"], "clean");
    // A count that is not a plain number is given as 0 and does not fail the call.
    EXPECT_EQ(d["changedFiles"], 0);  // "1000+"
    EXPECT_EQ(d["reviews"].dump(), R"([{"user":"carol","state":"APPROVED"}])");
    // A pipeline has no name of its own here, so one is built from its number. Its status is split
    // in two: a finished one is "completed" with the outcome as conclusion, an unfinished one has
    // a null conclusion.
    EXPECT_EQ(d["checks"].dump(),
              R"([{"name":"Pipeline #77","status":"completed","conclusion":"success"},)"
              R"({"name":"Pipeline #78","status":"completed","conclusion":"skipped"},)"
              R"({"name":"Pipeline #0","status":"in_progress","conclusion":null}])");
    // a self-hosted GitLab publishes merge-request references: that is what was fetched
    EXPECT_EQ(f.repo.git({"rev-parse", "refs/pr/5"}), f.hosting.mr_head);
    auto reqs = f.server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[2].target,
              "/api/v4/projects/group%2Fsub%2Fapp/pipelines?sha=" + f.hosting.mr_head + "&per_page=5");

    f.server.script("GET", "/api/v4/projects/group%2Fsub%2Fapp/merge_requests/5/approvals",
                    {401, "Unauthorized", {}, "{}"});
    // The approvals fail alone: their error field is filled and the three pipelines still arrive.
    auto partial = Json::parse(f.call("get_pull_request_details", R"("prNumber":5)").text);
    EXPECT_EQ(partial["reviewsError"], "Failed to fetch approvals (401 Unauthorized)");
    EXPECT_EQ(partial["checks"].size(), 3u);
}

// The request bodies are compared as whole texts, since a field that is misnamed or left out could
// be ignored by a service without any error.
TEST(PullRequestCreate, DraftOnBothProvidersWithTheBodiesTheySend) {
    Fixture gh;
    auto created = gh.call("create_pull_request",
                           R"("args":{"title":"New <thing>","body":"Why","sourceBranch":"feat","targetBranch":"main","draft":true})");
    ASSERT_TRUE(created.ok) << created.text;
    auto pr = Json::parse(created.text);
    EXPECT_EQ(pr["number"], 45);
    EXPECT_EQ(pr["title"], "New <thing>");
    EXPECT_EQ(pr["isDraft"], true);
    auto sent = gh.server.requests_to("POST", "/api/v3/repos/octo/app/pulls");
    ASSERT_EQ(sent.size(), 1u);
    // The JSON object writes its keys in alphabetical order, so the expected text lists them that
    // way, whatever order the arguments had.
    EXPECT_EQ(sent[0].body, R"({"base":"main","body":"Why","draft":true,"head":"feat","title":"New <thing>"})");
    EXPECT_EQ(sent[0].content_type, "application/json");

    // the same branch on both sides: the service refuses, and its words reach the page
    auto same = gh.call("create_pull_request", R"("args":["T","","main","main",false])");
    EXPECT_EQ(error_text(same),
              R"(GitHub API error (422 Unprocessable Entity): {"errors":[{"message":"head and base are the same"}],"message":"Validation Failed"})");

    Fixture gl(/*gitlab=*/true);
    auto mr = gl.call("create_pull_request",
                      R"("args":{"title":"Faster","body":"","sourceBranch":"topic","targetBranch":"main","draft":true})");
    ASSERT_TRUE(mr.ok) << mr.text;
    auto made = Json::parse(mr.text);
    // GitLab marks a draft by its title, so "Faster" is sent and comes back as "Draft: Faster". On
    // GitHub the draft field does this and the title stays as typed.
    EXPECT_EQ(made["title"], "Draft: Faster");
    EXPECT_EQ(made["isDraft"], true);  // from the title's prefix
    auto glsent = gl.server.requests_to("POST", "/api/v4/projects/group%2Fsub%2Fapp/merge_requests");
    ASSERT_EQ(glsent.size(), 1u);
    EXPECT_EQ(glsent[0].body,
              R"({"description":"","draft":true,"source_branch":"topic","target_branch":"main","title":"Draft: Faster","wip":"yes"})");

    // without a token nothing is sent
    Fixture none(false, /*token=*/false);
    EXPECT_EQ(error_text(none.call("create_pull_request", R"("args":["T","","a","main",false])")),
              "Authentication token required to create pull requests. Configure an account in Settings > Accounts "
              "or git credentials.");
    // A create cannot succeed without a token, so it is refused before the network is used. A list
    // in the same situation does go out.
    EXPECT_TRUE(none.server.requests().empty());
}

// Each action is checked twice: by the sentence returned to the page and by the method, target and
// body the server received.
TEST(PullRequestActions, ApproveMergeCloseOnBothProviders) {
    Fixture gh;
    EXPECT_EQ(gh.call("approve_pull_request", R"("prNumber":42)").text, R"("Pull request approved")");
    // A title of blanks counts as none and is left out, so the service picks its own. A message
    // with text in it is sent as typed, outer spaces included, as the recorded body below shows.
    EXPECT_EQ(gh.call("merge_pull_request",
                      R"("prNumber":42,"mergeMethod":"squash","commitTitle":"  ","commitMessage":" all ")")
                  .text,
              R"("Pull request merged successfully")");
    EXPECT_EQ(gh.call("close_pull_request", R"("prNumber":43)").text, R"("Pull request closed")");
    auto reqs = gh.server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].method + " " + reqs[0].target + " " + reqs[0].body,
              R"(POST /api/v3/repos/octo/app/pulls/42/reviews {"event":"APPROVE"})");
    EXPECT_EQ(reqs[1].method + " " + reqs[1].target + " " + reqs[1].body,
              R"(PUT /api/v3/repos/octo/app/pulls/42/merge {"commit_message":" all ","merge_method":"squash"})");
    EXPECT_EQ(reqs[2].method + " " + reqs[2].target + " " + reqs[2].body,
              R"(PATCH /api/v3/repos/octo/app/pulls/43 {"state":"closed"})");
    // merged and closed requests are gone from the list
    EXPECT_EQ(Json::parse(gh.call("fetch_pull_requests").text).size(), 1u);
    // a refusal of the service, in its own words
    gh.server.script("PUT", "/api/v3/repos/octo/app/pulls/44/merge",
                     {405, "Method Not Allowed", {}, R"({"message":"Pull Request is not mergeable"})"});
    // This text has the form "Failed to merge PR (status): body". The service's explanation is
    // kept whole, because the status alone does not tell why a merge was refused.
    EXPECT_EQ(error_text(gh.call("merge_pull_request",
                                 R"("prNumber":44,"mergeMethod":"merge","commitTitle":null,"commitMessage":null)")),
              R"(Failed to merge PR (405 Method Not Allowed): {"message":"Pull Request is not mergeable"})");
    // With an empty body the text simply ends after the colon and the space, which the expected
    // string keeps.
    gh.server.script("POST", "/api/v3/repos/octo/app/pulls/44/reviews", {422, "Unprocessable Entity", {}, ""});
    EXPECT_EQ(error_text(gh.call("approve_pull_request", R"("prNumber":44)")),
              "Failed to approve PR (422 Unprocessable Entity): ");

    Fixture gl(/*gitlab=*/true);
    // GitLab refuses the rebase method before anything is sent
    EXPECT_EQ(error_text(gl.call("merge_pull_request",
                                 R"("prNumber":5,"mergeMethod":"rebase","commitTitle":"t","commitMessage":null)")),
              "GitLab does not support rebase-and-merge via API; rebase is controlled by GitLab project merge "
              "methods or must be rebased prior to merging.");
    // Shows that the rebase refusal is made before the request, not taken from an answer.
    EXPECT_TRUE(gl.server.requests().empty());
    EXPECT_EQ(gl.call("approve_pull_request", R"("prNumber":5)").text, R"("Merge request approved")");
    // The method becomes the flag "squash":true, and the commit title is dropped: the recorded
    // body holds nothing but the flag.
    EXPECT_EQ(gl.call("merge_pull_request",
                      R"("prNumber":5,"mergeMethod":"squash","commitTitle":"ignored","commitMessage":null)")
                  .text,
              R"("Merge request merged successfully")");
    EXPECT_EQ(gl.call("close_pull_request", R"("prNumber":6)").text, R"("Merge request closed")");
    auto glreqs = gl.server.requests();
    ASSERT_EQ(glreqs.size(), 3u);
    EXPECT_EQ(glreqs[0].method + " " + glreqs[0].target, "POST /api/v4/projects/group%2Fsub%2Fapp/merge_requests/5/approve");
    // An approval on GitLab needs no content, so the request has an empty body and, with it, no
    // content type.
    EXPECT_EQ(glreqs[0].body, "");
    EXPECT_EQ(glreqs[0].content_type, std::nullopt);
    EXPECT_EQ(glreqs[1].method + " " + glreqs[1].target + " " + glreqs[1].body,
              R"(PUT /api/v4/projects/group%2Fsub%2Fapp/merge_requests/5/merge {"squash":true})");
    // A merge request is closed by sending an event, where GitHub is sent the new state itself.
    EXPECT_EQ(glreqs[2].method + " " + glreqs[2].target + " " + glreqs[2].body,
              R"(PUT /api/v4/projects/group%2Fsub%2Fapp/merge_requests/6 {"state_event":"close"})");
    gl.server.script("PUT", "/api/v4/projects/group%2Fsub%2Fapp/merge_requests/99", {404, "Not Found", {}, "{}"});
    EXPECT_EQ(error_text(gl.call("close_pull_request", R"("prNumber":99)")), "Failed to close MR (404 Not Found): {}");

    // without a token: the authentication texts, before the rebase refusal, nothing sent
    Fixture none(/*gitlab=*/true, /*token=*/false);
    EXPECT_EQ(error_text(none.call("merge_pull_request",
                                   R"("prNumber":5,"mergeMethod":"rebase","commitTitle":null,"commitMessage":null)")),
              "Authentication required to merge pull request. Please configure an account in Settings > Accounts "
              "or git credentials.");
    EXPECT_EQ(error_text(none.call("close_pull_request", R"("prNumber":5)")),
              "Authentication required to close pull request.");
    EXPECT_EQ(error_text(none.call("approve_pull_request", R"("prNumber":5)")),
              "Authentication required to approve pull request.");
    // The three refusals above were made without a request. The merge also asks for the rebase
    // method, so it shows that the missing token is looked at first.
    EXPECT_TRUE(none.server.requests().empty());
}

// A redirect is followed when it stays on the same scheme, host and port, and when following it
// does not change what was asked. Otherwise the 3xx answer becomes the error, and the token is not
// sent to the new address.
TEST(HostingRequests, RedirectsStayWithinTheOriginAndNeverTurnAWriteIntoARead) {
    Fixture f;
    // A second server on a port of its own. It should receive nothing, so its request log shows
    // whether a redirect, or the token, got out.
    FakeHosting other(make_temp_dir("other-certs"));
    const std::string list = "/api/v3/repos/octo/app/pulls*";
    // another port, and another host on the same port: the answer is the 3xx itself
    for (const std::string& to :
         {"https://localhost:" + std::to_string(other.port()) + "/api/v3/repos/octo/app/pulls",
          "https://127.0.0.1:" + std::to_string(f.server.port()) + "/api/v3/repos/octo/app/pulls"}) {
        SCOPED_TRACE(to);
        // Emptied per round, so that the count below belongs to this redirect alone.
        f.server.clear_requests();
        f.server.script("GET", list, {302, "Found", {"Location: " + to}, ""});
        EXPECT_EQ(error_text(f.call("fetch_pull_requests")), "GitHub API error (302 Found): ");
        EXPECT_EQ(f.server.requests().size(), 1u);
    }
    EXPECT_TRUE(other.requests().empty());

    // within the origin a redirect of a read is followed, with the token
    f.server.clear_requests();
    f.server.script("GET", list, {301, "Moved Permanently", {"Location: /api/v3/repos/octo/app/pulls?state=open"}, ""});
    auto moved = f.call("fetch_pull_requests");
    ASSERT_TRUE(moved.ok) << moved.text;
    EXPECT_EQ(Json::parse(moved.text).size(), 3u);
    auto followed = f.server.requests();
    // The redirected request and the one that followed it. The scripted answer was used up by the
    // first, so the second got the server's normal list.
    ASSERT_EQ(followed.size(), 2u);
    EXPECT_EQ(followed[1].authorization, std::string("Bearer ") + kFakeHostingToken);

    // five in a row: the fifth is not followed
    f.server.clear_requests();
    // The last argument makes the redirect permanent; used once, it would let the second request
    // succeed and the limit would not be reached.
    f.server.script("GET", list, {302, "Found", {"Location: /api/v3/repos/octo/app/pulls?x=1"}, ""}, true);
    EXPECT_EQ(error_text(f.call("fetch_pull_requests")), "GitHub API error (302 Found): ");
    // The first request and four followed redirects make five. The fifth 302 is then returned as
    // the answer, which ends a loop that would otherwise not stop.
    EXPECT_EQ(f.server.requests().size(), 5u);

    // a 302 to a create is a failure, never a GET that "succeeds"
    f.server.clear_requests();
    f.server.script("POST", "/api/v3/repos/octo/app/pulls", {302, "Found", {"Location: /api/v3/repos/octo/app/pulls"}, ""});
    EXPECT_EQ(error_text(f.call("create_pull_request", R"("args":["T","","a","main",false])")),
              "GitHub API error (302 Found): ");
    // A client that turns a redirected POST into a GET would have sent a second request and
    // received the list with a 200. The single request shows that this did not happen.
    EXPECT_EQ(f.server.requests().size(), 1u);
    // a 307 keeps the method and the body, within the origin
    f.server.clear_requests();
    f.server.script("PUT", "/api/v3/repos/octo/app/pulls/7/merge",
                    {307, "Temporary Redirect", {"Location: /api/v3/repos/octo/app/pulls/42/merge"}, ""});
    EXPECT_EQ(f.call("merge_pull_request", R"("prNumber":7,"mergeMethod":"merge","commitTitle":null,"commitMessage":null)")
                  .text,
              R"("Pull request merged successfully")");
    auto kept = f.server.requests();
    ASSERT_EQ(kept.size(), 2u);
    // Method and body both arrive at the new target, so the pull request merged is the one the
    // service pointed to, with the method first chosen.
    EXPECT_EQ(kept[1].method + " " + kept[1].target + " " + kept[1].body,
              R"(PUT /api/v3/repos/octo/app/pulls/42/merge {"merge_method":"merge"})");
    EXPECT_FALSE(mentions_token(other.requests()));
}

TEST(HostingRequests, StalledServerEndsInTheTimeOutText) {
    Fixture f;
    // The limits apply to the whole process, so the current ones are kept and put back straight
    // after the call.
    const HttpLimits before = http_limits();
    // Five seconds to connect and one without progress. The call should therefore end after about
    // a second and not hold up the test run.
    set_http_limits({5, 1});
    // The last field makes the server stall instead of finishing its answer. The connection itself
    // works, so it is not the connect limit that ends the call.
    f.server.script("GET", "/api/v3/repos/octo/app/pulls*", CannedReply{200, "OK", {}, "", true});
    auto stalled = f.call("fetch_pull_requests");
    set_http_limits(before);
    EXPECT_FALSE(stalled.ok);
    EXPECT_TRUE(contains(stalled.text, "the server did not answer in time")) << stalled.text;
}

TEST(HostingRequests, ATricklingServerEndsAtTheTotalLimit) {
    Fixture f;
    // A byte every 50 ms never counts as a stall; the total limit, fitted to
    // the answer's size cap, is shortened to a second here.
    const HttpLimits before = http_limits();
    // The stall limit of 60 seconds is out of reach here. With the minimum rate at its highest
    // value, the time allowed for the answer's size shrinks to nothing and the base of one second
    // remains.
    set_http_limits({/*connect_seconds=*/5, /*stall_seconds=*/60, /*total_base_seconds=*/1,
                     /*min_bytes_per_second=*/UINT64_MAX});
    // These are 4002 bytes, which at 50 ms a byte take about 200 seconds. The text is a valid
    // empty list, so nothing but the time can make the call fail.
    CannedReply trickle{200, "OK", {}, "[" + std::string(4000, ' ') + "]"};
    trickle.drip_ms = 50;
    f.server.script("GET", "/api/v3/repos/octo/app/pulls*", trickle);
    const std::string error = error_text(f.call("fetch_pull_requests"));
    set_http_limits(before);
    EXPECT_TRUE(contains(error, "the server did not answer in time")) << error;
}

// An answer's size is chosen by the service, so what reaches the page is limited by count for
// lists and by length for error texts.
TEST(HostingRequests, ListsAndErrorBodiesAreBounded) {
    Fixture f;
    // a page of two asked for: objects only, numbered, each number once,
    // however much else the answer holds
    std::string list = "[0,\"x\",[{\"number\":9}],{\"number\":0,\"title\":\"none\"},";
    // Some 400 kilobytes of entries that are not objects. They have to be passed over without
    // failing the list and without taking up places on the page.
    for (int i = 0; i < 200000; ++i) list += "0,";
    // The number 3 comes twice, with different titles, to show which one is kept; then follow an
    // object without a number and two more that would be valid on a longer page.
    list += R"({"number":3,"title":"a"},{"number":3,"title":"again"},{"title":"no number"},{"number":4,"title":"b"},)"
            R"({"number":5,"title":"past the page"}])";
    f.server.script("GET", "/api/v3/repos/octo/app/pulls*", {200, "OK", {}, list});
    auto page = f.call("fetch_pull_requests", R"("perPage":2)");
    ASSERT_TRUE(page.ok) << page.text.substr(0, 300);
    std::vector<std::pair<uint64_t, std::string>> got;
    for (const Json& pr : Json::parse(page.text)) got.emplace_back(pr["number"], pr["title"]);
    // The first 3 is kept and its repeat dropped. The page of two is used up before number 4, so a
    // page can come out shorter than what was asked for.
    EXPECT_EQ(got, (std::vector<std::pair<uint64_t, std::string>>{{3, "a"}}));

    // a failed call's body reaches the text cut to a few kilobytes
    f.server.script("GET", "/api/v3/repos/octo/app/pulls*",
                    {500, "Internal Server Error", {}, std::string(1 << 20, 'e')});
    const std::string error = error_text(f.call("fetch_pull_requests"));
    // The body is 1 << 20 = 1048576 bytes. The first 4096 are shown, and the remaining 1044480 are
    // given as a number so that the reader knows the text was cut.
    EXPECT_EQ(error, "GitHub API error (500 Internal Server Error): " + std::string(4096, 'e') +
                         " \u2026 [answer cut: 1044480 more bytes not shown]");

    // the reviews and checks of the details: at most a hundred each
    std::string reviews = "[";
    std::string runs = R"({"check_runs":[)";
    // Logins and names are numbered so that they differ. Reviews are merged by login, and 150 from
    // one user would come out as a single entry without touching the limit.
    for (int i = 0; i < 150; ++i) {
        reviews += R"({"user":{"login":"u)" + std::to_string(i) + R"("},"state":"APPROVED"},)";
        runs += R"({"name":"c)" + std::to_string(i) + R"("},)";
    }
    // Each entry was written with a comma behind it. Overwriting the last comma with the bracket
    // closes the array and leaves valid JSON.
    reviews.back() = ']';
    runs.back() = ']';
    runs += "}";
    f.server.script("GET", "/api/v3/repos/octo/app/pulls/42/reviews", {200, "OK", {}, reviews});
    f.server.script("GET", "/api/v3/repos/octo/app/commits/*", {200, "OK", {}, runs});
    auto details = Json::parse(f.call("get_pull_request_details", R"("prNumber":42)").text);
    EXPECT_EQ(details["reviews"].size(), 100u);
    EXPECT_EQ(details["checks"].size(), 100u);
}

TEST(HostingRequests, BodiesThatAreNotJsonAndTokensEchoedBack) {
    Fixture f;
    f.server.script("GET", "/api/v3/repos/octo/app/pulls*", {200, "OK", {}, "<html>maintenance</html>"});
    auto html = error_text(f.call("fetch_pull_requests"));
    // rfind with position 0 tests for a prefix. The part after the colon is left open, as this
    // test is about the sentence in front of it.
    EXPECT_EQ(html.rfind("The GitHub API answered 200 OK with a body that is not JSON: ", 0), 0u) << html;
    // a create the service accepted is made, whatever its answer: asking
    // again would make a second one
    f.server.script("POST", "/api/v3/repos/octo/app/pulls", {201, "Created", {}, "not json"});
    auto created = f.call("create_pull_request", R"("args":["T","","a","main",false])");
    // The call succeeds although the answer is unreadable, since an error would invite the user to
    // try again.
    ASSERT_TRUE(created.ok) << created.text;
    auto unread = Json::parse(created.text);
    // Number 0 stands for "not known", as the number was in the answer that could not be read. The
    // reason is in answerError, next to it.
    EXPECT_EQ(unread["number"], 0);
    EXPECT_EQ(unread["answerError"].get<std::string>().rfind(
                  "The pull request was created, but the answer could not be read: The GitHub API answered 201 "
                  "Created with a body that is not JSON: ",
                  0),
              0u)
        << unread.dump();
    // The scripted answer is used up, so this create gets a normal one. answerError is then
    // present and null, which lets the page test one field in both cases.
    EXPECT_TRUE(Json::parse(f.call("create_pull_request", R"("args":["T","","a","main",false])").text)["answerError"]
                    .is_null());
    // a service that echoes the token: the text keeps its place, not the token
    f.server.script("GET", "/api/v3/repos/octo/app/pulls*",
                    {500, "Internal Server Error", {}, std::string("bad header Bearer ") + kFakeHostingToken});
    // The token is cut out of the error text before it reaches the page, where it could be shown
    // or copied. The words around it stay readable.
    EXPECT_EQ(error_text(f.call("fetch_pull_requests")),
              "GitHub API error (500 Internal Server Error): bad header Bearer [token]");
}

// Two encodings for two uses. A GitLab project id is one path segment, so its slashes become %2F;
// a GitHub path keeps its slashes and has each segment encoded by itself.
TEST(HostingRequests, ProjectPathsAreEncodedWhereTheyEnterAUrl) {
    struct Case {
        std::string path, project, repo;
    } cases[] = {
        {"group/sub/app", "group%2Fsub%2Fapp", "group/sub/app"},
        {"team/my app+x", "team%2Fmy%20app%2Bx", "team/my%20app%2Bx"},
        {"a/b?c#d", "a%2Fb%3Fc%23d", "a/b%3Fc%23d"},
        {"octo/../../user", "octo%2F..%2F..%2Fuser", "octo/%2E%2E/%2E%2E/user"},
        {"solo", "solo", "solo"},
    };
    // In "octo/../../user" the slashes survive in the repository form, so ".." is written %2E%2E
    // to keep it from being read as a step upwards. In the project form the dots can stay, because
    // without real slashes they are no segment of their own.
    for (const Case& c : cases) {
        EXPECT_EQ(encode_project_path(c.path), c.project) << c.path;
        EXPECT_EQ(encode_repo_path(c.path), c.repo) << c.path;
    }
    // through a command: the GitLab project id of a remote path that needs it
    Fixture f(/*gitlab=*/true);
    // A plus sign is legal in a path but may be read as a space elsewhere in a URL, so it has to
    // arrive as %2B. The group and the project are joined by %2F as before.
    f.repo.git({"remote", "set-url", "origin", "https://127.0.0.1/group/my+app.git"});
    f.call("fetch_pull_requests");
    EXPECT_EQ(f.server.requests().at(0).target,
              "/api/v4/projects/group%2Fmy%2Bapp/merge_requests?state=opened&page=1&per_page=30");
}

TEST(HostingContextChoice, AccountsByUrlUserOrEmail) {
    // The host is written in two letter cases and one address has spaces around it, so matching
    // has to ignore both. dave is on another host and must not turn up among the candidates.
    const std::vector<Account> accounts = {{"host", "bob", {}, std::string(" Bob@Example.com "), {}},
                                           {"HOST", "carol", {}, std::string("carol@example.com"), {}},
                                           {"other", "dave", {}, {}, {}}};
    auto name = [&](const std::optional<std::string>& user, const std::optional<std::string>& email) {
        auto r = select_account_for_host(accounts, "host", user, email);
        if (!r) return r.error().display();
        return *r ? (*r)->username : std::string("<none>");
    };
    EXPECT_EQ(name(std::string("CAROL"), std::nullopt), "carol");
    // A user named in the URL is binding: if no account has that name, none is chosen, even though
    // two accounts exist for the host.
    EXPECT_EQ(name(std::string("alice"), std::nullopt), "<none>");
    // "git" is the usual login name of SSH remotes and says nothing about the person, so the
    // choice falls to the email address.
    EXPECT_EQ(name(std::string("git"), std::string("carol@EXAMPLE.com ")), "carol");
    EXPECT_EQ(name(std::nullopt, std::string("bob@example.com")), "bob");
    const std::string ambiguous = "Ambiguous account for host 'host': multiple candidates (bob, carol) are "
                                  "configured. Please specify an account or remote username.";
    // With two accounts left and nothing to tell them apart, the result is an error that names
    // both, not a guess. An unknown address or blank values lead to the same error.
    EXPECT_EQ(name(std::nullopt, std::nullopt), ambiguous);
    EXPECT_EQ(name(std::nullopt, std::string("x@example.com")), ambiguous);
    EXPECT_EQ(name(std::string(""), std::string("  ")), ambiguous);
}

// The head is fetched into refs/pr/<number> first and the branch is made from that reference.
// Since git alone does this, no REST request is needed.
TEST(PullRequestCheckout, MakesTheBranchFromTheHeadOfEitherProvider) {
    Fixture gh;
    auto a = gh.call("checkout_pull_request", R"("prNumber":42,"branchName":"pr-42")");
    ASSERT_TRUE(a.ok) << a.text;
    const std::string out = Json::parse(a.text).get<std::string>();
    // The text opens with the application's own line on what was fetched and where to. Git's
    // output follows, which the next two checks look for.
    EXPECT_EQ(out.rfind("Fetched refs/pull/42/head from origin into refs/pr/42\n", 0), 0u) << out;
    EXPECT_TRUE(contains(out, "refs/pull/42/head -> refs/pr/42")) << out;
    EXPECT_TRUE(contains(out, "Switched to branch 'pr-42'")) << out;
    EXPECT_EQ(gh.repo.git({"symbolic-ref", "--short", "HEAD"}), "pr-42");
    // The branch name alone would not show that the right commit was taken, so HEAD and the
    // fetched reference are both compared with the pushed head.
    EXPECT_EQ(gh.repo.head(), gh.hosting.pr_head);
    EXPECT_EQ(gh.repo.git({"rev-parse", "refs/pr/42"}), gh.hosting.pr_head);
    EXPECT_TRUE(gh.server.requests().empty());  // git's transport only

    // a self-hosted GitLab (a custom host with the GitLab provider) has merge-request references
    Fixture gl(/*gitlab=*/true);
    auto m = gl.call("checkout_pull_request", R"("prNumber":5,"branchName":"mr-5")");
    ASSERT_TRUE(m.ok) << m.text;
    EXPECT_TRUE(contains(m.text, "Fetched refs/merge-requests/5/head from origin into refs/pr/5")) << m.text;
    // The merge request reference was read: the commit checked out is the head of topic, not that
    // of the pull request.
    EXPECT_EQ(gl.repo.head(), gl.hosting.mr_head);
}

TEST(PullRequestCheckout, BadNamesAndBranchesWithOwnCommitsAreRefused) {
    Fixture f;
    // Names with a leading dash get a text of their own, since git would read them as options. The
    // others break git's rules for branch names, and the empty name is reported as such.
    for (const auto& [name, error] : std::vector<std::pair<std::string, std::string>>{
             {"-x", "Branch name must not start with \"-\": -x"},
             {"--force", "Branch name must not start with \"-\": --force"},
             {"bad..name", "'bad..name' is not a valid branch name"},
             {"HEAD", "'HEAD' is not a valid branch name"},
             {"", "Branch name cannot be empty"}}) {
        EXPECT_EQ(error_text(f.call("checkout_pull_request", R"("prNumber":42,"branchName":)" + q(name))), error)
            << name;
    }
    // refused before anything was fetched
    EXPECT_NE(f.repo.git_status({"rev-parse", "--verify", "-q", "refs/pr/42"}), 0);

    // a local branch holding a commit the head lacks is left as it is
    f.repo.branch("pr-42");
    f.repo.checkout("pr-42");
    // This commit exists in the local branch alone, so moving the branch to the pull request's
    // head would leave it unreachable by name.
    const std::string own = f.repo.commit("mine", {{"mine.txt", "local work\n"}});
    // Leaving the branch matters for the next check: were it still checked out, the refusal could
    // be the one about a checked-out branch.
    f.repo.checkout("main");
    EXPECT_EQ(error_text(f.call("checkout_pull_request", R"("prNumber":42,"branchName":"pr-42")")),
              "Branch 'pr-42' has commits that the head of pull request #42 does not have; it was left as it is. "
              "Choose another branch name.");
    // Both the branch and the checked-out branch are as before, so the refusal came before any
    // change.
    EXPECT_EQ(f.repo.git({"rev-parse", "pr-42"}), own);
    EXPECT_EQ(f.repo.git({"symbolic-ref", "--short", "HEAD"}), "main");

    // a branch the head contains is moved forward and checked out
    f.repo.branch("behind", f.hosting.main_id);
    auto ff = f.call("checkout_pull_request", R"("prNumber":42,"branchName":"behind")");
    ASSERT_TRUE(ff.ok) << ff.text;
    // The base commit is an ancestor of the head, so moving "behind" forward loses nothing.
    EXPECT_EQ(f.repo.head(), f.hosting.pr_head);

    // the checked-out branch is not moved under its files
    f.repo.git({"checkout", "-q", "-b", "here", f.hosting.main_id});
    // This branch could be moved forward like the last one, as it has no commits of its own. It is
    // refused because HEAD points to it, and its files would no longer match the commit.
    EXPECT_EQ(error_text(f.call("checkout_pull_request", R"("prNumber":42,"branchName":"here")")),
              "Branch 'here' is checked out; check out another branch before moving it to the head of pull "
              "request #42.");
    EXPECT_EQ(f.repo.head(), f.hosting.main_id);
}

TEST(PullRequestCheckout, TheLocalHeadFollowsAForcedMove) {
    Fixture f;
    // Works on the core functions without the bridge, because the same prepared fetch has to be
    // run twice with a change on the remote in between.
    Session s = open_ok(f.repo.path());
    // The list names gitlab.com, which is not the host of origin, and the reference comes out in
    // the pull form.
    auto fetch = pull_request::prepare_head_fetch(s.raw(), 42, {"gitlab.com"});
    ASSERT_TRUE(fetch) << fetch.error().display();
    EXPECT_EQ(fetch->source_ref, "refs/pull/42/head");
    auto first = pull_request::fetch_head(*fetch, /*background=*/true);
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_EQ(f.repo.git({"rev-parse", "refs/pr/42"}), f.hosting.pr_head);
    // the head is force-pushed back to main
    f.hosting.bare.git({"update-ref", "refs/pull/42/head", f.hosting.main_id});
    // The base commit is an ancestor of the old head, so this update goes backwards. Without force
    // git would reject it and refs/pr/42 would go on showing commits that have left the pull
    // request.
    ASSERT_TRUE(pull_request::fetch_head(*fetch, /*background=*/true));
    EXPECT_EQ(f.repo.git({"rev-parse", "refs/pr/42"}), f.hosting.main_id);
    // no remote: said before git runs
    f.repo.git({"remote", "remove", "origin"});
    // The repository session stays open while the remote is removed, so the configuration has to
    // be read anew for this call.
    EXPECT_EQ(error_of(pull_request::prepare_head_fetch(s.raw(), 42, {})), "no remote configured in this repository");
}

TEST(PullRequestCheckout, ABareRepositoryInsideAnotherOneFetchesIntoItself) {
    Fixture f;
    // a bare clone kept in the work tree of the fixture's repository
    const std::string inner = (f.repo.path() / "inner.git").string();
    // The inner repository lies below a work tree, where a git command that searches upwards for
    // its repository could settle on the outer one.
    sh(f.repo.path(), {"git", "clone", "-q", "--bare", f.hosting.bare.str(), inner});
    // The clone's origin is the bare repository's path, so the hosting URL and its redirect have
    // to be set up here as well, in the inner repository's own configuration.
    sh(f.repo.path(), {"git", "-C", inner, "remote", "set-url", "origin", kGithubRemote});
    sh(f.repo.path(), {"git", "-C", inner, "config", "url." + f.hosting.bare.str() + ".insteadOf", kGithubRemote});
    // Built by hand because the fixture's call would put in the path of the outer repository. The
    // brace is left open for further arguments.
    const std::string args = "{\"path\":" + q(inner) + ",\"prNumber\":42";

    auto details = f.t.call("get_pull_request_details", args + "}");
    ASSERT_TRUE(details.ok) << details.text;
    // sh returns the output with its final newline, unlike the git method of TestRepo, hence the
    // "\n" in the expected text.
    EXPECT_EQ(sh(f.repo.path(), {"git", "-C", inner, "rev-parse", "refs/pr/42"}), f.hosting.pr_head + "\n");
    // the enclosing repository got nothing
    EXPECT_NE(f.repo.git_status({"rev-parse", "--verify", "-q", "refs/pr/42"}), 0);

    // the checkout makes its branch in the bare repository too; git itself
    // then refuses to check anything out without a work tree
    auto checkout = f.t.call("checkout_pull_request", args + ",\"branchName\":\"pr-42\"}");
    EXPECT_FALSE(contains(checkout.text, "not found")) << checkout.text;
    // Whatever the answer to the checkout, the branch exists in the inner repository at the
    // fetched head.
    EXPECT_EQ(sh(f.repo.path(), {"git", "-C", inner, "rev-parse", "pr-42"}), f.hosting.pr_head + "\n");
    EXPECT_NE(f.repo.git_status({"rev-parse", "--verify", "-q", "pr-42"}), 0);
}

// Each command is started without waiting, held up by a host that does not answer, and watched
// while other commands of the same repository are sent.
TEST(PullRequestHeadFetch, ASilentHostHoldsTheRepositoryBack) {
    Fixture f;
    struct Case {
        const char* command;
        std::string rest;
    } cases[] = {
        {"get_pull_request_details", R"("prNumber":42)"},
        {"checkout_pull_request", R"("prNumber":42,"branchName":"pr-42")"},
        {"test_remote_connection", R"("nameOrUrl":"origin")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // A new host per command, because closing it is what ends the wait in the round before.
        SilentHost host;
        f.reroute(host.url());
        auto waiting = f.send(c.command, c.rest);
        // Waits until git has really connected. Sent earlier, the two commands below could be
        // answered before the network run began, and would prove nothing.
        ASSERT_TRUE(host.reached());
        // git waits on the host; the repository's other commands do not
        EXPECT_TRUE(f.call("status").ok);
        EXPECT_TRUE(f.call("list_refs").ok);
        // Still unanswered after the other two have finished, so they did run during the wait and
        // not after it.
        EXPECT_FALSE(waiting->answered());
        // Resets the connection, which makes git give up at once; otherwise the round would last
        // until a time limit ended it.
        host.close();
        auto answer = waiting->wait();
        // The checkout fails, as it needs the fetched head. The details fall back on REST, and the
        // connection test reports the failure inside a successful answer.
        EXPECT_EQ(answer.ok, c.command != std::string("checkout_pull_request")) << answer.text;
    }
}

TEST(PullRequestHeadFetch, StalledAndEndlessRunsEndByThemselves) {
    Fixture f;
    // an HTTPS host that accepts the request and stalls: the stall limit
    NetworkLimits limits({/*stall_seconds=*/1, /*deadline_seconds=*/600});
    TlsServer stalled;
    // The connection and the TLS handshake succeed and then nothing more comes, a state that a
    // connect limit would not catch.
    stalled.answer(CannedReply{200, "OK", {}, "", true});
    f.reroute("https://" + stalled.authority() + "/octo/app.git");
    const std::string checkout = error_text(f.call("checkout_pull_request", R"("prNumber":42,"branchName":"pr-42")"));
    // These are the words of the HTTP library git uses when a transfer stays too slow, so the run
    // was ended by the stall limit and not by the deadline of 600 seconds.
    EXPECT_TRUE(contains(checkout, "Operation too slow")) << checkout;

    // a git:// host that never answers: the deadline
    set_git_network_limits({/*stall_seconds=*/60, /*deadline_seconds=*/1});
    SilentHost silent;
    f.reroute(silent.url());
    EXPECT_EQ(error_text(f.call("checkout_pull_request", R"("prNumber":42,"branchName":"pr-42")")),
              "git did not finish within 1 seconds and was stopped");
    // A host that cannot be reached is a result of this command, not a failure of it, so the same
    // sentence comes back in a message field with zero heads and no default branch.
    EXPECT_EQ(f.call("test_remote_connection", R"("nameOrUrl":"origin")").text,
              R"({"ok":false,"message":"git did not finish within 1 seconds and was stopped","headCount":0,)"
              R"("defaultBranch":null})");
    // the details come all the same
    EXPECT_TRUE(f.call("get_pull_request_details", R"("prNumber":42)").ok);
}

// A prompt is acceptable when the user has started the action. Lists and details may be loaded by
// the page itself, so there a missing login has to end quietly.
TEST(PullRequestHeadFetch, ReadsTheUserDidNotStartNeverPrompt) {
    // no token anywhere: the list's credential fill finds none, and asks nobody
    Fixture f(/*gitlab=*/false, /*token=*/false);
    // Stands in for the program git calls to ask for a user name or password, and records each
    // call, so an empty record means that nobody was asked.
    RecordingAskpass askpass;
    f.repo.git({"config", "core.askPass", askpass.program()});
    EXPECT_TRUE(f.call("fetch_pull_requests").ok);
    EXPECT_EQ(askpass.calls(), std::vector<std::string>{});

    // a git host behind a login: the details' head fetch asks nobody either
    TlsServer login;
    // The challenge header tells git that a login is required. With no token in the fixture and no
    // helper set by it, git's next step would be to ask.
    login.answer({401, "Unauthorized", {"WWW-Authenticate: Basic realm=\"git\""}, ""});
    f.reroute("https://" + login.authority() + "/octo/app.git");
    EXPECT_TRUE(f.call("get_pull_request_details", R"("prNumber":42)").ok);
    // The request did reach the host, so the empty record below means that git kept silent, not
    // that it made no attempt.
    EXPECT_FALSE(login.requests().empty());
    EXPECT_EQ(askpass.calls(), std::vector<std::string>{});

    // a checkout is the user's own: git asks as it is configured to
    EXPECT_FALSE(f.call("checkout_pull_request", R"("prNumber":42,"branchName":"pr-42")").ok);
    // The same host and settings now do lead to a prompt, which also shows that the recorder works
    // and that the empty records above mean something.
    EXPECT_FALSE(askpass.calls().empty());
}
