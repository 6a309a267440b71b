// What every pull-request command works from: the repository's preferred
// remote turned into a hosting project (provider, API base, project path),
// the account and token that authenticate the calls, and the HTTP client for
// the host. Nothing here is cached: each command resolves it afresh.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/account_check.hpp"
#include "app/http.hpp"
#include "app/persist.hpp"
#include "app/settings.hpp"
#include "core/base/error.hpp"
#include "core/remotes/identity.hpp"
#include "core/remotes/remote.hpp"

namespace tw {

struct AppState;

struct HostingContext {
    HostingProvider provider = HostingProvider::Github;
    // "https://..." without a trailing "/".
    std::string api_base;
    // The project path of the remote URL: "owner/name", or a GitLab group path.
    std::string repo_path;
    // Never written into a text, a log line or an event.
    std::optional<std::string> token;
    HostingClient client;
};

// The repository read of a hosting command: its remotes in listing order and
// its identity (none when it cannot be read).
struct PrRepoContext {
    std::vector<RemoteInfo> remotes;
    std::optional<IdentityInfo> identity;
};

// Reads the remotes and the identity with the session locked only for that.
Result<PrRepoContext> load_pr_repo_context(AppState& state, const std::string& path);

// The remote a hosting command talks about: "origin" (exact), else the first.
const RemoteInfo* preferred_remote(const std::vector<RemoteInfo>& remotes);

// The accounts of a host (ASCII case-insensitive, untrimmed), in settings order.
std::vector<Account> accounts_for_host(const std::vector<Account>& accounts, std::string_view host);
// Those whose trimmed e-mail equals the trimmed `email`, ignoring ASCII case.
std::vector<Account> accounts_matching_email(const std::vector<Account>& accounts, std::string_view email);

struct AmbiguousAccount {
    std::string host;
    std::vector<std::string> usernames;
};
std::string ambiguous_account_message(const AmbiguousAccount& error);

// The account whose token a command uses: the URL's user when one is written
// (and it is not "git"); else the host's only account, or the one whose
// e-mail is the identity's. Several candidates without a unique e-mail match
// is the ambiguity error (as its message).
Result<std::optional<Account>> select_account_for_host(const std::vector<Account>& accounts, std::string_view host,
                                                       const std::optional<std::string>& url_user,
                                                       const std::optional<std::string>& identity_email);

// The first custom host whose trimmed host equals the trimmed `host`, ignoring ASCII case.
std::optional<CustomHost> find_custom_host(const std::vector<CustomHost>& custom_hosts, std::string_view host);

// A GitLab project id for a request path: the whole project path
// percent-encoded, "/" included ("group/sub/app" -> "group%2Fsub%2Fapp"), so
// that no byte of a remote URL can end the path or add a query.
std::string encode_project_path(std::string_view path);
// A GitHub "owner/name" for a request path: each segment percent-encoded, the
// "/" between them kept; a "." or ".." segment has its dots encoded so that
// it can never climb to another endpoint of the API.
std::string encode_repo_path(std::string_view path);

// The whole resolution: none when the repository has no remote the hosting
// code can use (no remote, an unrecognised URL, an unsupported host).
Result<std::optional<HostingContext>> resolve_hosting_remote(AppState& state, const ConfigDir& dir,
                                                             const std::string& path);

// The same from what was read of the repository (for callers that hold it).
Result<std::optional<HostingContext>> resolve_hosting_context(const PrRepoContext& repo, const Settings& settings,
                                                              const std::string& path);

}  // namespace tw
