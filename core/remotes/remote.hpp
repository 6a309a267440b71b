// Remotes: their configuration (listing, adding, removing, renaming and
// re-pointing through libgit2), pruning stale remote-tracking branches and
// cloning through the git program, and reading a hosting project out of a URL.
#pragma once

#include <git2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/git2.hpp"
#include "core/base/git_args.hpp"
#include "core/base/git_runner.hpp"

namespace tw {

// One configured remote as the remote manager shows it. `scheme`, `host` and
// `auth_username` describe `url`, never `push_url`.
struct RemoteInfo {
    std::string name;
    // The fetch URL; empty when there is none (push URL only) or it is not UTF-8.
    std::string url;
    // Null when none is configured or it is not UTF-8.
    std::optional<std::string> push_url;
    std::string scheme;
    std::optional<std::string> host;
    // The account name of the fetch URL. A password written after a ":" in the
    // URL's account part is left out: the page shows this text as it stands.
    std::optional<std::string> auth_username;
};
void write_json(std::string& out, const RemoteInfo& v);

// The hosting project a remote URL points at.
struct RemoteRepoPath {
    // Lower case, port dropped.
    std::string host;
    // Segments joined by "/", no leading or trailing "/", no final ".git";
    // never empty (team/app, group/sub/app).
    std::string path;
};

// The host and project path of an https, http or ssh URL or of the short
// user@host:path form, after trimming and dropping one final ".git"; nothing
// when the URL has no such form or no path. Never fails.
std::optional<RemoteRepoPath> parse_remote_url(std::string_view url);

// The text with the credentials of every URL in it removed, so that tokens
// and passwords written into remote URLs never reach answers, progress lines,
// error texts or logs: the user-info of "scheme://user:password@host" (up to
// the last "@" before the path, so a password may hold "#", "?" or "@"), and
// "user:password@" of an address that git prints without its scheme ("unable
// to look up user:password@host"). The one place where credentials are cut.
std::string redact_url_credentials(std::string_view text);

// Runs git for a command that talks to a remote or names a URL: its answer,
// its error text and each progress line given to `sink` lose URL credentials.
// Every such git run goes through here.
Result<std::string> run_remote_git(std::string_view workdir, const GitArgList& args,
                                   const EnvPairs& env = {}, const ProgressSink& sink = {},
                                   const GitRunRules& rules = {});

namespace remote {

// The argument lists of the clone and the prune (see core/base/git_args.hpp).
Result<GitArgList> clone_args(const std::string& url, const std::string& dest);
Result<GitArgList> prune_args(const std::string& name);

// Clones `url` into `dest`, which must not exist and whose parent must exist;
// progress lines go to `sink`. Touches no session. URL credentials are removed
// from the progress lines and the answer.
Result<std::string> clone_repo(const std::string& url, const std::string& dest, const ProgressSink& sink);

// Refuses a name or URL that holds a NUL: libgit2 and the process arguments
// would read it only up to the NUL, and act on another remote or URL.
// `what` names the value in the message ("remote name", "remote URL").
Status check_no_nul(const std::string& value, std::string_view what);

// Refuses a URL to be written for a remote: one with a NUL, and one that starts
// with "-" after leading blanks (a transport or helper program given it could
// read it as an option).
Status check_remote_url(const std::string& url);

// Refuses a name that cannot name a new remote: one with a NUL, one that starts
// with "-" (git's fetch of every remote hands each remote's name to a child
// fetch as an argument of its own, where "--upload-pack=..." would be an option
// that runs a program), and one that git refuses as a remote name (its
// refs/remotes/<name>/ references would not be valid names).
Status check_remote_name(const std::string& name);

// A second handle on the repository for one configuration write. libgit2
// keeps a configuration file's entries in memory with the checksum of the
// content it last read; its own writes change the entries but not that
// checksum, so once the file is back to the content read before (a change
// undone with git), the handle keeps its outdated entries and its next write
// decides against them whether a key exists or already holds the value. A
// handle opened for the write reads the file as it is.
Result<RepoPtr> open_config_writer(git_repository* repo);

// Every remote in libgit2's order (names sorted by bytes); names that are not
// UTF-8 are skipped. A remote that cannot be looked up fails the whole list.
Result<std::vector<RemoteInfo>> list_remotes(git_repository* repo);

// Creates the remote with its default fetch refspec; name and URL as given.
Status add_remote(git_repository* repo, const std::string& name, const std::string& url);
// Removes the remote, its remote-tracking branches and the upstream settings
// that name it.
Status remove_remote(git_repository* repo, const std::string& name);
// Renames after trimming both names (blank names are refused); equal trimmed
// names succeed without a change. Fetch refspecs libgit2 cannot rewrite are
// left as they are.
Status rename_remote(git_repository* repo, const std::string& old_name, const std::string& new_name);
// Writes remote.<name>.url; the remote need not exist.
Status set_remote_url(git_repository* repo, const std::string& name, const std::string& url);
// Sets the trimmed push URL, or removes it when absent or blank.
Status set_remote_push_url(git_repository* repo, const std::string& name, const std::optional<std::string>& push_url);
// Runs git's remote prune for the name in the working directory and answers
// its output; NoWorkdir for a bare repository (git is not started then).
Result<std::string> prune_remote(git_repository* repo, const std::string& name);

}  // namespace remote
}  // namespace tw
