// Hosting account checks against a small HTTPS server on 127.0.0.1 that this
// test starts (a self-signed certificate made for localhost), and the saved-
// account check against the private keyring of the test run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/account_check.hpp"
#include "app/persist.hpp"
#include "app/settings.hpp"
#include "core/base/json.hpp"
#include "core/remotes/vault.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"
#include "tests/support/tls_server.hpp"

using namespace tw;
using namespace tw::test;

namespace {

// Distinctive enough that finding it in a result can only mean the token leaked into that text.
// The tables below search for it in successes and errors alike.
constexpr const char* kToken = "tok-SECRET-4711";

// The value of a header in a request head, or "<none>".
std::string header_of(const std::string& head, const std::string& name) {
    // The leading line break ties the match to the start of a header line, so "Host" cannot match
    // inside "X-Host: " or inside a value. The search is case-sensitive: the name must be spelled
    // as the client sends it.
    const std::string key = "\r\n" + name + ": ";
    const size_t at = head.find(key);
    if (at == std::string::npos) return "<none>";
    const size_t start = at + key.size();
    // When no line break follows the value, find gives npos, and npos minus start is still larger
    // than what is left, so substr takes the rest of the head.
    return head.substr(start, head.find("\r\n", start) - start);
}

std::string request_line(const std::string& head) { return head.substr(0, head.find("\r\n")); }

// A check trusting the server's certificate as an extra root.
AccountCheckParams params_for(const std::string& host) {
    AccountCheckParams p;
    p.host = host;
    p.token = kToken;
    // This path is what makes the connection succeed: accept_invalid_certs keeps its default, and
    // the certificate test below shows the failure once the path is reset.
    p.ca_cert_path = server_cert().cert;
    return p;
}

// Success and failure both become one string, so a table case needs a single `expected` field
// whichever way the check ends.
std::string result_text(const Result<VerifiedAccount>& r) { return r ? to_json(*r) : r.error().display(); }

}  // namespace

TEST(AccountCheckPieces, ScopesHeaderAndUsernameRules) {
    // An absent header stays absent, while a header that is present but empty gives an empty list.
    // The two must not be merged.
    EXPECT_EQ(split_scope_header(std::nullopt), std::nullopt);
    // The commas cut this into " repo", " read:user", "", " user:email " and "". Trimming and
    // dropping the two empty pieces leaves three scopes in their original order.
    EXPECT_EQ(split_scope_header(std::string(" repo, read:user,, user:email ,")),
              (std::vector<std::string>{"repo", "read:user", "user:email"}));
    EXPECT_EQ(split_scope_header(std::string("")), std::vector<std::string>{});

    // A tab is allowed inside a header value, though it is a control character.
    EXPECT_EQ(header_value_text(std::string("repo,\tgist")), "repo,\tgist");
    // One byte outside the accepted set discards the whole value rather than just that byte. Here
    // 0x80 stands for non-ASCII and 0x7f, on the next line, is the DEL control character.
    EXPECT_EQ(header_value_text(std::string("repo\x80")), std::nullopt);
    EXPECT_EQ(header_value_text(std::string("repo\x7f")), std::nullopt);
    EXPECT_EQ(header_value_text(std::nullopt), std::nullopt);

    // Blank is meant in the Unicode sense: U+3000, the ideographic space, takes three bytes in
    // UTF-8 and still counts.
    EXPECT_EQ(non_blank_option(std::string(" \t\u3000")), std::nullopt);
    // Blanks only decide whether there is a value. A value that has other text is passed on with
    // its surrounding spaces.
    EXPECT_EQ(non_blank_option(std::string(" me ")), " me ");
    EXPECT_EQ(require_custom_host_username(std::nullopt).error().display(), "Username is required for custom hosts");
    EXPECT_EQ(*require_custom_host_username(std::string("me")), "me");
}

