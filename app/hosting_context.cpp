/*
 * Turns a repository's preferred remote into a hosting project with its API base, token and HTTP
 * client. The session is locked only while remotes and identity are read into a PrRepoContext; the
 * choice of account, the token lookup and the client work from that value and the settings. An
 * empty optional means there is nothing usable to talk to, while an error means a step failed or
 * the account is ambiguous. The path encoders stand apart from this flow and only prepare text for
 * request paths.
 */
#include "app/hosting_context.hpp"

#include "app/state.hpp"
#include "core/base/text.hpp"
#include "core/remotes/credential.hpp"
#include "core/remotes/pull_request.hpp"
#include "core/remotes/vault.hpp"

namespace tw {

namespace {

// The unreserved characters of RFC 3986. Plain range checks keep the answer independent of the
// locale.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Works byte by byte and appends to `out`, so a UTF-8 "é" becomes "%C3%A9".
void percent_encode_into(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : text) {
        // With a signed char, bytes from 0x80 up would be negative and index outside the digit
        // table. For "/" (0x2F) the two halves are 2 and 15, giving "%2F".
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
}

}  // namespace

Result<PrRepoContext> load_pr_repo_context(AppState& state, const std::string& path) {
    auto shared = get_session(state, path);
    if (!shared) return std::move(shared).error();
    // Held until the function returns, so remotes and identity are read under one lock.
    auto session = shared->lock();
    auto remotes = pull_request::hosting_remotes(session->raw());
    if (!remotes) return std::move(remotes).error();
    PrRepoContext out{std::move(remotes).value(), std::nullopt};
    // An unreadable identity only means no e-mail to choose an account by.
    if (auto identity = identity::read_identity(session->raw())) out.identity = std::move(identity).value();
    return out;
}

// The result points into `remotes`: it is valid only while that vector lives unchanged, and null
// when the vector is empty.
const RemoteInfo* preferred_remote(const std::vector<RemoteInfo>& remotes) {
    for (const RemoteInfo& r : remotes) {
        if (r.name == "origin") return &r;
    }
    return remotes.empty() ? nullptr : &remotes.front();
}

std::vector<Account> accounts_for_host(const std::vector<Account>& accounts, std::string_view host) {
    std::vector<Account> out;
    for (const Account& a : accounts) {
        if (equals_ascii_ci(a.host, host)) out.push_back(a);
    }
    return out;
}

// An account without an e-mail is left out. A blank `email` would match accounts whose own e-mail
// is blank, so select_account_for_host checks for that before calling.
std::vector<Account> accounts_matching_email(const std::vector<Account>& accounts, std::string_view email) {
    const std::string wanted = trim_unicode(email);
    std::vector<Account> out;
    for (const Account& a : accounts) {
        if (a.email && equals_ascii_ci(trim_unicode(*a.email), wanted)) out.push_back(a);
    }
    return out;
}

std::string ambiguous_account_message(const AmbiguousAccount& error) {
    std::string names;
    for (const std::string& name : error.usernames) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    return "Ambiguous account for host '" + error.host + "': multiple candidates (" + names +
           ") are configured. Please specify an account or remote username.";
}

Result<std::optional<Account>> select_account_for_host(const std::vector<Account>& accounts, std::string_view host,
                                                       const std::optional<std::string>& url_user,
                                                       const std::optional<std::string>& identity_email) {
    // A user written in the URL decides alone: when no account has that name on this host, the
    // answer is none, not another account of the host. "git" is skipped because it is the shared
    // SSH login name, not a person's account.
    if (url_user && !url_user->empty() && *url_user != "git") {
        for (const Account& a : accounts) {
            if (equals_ascii_ci(a.host, host) && equals_ascii_ci(a.username, *url_user)) return std::optional(a);
        }
        return std::optional<Account>();
    }
    std::vector<Account> candidates = accounts_for_host(accounts, host);
    if (candidates.empty()) return std::optional<Account>();
    if (candidates.size() == 1) return std::optional(candidates.front());
    // The e-mail settles it only with exactly one match. Two accounts sharing the identity's
    // address, or none having it, both fall through to the error.
    if (identity_email && !trim_unicode(*identity_email).empty()) {
        std::vector<Account> matching = accounts_matching_email(candidates, *identity_email);
        if (matching.size() == 1) return std::optional(matching.front());
    }
    // At least two candidates are left here, and all are named, not just those matching the
    // e-mail.
    AmbiguousAccount error{std::string(host), {}};
    for (const Account& a : candidates) error.usernames.push_back(a.username);
    return CoreError::message(ambiguous_account_message(error));
}

std::optional<CustomHost> find_custom_host(const std::vector<CustomHost>& custom_hosts, std::string_view host) {
    const std::string wanted = trim_unicode(host);
    for (const CustomHost& entry : custom_hosts) {
        if (equals_ascii_ci(trim_unicode(entry.host), wanted)) return entry;
    }
    return std::nullopt;
}

std::string encode_project_path(std::string_view path) {
    std::string out;
    percent_encode_into(out, path);
    return out;
}

// "a/../b" becomes "a/%2E%2E/b". Empty segments survive, so "a//b" and a trailing "/" come out as
// they went in.
std::string encode_repo_path(std::string_view path) {
    std::string out;
    for (;;) {
        const size_t slash = path.find('/');
        // Without a further "/", `slash` is npos and substr takes the rest as the last segment.
        const std::string_view segment = path.substr(0, slash);
        // The dot is unreserved, so percent_encode_into would leave these two segments unchanged.
        // A dot inside a longer name, as in "v1.2", is kept.
        if (segment == "." || segment == "..") {
            for (size_t i = 0; i < segment.size(); ++i) out += "%2E";
        } else {
            percent_encode_into(out, segment);
        }
        if (slash == std::string_view::npos) break;
        out += '/';
        path.remove_prefix(slash + 1);
    }
    return out;
}

Result<std::optional<HostingContext>> resolve_hosting_context(const PrRepoContext& repo, const Settings& settings,
                                                              const std::string& path) {
    const RemoteInfo* remote = preferred_remote(repo.remotes);
    if (remote == nullptr) return std::optional<HostingContext>();
    std::optional<RemoteRepoPath> project = parse_remote_url(remote->url);
    if (!project) return std::optional<HostingContext>();

    // Two levels: the outer result is a failure to resolve, the inner optional is empty for an
    // unsupported host, which is not an error.
    auto base = resolve_api_base(project->host, settings.custom_hosts);
    if (!base) return std::move(base).error();
    if (!*base) return std::optional<HostingContext>();

    std::optional<std::string> url_user = remote->auth_username;
    // Dropped here as well as in select_account_for_host, because the token lookup below also
    // receives this value.
    if (url_user && (url_user->empty() || *url_user == "git")) url_user.reset();
    std::optional<std::string> email = repo.identity ? repo.identity->email : std::nullopt;

    auto account = select_account_for_host(settings.accounts, project->host, url_user, email);
    // An ambiguous account ends the resolution before any token is read.
    if (!account) return std::move(account).error();

    // Stays empty without a matching account; the lookup then carries no account name either.
    std::optional<std::string> stored;
    if (*account) stored = read_vault_token(vault_entry_or_none((*account)->host, (*account)->username));
    TokenLookup lookup{path, project->host, *account ? std::optional((*account)->username) : std::nullopt, url_user,
                       project->path};
    // May still be none, which is no error: the context is then returned without a token.
    std::optional<std::string> token = token_or_git_credential(std::move(stored), lookup);

    auto client = build_hosting_client(find_custom_host(settings.custom_hosts, project->host));
    if (!client) return std::move(client).error();

    HostingContext context;
    context.provider = (*base)->provider;
    context.api_base = std::move((*base)->url);
    // Moved only after the lookup, which is built from the same path, has been used.
    context.repo_path = std::move(project->path);
    context.token = std::move(token);
    context.client = std::move(client).value();
    return std::optional<HostingContext>(std::move(context));
}

Result<std::optional<HostingContext>> resolve_hosting_remote(AppState& state, const ConfigDir& dir,
                                                             const std::string& path) {
    auto repo = load_pr_repo_context(state, path);
    if (!repo) return std::move(repo).error();
    // The session lock is already released here, so reading settings and finding a token do not
    // hold up the repository's other commands.
    return resolve_hosting_context(*repo, load_settings_or_default(dir), path);
}

}  // namespace tw
