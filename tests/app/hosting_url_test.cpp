/*
 * Checks validate_api_base_url with a table of inputs: an API address, the configured Git host and
 * an optional further host. A passing row gives the exact normalised URL, and a failing row gives
 * the whole error text. Some failing rows break two rules at once and so also fix the order in
 * which the rules are checked.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/hosting_url.hpp"

using namespace tw;

// Two rows show the order. The ssh address also carries a user name, yet the scheme is reported;
// the address ending in ?a=1#f has both a query and a fragment, and the fragment is reported.
TEST(ValidateApiBaseUrl, NormalisedFormOrTheFirstFailingRule) {
    struct Case {
        const char* url;
        // Compared without regard to case or outer spaces: " Git.Example.COM " matches
        // git.example.com.
        const char* git_host;
        // A second host that may match in place of git_host, trimmed and lowered in the same way.
        // With "elsewhere.com" neither host matches, and the error still names only the Git host.
        std::optional<std::string> trusted;
        bool ok;
        std::string expected;  // the normalised URL, or the error text
    };
    const std::string mismatch = "Origin mismatch: API host 'api.other.com' does not match configured Git host 'git.example.com'";
    const std::vector<Case> cases = {
        {"https://git.example.com/api/v4/", "git.example.com", {}, true, "https://git.example.com/api/v4"},
        {"https://git.example.com:443/api/v4/", "git.example.com", {}, true, "https://git.example.com/api/v4"},
        {"https://git.example.com:8443/api/v4", "git.example.com", {}, true, "https://git.example.com:8443/api/v4"},
        {"  HTTPS://GIT.Example.com/  ", " Git.Example.COM ", {}, true, "https://git.example.com"},
        {"https://git.example.com/a/./b/../c//", "git.example.com", {}, true, "https://git.example.com/a/c"},
        {"https://git.example.com/a b", "git.example.com", {}, true, "https://git.example.com/a%20b"},
        {"https://api.github.com", "github.com", {}, true, "https://api.github.com"},
        {"https://api.other.com/v3", "git.example.com", " API.Other.com ", true, "https://api.other.com/v3"},
        {"https://127.1/", "127.0.0.1", {}, true, "https://127.0.0.1"},
        {"https://[::1]:8443/x", "[::1]", {}, true, "https://[::1]:8443/x"},

        {"", "git.example.com", {}, false, "API base URL cannot be empty"},
        {" \t ", "git.example.com", {}, false, "API base URL cannot be empty"},
        {"git.example.com/api", "git.example.com", {}, false,
         "Malformed API base URL 'git.example.com/api': relative URL without a base"},
        {"https://git.example.com:99999/", "git.example.com", {}, false,
         "Malformed API base URL 'https://git.example.com:99999/': invalid port number"},
        {"https://:8443/api", "git.example.com", {}, false, "Malformed API base URL 'https://:8443/api': empty host"},
        {"https://[::1/", "git.example.com", {}, false, "Malformed API base URL 'https://[::1/': invalid IPv6 address"},
        {"https://g\xc3\xaft.example.com/", "git.example.com", {}, false,
         "Malformed API base URL 'https://g\xc3\xaft.example.com/': invalid international domain name"},
        {"http://git.example.com/api", "git.example.com", {}, false,
         "Insecure API base URL scheme 'http': HTTPS is required"},
        {"ssh://git@git.example.com/x", "git.example.com", {}, false,
         "Insecure API base URL scheme 'ssh': HTTPS is required"},
        {"https://user@git.example.com/", "git.example.com", {}, false,
         "API base URL must not contain embedded user credentials"},
        {"https://:secret@git.example.com/", "git.example.com", {}, false,
         "API base URL must not contain embedded user credentials"},
        {"https://git.example.com/api#", "git.example.com", {}, false, "API base URL must not contain a URL fragment (#)"},
        {"https://git.example.com/api?", "git.example.com", {}, false, "API base URL must not contain query parameters (?)"},
        {"https://git.example.com/api?a=1#f", "git.example.com", {}, false,
         "API base URL must not contain a URL fragment (#)"},
        {"https://api.other.com/", "git.example.com", {}, false, mismatch},
        {"https://api.other.com/", "git.example.com", "elsewhere.com", false, mismatch},
        {"https://api.github.com", "github.example.com", {}, false,
         "Origin mismatch: API host 'api.github.com' does not match configured Git host 'github.example.com'"},
    };
    for (const auto& c : cases) {
        // Adds the URL to a failure message, which would otherwise show only the two results.
        SCOPED_TRACE(c.url);
        auto r = validate_api_base_url(c.url, c.git_host, c.trusted);
        if (c.ok) {
            // Stops the test at the first wrong outcome, because the next line reads a value that
            // an error does not hold.
            ASSERT_TRUE(r) << r.error().display();
            EXPECT_EQ(*r, c.expected);
        } else {
            ASSERT_FALSE(r) << *r;
            EXPECT_EQ(r.error().display(), c.expected);
        }
    }
}