TEST(AccountCheck, ProviderHostAndTokenShapeTheRequest) {
    TlsServer server;
    // The reply carries both `login` and `username`, so it satisfies the GitHub and the GitLab
    // reading, and the cases can differ in the request alone.
    server.answer({200, "OK", {}, R"({"login":"octo","username":"octo"})"});
    struct Case {
        std::string host;
        std::optional<std::string> provider;
        std::optional<std::string> api_base_url;
        std::optional<std::string> trusted_api_host;
        std::string token;
        std::string line;    // the request line the server gets
        std::string accept;  // its Accept header
        std::string host_header;
    };
    // These three authorities lead to the same server and port under different names, which lets a
    // case vary the host name without needing a second server.
    const std::string gitlab = server.authority("gitlab.localhost");
    const std::string local = server.authority();
    const std::string ip = server.authority("127.0.0.1");
    // Besides the provider choice, the rows fix three clean-ups. Provider names ignore case
    // ("GITLAB"). A token loses blanks and line ends around it, as the trailing "\n" and the
    // leading space show. An API base loses its trailing slashes before "/user" is added, so
    // "/base//" asks for "/base/user". The last row also needs trusted_api_host, since its API
    // host differs by name from the Git host.
    const std::vector<Case> cases = {
        // the host name picks GitLab when no provider is given; a given provider wins
        {gitlab, std::nullopt, std::nullopt, std::nullopt, kToken, "GET /api/v4/user HTTP/1.1", "<none>", gitlab},
        {gitlab, "github", std::nullopt, std::nullopt, kToken, "GET /api/v3/user HTTP/1.1",
         "application/vnd.github+json", gitlab},
        // any provider but gitlab is GitHub; the host goes out in lower case
        {server.authority("LocalHost"), "Custom", std::nullopt, std::nullopt, kToken + std::string("\n"),
         "GET /api/v3/user HTTP/1.1", "application/vnd.github+json", local},
        {local, "GITLAB", std::nullopt, std::nullopt, " " + std::string(kToken), "GET /api/v4/user HTTP/1.1", "<none>",
         local},
        // a validated API base on the trusted API host
        {local, std::nullopt, "https://" + ip + "/base//", "127.0.0.1", kToken, "GET /base/user HTTP/1.1",
         "application/vnd.github+json", ip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + " " + c.provider.value_or("-"));
        AccountCheckParams p = params_for(c.host);
        p.provider = c.provider;
        p.api_base_url = c.api_base_url;
        p.trusted_api_host = c.trusted_api_host;
        p.token = c.token;
        // The server keeps its requests across all cases, so the count is taken before each check
        // and compared with one more afterwards.
        const size_t before = server.requests().size();
        auto r = fetch_hosting_user(p);
        ASSERT_TRUE(r) << r.error().display();
        // The account repeats the host as the caller wrote it: "LocalHost" stays in mixed case
        // here although the Host header goes out in lower case.
        EXPECT_EQ(r->host, c.host);
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        // `requests` is a local variable, so this reference stays valid for the checks below.
        const std::string& head = requests.back();
        EXPECT_EQ(request_line(head), c.line);
        // Compared with the bare kToken, not with c.token, because two cases pass it with white
        // space around it.
        EXPECT_EQ(header_of(head, "Authorization"), "Bearer " + std::string(kToken));
        EXPECT_EQ(header_of(head, "Accept"), c.accept);
        EXPECT_EQ(header_of(head, "Host"), c.host_header);
        // The version is part of the expected text, so this line has to change together with the
        // version the client sends.
        EXPECT_EQ(header_of(head, "User-Agent"), "Tarnwick/0.2.0");
    }
}

