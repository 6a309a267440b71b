// Git LFS through git's "lfs" subcommand: the installed version, file locks
// (list, lock, unlock, also by force), pruning the local object cache, and the
// tracked path patterns of .gitattributes. Git LFS does the work; this module
// chooses the arguments and reads what comes back.
//
// Every path and pattern from the page goes behind "--", so that a name such
// as "-x.psd" is a file and never an option of Git LFS. Each command first
// needs the working directory: a bare repository answers NoWorkdir before any
// argument is looked at or anything runs.
#pragma once

#include <git2.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/git_args.hpp"
#include "core/remotes/lfs_types.hpp"

namespace tw {

// One tracked pattern as "git lfs track" lists it.
struct LfsTrack {
    std::string pattern;
    bool lockable = false;
    // The attributes file that holds it, as Git LFS names it (".gitattributes").
    std::string source;
};
void write_json(std::string& out, const LfsTrack& v);

// The argument lists after "-C <workdir>" (refusals only for a NUL).
Result<GitArgList> lfs_locks_args(const std::optional<std::string>& remote);
Result<GitArgList> lfs_lock_args(const std::string& file_path, const std::optional<std::string>& remote);
// The id wins over the path when both are given; neither is refused.
Result<GitArgList> lfs_unlock_args(const std::optional<std::string>& file_path, const std::optional<std::string>& id,
                                   bool force, const std::optional<std::string>& remote);
Result<GitArgList> lfs_prune_args(bool dry_run, bool verbose);
// `pattern` already trimmed and not empty.
Result<GitArgList> lfs_track_args(const std::string& pattern, bool lockable);
Result<GitArgList> lfs_untrack_args(const std::string& pattern);

// Reads "git lfs track" output into its patterns; lines that fit no rule are
// passed over, so this never fails. Only the tracked section counts: the
// listing ends at "Listing excluded patterns".
std::vector<LfsTrack> parse_lfs_track_listing(std::string_view text);

// The installed Git LFS version ("git lfs version", run outside any
// repository): its trimmed standard output, or its trimmed standard error
// ("git lfs is not available" when blank) when git fails.
Result<std::string> read_lfs_version();

// How long a lock listing may run: a lock server that answers slowly or
// pages without end must not hold a thread of the blocking pool for ever.
inline constexpr std::chrono::milliseconds kLfsLockListLimit{30000};

// Whether the repository uses Git LFS, told without running it: an attributes
// file that sends paths through the LFS filter (.gitattributes at the top of
// the working tree, info/attributes), a .lfsconfig file, LFS objects stored
// in the git directory, or LFS settings in the repository's own configuration.
bool repository_uses_lfs(git_repository* repo);

// What a lock listing needs of the repository, read with its session locked.
struct LfsLockListing {
    std::string workdir;
    bool uses_lfs = false;
};
Result<LfsLockListing> lfs_lock_listing(git_repository* repo);

// The commands, on the repository's working directory. The lock commands
// reach the LFS server, so the window runs their `_at` forms on the working
// directory read beforehand, with the repository's session free meanwhile: a
// slow or unreachable server then holds up no other command.
//
// A repository that does not use Git LFS has no locks, and no listing is run
// for it. The listing reads Git LFS's standard output alone (notes and hints
// go to standard error) and ends Git LFS after `limit`.
Result<std::string> lfs_version(git_repository* repo);
Result<std::vector<LfsLock>> lfs_list_locks_at(const Result<LfsLockListing>& listing,
                                               const std::optional<std::string>& remote,
                                               std::chrono::milliseconds limit = kLfsLockListLimit);
Result<LfsLock> lfs_lock_file_at(const Result<std::string>& workdir, const std::string& file_path,
                                 const std::optional<std::string>& remote);
Result<std::string> lfs_unlock_file_at(const Result<std::string>& workdir, const std::optional<std::string>& file_path,
                                       const std::optional<std::string>& id, const std::optional<bool>& force,
                                       const std::optional<std::string>& remote);
Result<std::vector<LfsLock>> lfs_list_locks(git_repository* repo, const std::optional<std::string>& remote);
Result<LfsLock> lfs_lock_file(git_repository* repo, const std::string& file_path,
                              const std::optional<std::string>& remote);
Result<std::string> lfs_unlock_file(git_repository* repo, const std::optional<std::string>& file_path,
                                    const std::optional<std::string>& id, const std::optional<bool>& force,
                                    const std::optional<std::string>& remote);
Result<std::string> lfs_prune_cache(git_repository* repo, const std::optional<bool>& dry_run,
                                    const std::optional<bool>& verbose);
Result<std::vector<LfsTrack>> lfs_list_tracks(git_repository* repo);
Result<std::string> lfs_track_pattern(git_repository* repo, const std::string& pattern,
                                      const std::optional<bool>& lockable);
Result<std::string> lfs_untrack_pattern(git_repository* repo, const std::string& pattern);

// What a lock listing or a lock run printed, read as lock records; the error
// texts carry the whole output after the reader's reason.
Result<std::vector<LfsLock>> read_lfs_locks_output(std::string_view output);
Result<LfsLock> read_lfs_lock_output(std::string_view output);

}  // namespace tw
