// The API base URL of a self-hosted GitHub or GitLab instance: parsing an
// absolute URL the way browsers do for the parts that matter here, and the
// check that an API base is HTTPS, carries no credentials, query or fragment,
// and names the Git host (or the trusted API host) so that a token for one
// host is never sent to another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace tw {

// The public hosts, kept in one place for every hosting decision.
inline constexpr std::string_view kPublicGithubHost = "github.com";
inline constexpr std::string_view kPublicGithubApiHost = "api.github.com";
inline constexpr std::string_view kPublicGitlabHost = "gitlab.com";

struct ParsedUrl {
    std::string scheme;  // lower-case
    std::string username;
    std::string password;
    std::optional<std::string> host;  // lower-case for the web schemes; "[...]" for IPv6
    std::optional<uint16_t> port;     // none when absent or the scheme's default
    std::string path;                 // "/"-rooted for the web schemes, dot segments resolved
    std::optional<std::string> query;     // present (maybe empty) when the URL has a "?"
    std::optional<std::string> fragment;  // present (maybe empty) when the URL has a "#"
};

// Parses an absolute URL. Hosts are taken in their ASCII form: a host with
// characters outside ASCII is refused ("invalid international domain name").
// The error is the parser's description ("relative URL without a base",
// "empty host", "invalid port number", ...).
Result<ParsedUrl> parse_absolute_url(std::string_view text);

// Checks an API base URL against the Git host it serves and gives its
// normalised form: "https://" + host + ":" + port (when not 443) + the path
// without trailing "/".
Result<std::string> validate_api_base_url(std::string_view url, std::string_view git_host,
                                          const std::optional<std::string>& trusted_api_host);

}  // namespace tw