TEST(AccountCheck, ProviderAnswersBecomeTheAccountOrItsError) {
    TlsServer server;
    const std::string host = server.authority();
    struct Case {
        const char* what;
        std::optional<std::string> provider;
        std::optional<std::string> username;
        CannedReply reply;
        std::string expected;  // the account's JSON, or the error text (a prefix when it ends in "...")
    };
    // Error texts take the reason from the status code, not from the server's own phrase: a 404
    // sent as "Whatever" is reported as "Not Found", and 599 has no standard phrase. A null
    // `login` falls back to the given username, but an empty one is kept as the answer. A scopes
    // value that cannot be read leaves an empty list and does not fail the check. The body [1,2]
    // is valid JSON, so it fails for its missing username and not as a parse error.
    const std::vector<Case> cases = {
        {"github account with scopes", std::nullopt, std::nullopt,
         {200, "OK", {"X-OAuth-Scopes: repo, read:user,, user:email"},
          R"({"login":"octo","name":"Oct O","email":null,"avatar_url":"https://a/x.png","id":7})"},
         R"({"host":")" + host + R"(","username":"octo","displayName":"Oct O","email":null,"avatarUrl":"https://a/x.png","scopes":["repo","read:user","user:email"]})"},
        {"login null falls back to the username given", std::nullopt, std::string(" given "),
         {200, "OK", {}, R"({"login":null,"email":"o@x"})"},
         R"({"host":")" + host + R"(","username":" given ","displayName":null,"email":"o@x","avatarUrl":null,"scopes":[]})"},
        {"scopes header outside visible ASCII", std::nullopt, std::nullopt,
         {200, "OK", {"x-oauth-scopes: repo, g\xc3\xa9"}, R"({"login":""})"},
         R"({"host":")" + host + R"(","username":"","displayName":null,"email":null,"avatarUrl":null,"scopes":[]})"},
        {"gitlab reads username and never scopes", std::string("gitlab"), std::nullopt,
         {200, "OK", {"x-oauth-scopes: api"}, R"({"username":"tanuki","login":"nope","name":"T"})"},
         R"({"host":")" + host + R"(","username":"tanuki","displayName":"T","email":null,"avatarUrl":null,"scopes":[]})"},
        {"no login and no username", std::nullopt, std::nullopt, {200, "OK", {}, R"({"login":null})"},
         "Could not determine GitHub username from token"},
        {"gitlab without username", std::string("gitlab"), std::nullopt, {200, "OK", {}, R"([1,2])"},
         "Could not determine GitLab username from token"},
        {"github 401", std::nullopt, std::nullopt, {401, "Unauthorized", {}, "{}"},
         "Invalid token or token has expired (HTTP 401)."},
        {"gitlab 401", std::string("gitlab"), std::nullopt, {401, "Nope", {}, ""},
         "Invalid token or token has expired (HTTP 401)."},
        {"github 404", std::nullopt, std::nullopt, {404, "Whatever", {}, "{}"}, "GitHub API error: HTTP 404 Not Found"},
        {"gitlab unknown status", std::string("gitlab"), std::nullopt, {599, "Odd", {}, ""},
         "GitLab API error: HTTP 599 <unknown status code>"},
        // a redirect is not followed, so the token never leaves for the place it names
        {"redirect", std::nullopt, std::nullopt,
         {302, "Found", {"Location: https://127.0.0.1:1/user"}, ""}, "GitHub API error: HTTP 302 Found"},
        {"body not JSON", std::nullopt, std::nullopt, {200, "OK", {}, "<html>"}, "Failed to parse GitHub response: ..."},
        {"gitlab body not JSON", std::string("gitlab"), std::nullopt, {200, "OK", {}, ""},
         "Failed to parse GitLab response: ..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reply must be in place before the check runs, as the server answers with whatever
        // was set last.
        server.answer(c.reply);
        AccountCheckParams p = params_for(host);
        p.provider = c.provider;
        p.username = c.username;
        const size_t before = server.requests().size();
        const std::string text = result_text(fetch_hosting_user(p));
        if (c.expected.size() > 3 && c.expected.ends_with("...")) {
            const std::string prefix = c.expected.substr(0, c.expected.size() - 3);
            // Searching backwards from position 0 can match only at the very start, so this tests
            // for a prefix.
            EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
            // The prefix alone is not enough: some detail from the parser must follow it. Its
            // wording is left open.
            EXPECT_GT(text.size(), prefix.size());
        } else {
            EXPECT_EQ(text, c.expected);
        }
        EXPECT_EQ(text.find(kToken), std::string::npos);
        // Exactly one request per check, error statuses included: a 401 or 404 is not tried again.
        EXPECT_EQ(server.requests().size(), before + 1);
    }
}

TEST(AccountCheck, RefusalsSendNothing) {
    TlsServer server;
    const std::string host = server.authority();
    const fs::path dir = make_temp_dir("certs");
    // This has the PEM frame but a body that does not decode, while empty.pem has no frame at all.
    // The two lead to different messages, so both files are needed.
    write_file(dir / "junk.pem", "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n");
    write_file(dir / "empty.pem", "no pem here\n");
    const std::string missing = (dir / "missing.pem").string();
    // Nothing ever opens this pipe for writing, so an ordinary blocking open for reading would
    // hang the test. The assertion makes sure that the pipe exists, or its case would report a
    // missing file instead.
    ASSERT_EQ(::mkfifo((dir / "fifo.pem").c_str(), 0600), 0);
    // 1,048,577 bytes, one more than the 1 MiB named in the expected message.
    write_file(dir / "huge.pem", std::string((1 << 20) + 1, '\n'));

    struct Case {
        const char* what;
        // Edits parameters that would otherwise pass, so the refusal comes from what the case
        // changes.
        std::function<void(AccountCheckParams&)> change;
        std::string expected;  // exact, or a prefix when it ends in "..."
    };
    const std::vector<Case> cases = {
        {"the CA file is read before the API base is checked",
         [&](AccountCheckParams& p) {
             // The blanks around the path are trimmed, so the expected message names the path
             // without them.
             p.ca_cert_path = " " + missing + " ";
             p.api_base_url = "http://elsewhere";
         },
         "Failed to read CA certificate at '" + missing + "': No such file or directory (os error 2)"},
        // what stands in a file's place is never read as one: a device that
        // never ends, a named pipe that waits for a writer, a file too large
        {"a device as the CA file", [&](AccountCheckParams& p) { p.ca_cert_path = "/dev/zero"; },
         "Failed to read CA certificate at '/dev/zero': not a regular file (a character device)"},
        {"a named pipe as the CA file",
         [&](AccountCheckParams& p) { p.ca_cert_path = (dir / "fifo.pem").string(); },
         "Failed to read CA certificate at '" + (dir / "fifo.pem").string() + "': not a regular file (a named pipe)"},
        {"a CA file too large",
         [&](AccountCheckParams& p) { p.ca_cert_path = (dir / "huge.pem").string(); },
         "Failed to read CA certificate at '" + (dir / "huge.pem").string() +
             "': file is too large to read whole (more than 1 MiB)"},
        {"a CA file that is not PEM",
         [&](AccountCheckParams& p) { p.ca_cert_path = (dir / "junk.pem").string(); },
         "Invalid PEM certificate at '" + (dir / "junk.pem").string() + "': ..."},
        {"a CA file without a certificate",
         [&](AccountCheckParams& p) { p.ca_cert_path = (dir / "empty.pem").string(); },
         "Invalid PEM certificate at '" + (dir / "empty.pem").string() + "': no certificate found"},
        {"an API base on another host",
         [&](AccountCheckParams& p) { p.api_base_url = "https://127.0.0.1:" + host.substr(host.find(':') + 1); },
         "Origin mismatch: API host '127.0.0.1' does not match configured Git host '" + host + "'"},
        {"an API base over plain HTTP",
         [&](AccountCheckParams& p) { p.api_base_url = "http://" + host + "/api"; },
         "Insecure API base URL scheme 'http': HTTPS is required"},
        // Without the check the URL would name user "127.0.0.1:1" at the test server.
        {"a host that would move the request elsewhere",
         [&](AccountCheckParams& p) { p.host = "127.0.0.1:1@" + host; },
         "Connection error to 127.0.0.1:1@" + host + ": ..."},
        {"a token that would add a header",
         [&](AccountCheckParams& p) { p.token = std::string(kToken) + "\r\nX-Injected: 1"; },
         "Connection error to " + host + ": ..."},
        {"a host no entry can name, with a blank username",
         [&](AccountCheckParams& p) {
             p.host = "GİT.example";
             p.username = " ";
         },
         "Username is required for custom hosts"},
        {"a host no entry can name, with a username",
         [&](AccountCheckParams& p) {
             // With a username the check succeeds without asking any server: the account is built
             // from what the caller gave, including the trailing space, and all other fields stay
             // empty.
             p.host = "GİT.example";
             p.username = "me ";
         },
         R"({"host":"GİT.example","username":"me ","displayName":null,"email":null,"avatarUrl":null,"scopes":[]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AccountCheckParams p = params_for(host);
        c.change(p);
        const std::string text = result_text(fetch_hosting_user(p));
        if (c.expected.ends_with("...")) {
            EXPECT_EQ(text.rfind(c.expected.substr(0, c.expected.size() - 3), 0), 0u) << text;
        } else {
            EXPECT_EQ(text, c.expected);
        }
        EXPECT_EQ(text.find(kToken), std::string::npos) << text;
    }
    // One look after the loop covers all cases, since requests add up: a single one sent by any
    // case would fail here.
    EXPECT_TRUE(server.requests().empty());
}

TEST(AccountCheck, CertificatesAreCheckedUnlessTheHostSaysOtherwise) {
    TlsServer server;
    AccountCheckParams p = params_for(server.authority());
    // Without the extra root nothing vouches for the self-signed certificate, so the TLS handshake
    // fails before any HTTP request is sent.
    p.ca_cert_path.reset();
    const std::string text = result_text(fetch_hosting_user(p));
    EXPECT_EQ(text.rfind("Connection error to " + server.authority() + ": ", 0), 0u) << text;
    EXPECT_TRUE(server.requests().empty());

    // An explicit false must act like the unset value above.
    p.accept_invalid_certs = false;
    EXPECT_FALSE(fetch_hosting_user(p));
    // True lets the connection through although ca_cert_path is still unset.
    p.accept_invalid_certs = true;
    auto r = fetch_hosting_user(p);
    ASSERT_TRUE(r) << r.error().display();
    // This test sets no reply, so the name comes from the server's default answer.
    EXPECT_EQ(r->username, "octo");
    // Three checks ran after the server started, but only the last got past the handshake.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(AccountCheck, ACustomHostIsTrustedThroughItsOwnCertificateAuthority) {
    // Here the server's certificate is signed by a separate authority, and the client is given
    // only that authority's file, cert.ca. The other tests trust the server's certificate
    // directly.
    const ServerCert cert = make_ca_signed_cert(make_temp_dir("ca"));
    TlsServer server(cert);
    server.route({"GET", "/api/v3/user", "authorization: Bearer good-token",
                  {200, "OK", {"X-OAuth-Scopes: repo"}, R"({"login":"octo","name":"Octo Cat"})"}});
    // With no header condition, this route takes the requests whose token is not the good one.
    server.route({"GET", "/api/v3/user", std::nullopt, {401, "Unauthorized", {}, R"({"message":"Bad credentials"})"}});
    // Any other path gets a 404, so a wrongly built URL would show up as an API error instead of
    // passing as a bad token.
    server.answer({404, "Not Found", {}, "{}"});

    struct Case {
        const char* what;
        std::string token;
        bool with_ca;
        std::string expected;  // the account's JSON, or the error text (a prefix when it ends in "...")
    };
    const std::string host = server.authority();
    const std::vector<Case> cases = {
        {"the right token", "good-token", true,
         R"({"host":")" + host + R"(","username":"octo","displayName":"Octo Cat","email":null,"avatarUrl":null,"scopes":["repo"]})"},
        {"another token", "bad-token", true, "Invalid token or token has expired (HTTP 401)."},
        {"without the CA file the server is not trusted", "good-token", false, "Connection error to " + host + ": ..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Not built with params_for, which would fill in the other server's certificate and hide
        // the case without a CA file.
        AccountCheckParams p;
        p.host = host;
        p.token = c.token;
        // "custom" is handled as GitHub, which is why the routes above listen on /api/v3/user.
        p.provider = "custom";
        if (c.with_ca) p.ca_cert_path = cert.ca;
        const std::string text = result_text(fetch_hosting_user(p));
        if (c.expected.ends_with("...")) {
            EXPECT_EQ(text.rfind(c.expected.substr(0, c.expected.size() - 3), 0), 0u) << text;
        } else {
            EXPECT_EQ(text, c.expected);
        }
    }
    // Only the two trusted requests reached the server, one per route.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(AccountCommands, VerifyTokenFromThePage) {
    TlsServer server;
    TestApp t;
    // Upper case on purpose: the answer must repeat it as given, while the Host header is checked
    // against the lower-case form.
    const std::string host = server.authority("LOCALHOST");
    // The certificate path goes through to_json so that it arrives quoted and escaped. The null
    // fields stand for options the page leaves unset.
    auto a = t.call("verify_account_token",
                    R"({"host":")" + host + R"(","token":"tok","username":null,"provider":null,"apiBaseUrl":null,)" +
                        R"("trustedApiHost":null,"caCertPath":)" + to_json(server_cert().cert) +
                        R"(,"acceptInvalidCerts":null})");
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, R"({"host":")" + host +
                          R"(","username":"octo","displayName":null,"email":null,"avatarUrl":null,"scopes":[]})");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(header_of(server.requests()[0], "Host"), server.authority());

    // A missing required argument is reported by name. Only the start of the message is compared,
    // as the detail after it is left open.
    auto missing = t.call("verify_account_token", R"({"host":"h"})");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text.rfind("invalid args `token` for command `verify_account_token`: ", 0), 0u) << missing.text;
}

TEST(AccountCommands, SavedAccountUsesTheVaultTokenAndTheCustomHost) {
    TlsServer server;
    TestApp t;
    const std::string host = server.authority();
    // Only the host and the username are passed. The token has to come from the vault, and the
    // provider and certificate from the saved settings.
    const std::string args = R"({"host":")" + host + R"(","username":"tanuki"})";

    // Run before anything is stored: without a token the command must stop before it contacts the
    // server.
    auto none = t.call("test_saved_account", args);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.text, "No token in vault: No matching entry found in secure storage");
    EXPECT_TRUE(server.requests().empty());

    ASSERT_TRUE(set_account_token(host, "tanuki", kToken));
    Settings settings;
    // Placed first in the list so that taking the first custom host, instead of the one that
    // matches, would fail the test.
    CustomHost other{"elsewhere", "github", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // The saved host differs from the account's in letter case and in the blanks around it, so the
    // match has to ignore both. The provider must come from this entry too, as "localhost" gives
    // no hint of GitLab, and so must the certificate, without which the connection would fail.
    CustomHost mine{" " + server.authority("LocalHost") + "\t", "GitLab", std::nullopt, std::nullopt,
                    server_cert().cert, std::nullopt};
    settings.custom_hosts = {other, mine};
    // The app is already running at this point, so the next call must pick up settings written
    // after its start.
    ASSERT_TRUE(write_settings(app_config_dir(), settings));

    // There is no `login` in this body, so only the GitLab reading finds a username.
    server.answer({200, "OK", {}, R"({"username":"tanuki","name":"Tanuki"})"});
    auto a = t.call("test_saved_account", args);
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, R"({"host":")" + host +
                          R"(","username":"tanuki","displayName":"Tanuki","email":null,"avatarUrl":null,"scopes":[]})");
    ASSERT_EQ(server.requests().size(), 1u);
    // The v4 path shows that the saved provider was used; GitHub's would be /api/v3/user.
    EXPECT_EQ(request_line(server.requests()[0]), "GET /api/v4/user HTTP/1.1");
    EXPECT_EQ(header_of(server.requests()[0], "Authorization"), "Bearer " + std::string(kToken));
    EXPECT_EQ(header_of(server.requests()[0], "Accept"), "<none>");
}
