/*
 * Builds the argument lists of Git LFS commands, runs them through git in the working directory
 * and turns the output into locks, tracked patterns or plain text. Functions taking a repository
 * first look up its working directory; the lock functions ending in "_at" start from that result,
 * so they need no repository handle and pass an earlier failure straight on. Listing locks also
 * depends on a look at the repository's files and configuration: without a sign of Git LFS there,
 * the list is empty and no git process starts.
 */
#include "core/remotes/lfs_commands.hpp"

#include <filesystem>

#include "core/base/git2.hpp"
#include "core/base/git_runner.hpp"
#include "core/base/json.hpp"
#include "core/base/json_parse.hpp"
#include "core/base/process.hpp"
#include "core/base/regular_file.hpp"
#include "core/base/text.hpp"
#include "core/workdir/ignore.hpp"

namespace tw {

namespace {

constexpr std::string_view kLockableMarker = "[lockable]";

// Changes the caller's list in place and returns it for chaining. Without a remote no option is
// added, and Git LFS chooses the remote itself.
GitArgs& with_remote(GitArgs& args, const std::optional<std::string>& remote) {
    if (remote) args.option_value("--remote", *remote);
    return args;
}

// Runs a prepared list in the working directory; the working directory is
// asked first, so a bare repository answers NoWorkdir whatever the arguments.
Result<std::string> run_lfs(const std::string& workdir, const Result<GitArgList>& args,
                            const GitRunRules& rules = {}) {
    // A list that could not be built is reported here, before any process starts; callers can
    // therefore pass a builder's result unchecked.
    if (!args) return args.error();
    return run_git_under(workdir, *args, rules);
}

// The pattern as Git LFS gets it: trimmed, not empty, and one pattern of
// .gitattributes (Git LFS writes it there as it stands, before the attributes).
Result<std::string> trimmed_pattern(const std::string& pattern) {
    std::string p = trim_unicode(pattern);
    if (p.empty()) return CoreError::message("pattern cannot be empty");
    // The check sees the trimmed text because that is what reaches the file.
    if (Status st = check_pattern_line(p, PatternFile::Attributes); !st) return std::move(st).error();
    return p;
}

// Needs the line as printed: once trimmed, the indent is gone.
bool starts_indented(std::string_view line) { return line.starts_with("    ") || line.starts_with('\t'); }

}  // namespace

void write_json(std::string& out, const LfsTrack& v) {
    JsonObject o(out);
    o.field("pattern", v.pattern).field("lockable", v.lockable).field("source", v.source);
}

// The JSON form is what read_lfs_locks_output expects.
Result<GitArgList> lfs_locks_args(const std::optional<std::string>& remote) {
    GitArgs args{"lfs", "locks", "--json"};
    return with_remote(args, remote).finish();
}

// The path goes in as an operand, so one that starts with "-" is not read as an option.
Result<GitArgList> lfs_lock_args(const std::string& file_path, const std::optional<std::string>& remote) {
    GitArgs args{"lfs", "lock", "--json"};
    return with_remote(args, remote).operand(file_path).finish();
}

// Given both path "a.bin" and id "7", the call carries only "--id 7". There is no "--json" here:
// the answer is handed on as plain text.
Result<GitArgList> lfs_unlock_args(const std::optional<std::string>& file_path, const std::optional<std::string>& id,
                                   bool force, const std::optional<std::string>& remote) {
    if (!id && !file_path) return CoreError::message("must specify either path or id to unlock");
    GitArgs args{"lfs", "unlock"};
    args.add_if(force, "--force");
    with_remote(args, remote);
    // An id names the lock exactly; the path is then not passed at all.
    if (id) return args.option_value("--id", *id).finish();
    return args.operand(*file_path).finish();
}

// Without dry_run the resulting command really deletes local copies.
Result<GitArgList> lfs_prune_args(bool dry_run, bool verbose) {
    return GitArgs{"lfs", "prune"}.add_if(dry_run, "--dry-run").add_if(verbose, "--verbose").finish();
}

Result<GitArgList> lfs_track_args(const std::string& pattern, bool lockable) {
    return GitArgs{"lfs", "track"}.add_if(lockable, "--lockable").operand(pattern).finish();
}

Result<GitArgList> lfs_untrack_args(const std::string& pattern) {
    return GitArgs{"lfs", "untrack"}.operand(pattern).finish();
}

// The line "    *.psd [lockable] (.gitattributes)" gives the pattern "*.psd", lockable true and
// the source ".gitattributes". Lines that do not have this shape are skipped without an error, so
// an unknown text gives an empty list.
std::vector<LfsTrack> parse_lfs_track_listing(std::string_view text) {
    std::vector<LfsTrack> tracks;
    bool in_tracked = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without LF is still read; the empty rest then ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);

        std::string t = trim_unicode(utf8_lossy(line));
        if (t.empty()) continue;
        if (t.starts_with("Listing tracked patterns")) {
            // From here on, lines without an indent count too.
            in_tracked = true;
            continue;
        }
        // Patterns listed after this heading are exclusions, not tracked ones, so reading stops.
        if (t.starts_with("Listing excluded patterns")) break;
        // Outside the tracked section only the listing's indented lines count.
        if (!in_tracked && !starts_indented(line)) continue;

        // The last "(" opens the source, because a pattern may hold parentheses itself: "a(1).bin
        // (.gitattributes)" gives "a(1).bin".
        size_t open = t.rfind('(');
        if (open == std::string::npos || !t.ends_with(')')) continue;
        // The line ends with ")" and the "(" stands before it, so the size is at least open + 2
        // and the subtraction cannot wrap.
        std::string source = trim_unicode(std::string_view(t).substr(open + 1, t.size() - open - 2));
        std::string head = trim_unicode(std::string_view(t).substr(0, open));
        if (head.empty()) continue;
        // The marker is looked for only at the end of what precedes the source; elsewhere it stays
        // part of the pattern.
        bool lockable = head.ends_with(kLockableMarker);
        if (lockable) {
            head = trim_unicode(std::string_view(head).substr(0, head.size() - kLockableMarker.size()));
            if (head.empty()) continue;
        }
        tracks.push_back({std::move(head), lockable, std::move(source)});
    }
    return tracks;
}

// Tells two failures apart: a process that did not run properly is reported with the runner's text
// or, failing that, the system's, while a non-zero exit gives what git wrote to standard error, or
// a fixed sentence if that is blank.
Result<std::string> read_lfs_version() {
    ProcessRun run = run_process(git_command_outside(*GitArgs{"lfs", "version"}.finish()));
    if (run.failure != ProcessRun::Failure::None) {
        return CoreError::message("failed to run git lfs: " +
                                  (run.error_text.empty() ? os_error_text(run.error) : run.error_text));
    }
    // Git LFS writes notices to standard error on success too: only the
    // version line is the answer.
    if (run.exit_code == 0) return trim_unicode(utf8_lossy(run.out));
    std::string err = trim_unicode(utf8_lossy(run.err));
    return CoreError::message(err.empty() ? "git lfs is not available" : err);
}

// No output and "[]" both mean no locks and never reach the parser. A parse error carries the
// whole output, so the message shows what Git LFS really printed.
Result<std::vector<LfsLock>> read_lfs_locks_output(std::string_view output) {
    std::string text = trim_unicode(output);
    if (text.empty() || text == "[]") return std::vector<LfsLock>{};
    auto locks = parse_lfs_lock_list(text);
    if (!locks) {
        return CoreError::message("failed to parse lfs locks JSON: " + locks.error().display() + " (output: " + text +
                                  ")");
    }
    return locks;
}

// Unlike in the lock list, empty output is an error here: a lock that was taken has to be
// described.
Result<LfsLock> read_lfs_lock_output(std::string_view output) {
    std::string text = trim_unicode(output);
    if (text.empty()) return CoreError::message("git lfs lock returned empty output");
    auto fail = [&](const CoreError& e) {
        return CoreError::message("failed to parse lfs lock output: " + e.display() + " (output: " + text + ")");
    };
    auto read = parse_lfs_lock_output(text);
    if (!read) return fail(read.error());
    // The answer may be a single lock object or an array of them; both forms end in one lock.
    if (auto* one = std::get_if<LfsLock>(&*read)) return std::move(*one);
    auto& list = std::get<std::vector<LfsLock>>(*read);
    if (list.empty()) return CoreError::message("git lfs lock returned empty lock list");
    // Git LFS prints the lock it took last.
    return std::move(list.back());
}

// The repository plays no part in the answer; the version is read outside any repository.
Result<std::string> lfs_version(git_repository* /*repo*/) { return read_lfs_version(); }

namespace {

// Git LFS settings in the repository's own configuration file ("git lfs
// install --local", lfs.url, a remote's lfsurl). The user's global file does
// not count: "git lfs install" sets up the filter there for every repository.
bool local_config_mentions_lfs(git_repository* repo) {
    ConfigPtr local = local_config_snapshot(repo);
    if (!local) return false;
    git_config_iterator* iter_raw = nullptr;
    // Matches names such as "lfs.url", "filter.lfs.clean" and "remote.origin.lfsurl". libgit2
    // compares against names whose section and last part are in lower case, so "lfsurl" also finds
    // a key written "lfsUrl".
    if (git_config_iterator_glob_new(&iter_raw, local.get(), R"(^(lfs\..*|filter\.lfs\..*|remote\..*\.lfsurl)$)") < 0) {
        git_error_clear();
        return false;
    }
    ConfigIteratorPtr iter(iter_raw);
    git_config_entry* entry = nullptr;
    // One entry is enough. The end of the list and a failed read both count as not found, and the
    // error either may leave is cleared.
    const bool found = git_config_next(&entry, iter.get()) == 0;
    git_error_clear();
    return found;
}

}  // namespace

// Any one sign is enough. The search is plain text, so "filter=lfs" in a comment counts too, and
// of the working directory's attribute files only the top one is read. A wrong yes costs a git
// run, while a wrong no makes lfs_list_locks_at answer an empty list without asking.
bool repository_uses_lfs(git_repository* repo) {
    auto sends_through_lfs = [](const std::string& file) {
        auto text = read_regular_file(file);
        return text && text->find("filter=lfs") != std::string::npos;
    };
    const char* workdir = git_repository_workdir(repo);
    const char* common_dir = git_repository_commondir(repo);
    // Linked worktrees share the attributes file and the LFS objects of the common directory, so
    // those are looked up there and not in the worktree's own git directory.
    const std::string common = common_dir != nullptr ? common_dir : git_repository_path(repo);
    // With an error code the file checks do not throw on a failure such as a denied directory;
    // they answer false.
    std::error_code ec;
    if (workdir != nullptr) {
        const std::string top(workdir);
        if (sends_through_lfs(top + "/.gitattributes") || std::filesystem::exists(top + "/.lfsconfig", ec)) return true;
    }
    return sends_through_lfs(common + "/info/attributes") || std::filesystem::is_directory(common + "/lfs/objects", ec) ||
           local_config_mentions_lfs(repo);
}

// Gathers everything the lock list needs from the repository handle, so that lfs_list_locks_at can
// do the slow part without it.
Result<LfsLockListing> lfs_lock_listing(git_repository* repo) {
    auto dir = require_workdir(repo);
    if (!dir) return std::move(dir).error();
    return LfsLockListing{std::move(*dir), repository_uses_lfs(repo)};
}

Result<std::vector<LfsLock>> lfs_list_locks_at(const Result<LfsLockListing>& listing,
                                               const std::optional<std::string>& remote,
                                               std::chrono::milliseconds limit) {
    if (!listing) return listing.error();
    // The empty list comes before any argument is built, so the remote is not even looked at for a
    // repository without Git LFS.
    if (!listing->uses_lfs) return std::vector<LfsLock>{};
    auto args = lfs_locks_args(remote);
    if (!args) return args.error();
    // Git LFS prints notes and hints on standard error: the list is its standard output.
    // Nobody started this read, so nobody is asked for a login.
    auto out = run_git_exact(listing->workdir, *args, {}, limit, GitRunRules{.never_prompt = true});
    if (!out) return std::move(out).error();
    // The runner answers git's bytes; the lock list is text for the page.
    return read_lfs_locks_output(utf8_lossy(*out));
}

Result<LfsLock> lfs_lock_file_at(const Result<std::string>& workdir, const std::string& file_path,
                                 const std::optional<std::string>& remote) {
    if (!workdir) return workdir.error();
    auto args = lfs_lock_args(file_path, remote);
    if (!args) return args.error();
    // The lock is taken when Git LFS succeeds: a note on standard error must
    // not turn that into a failure to read its answer.
    auto out = run_git_exact(*workdir, *args);
    if (!out) return std::move(out).error();
    return read_lfs_lock_output(utf8_lossy(*out));
}

// Nothing runs when both path and id are absent: lfs_unlock_args fails and run_lfs passes that on.
// A missing force counts as false.
Result<std::string> lfs_unlock_file_at(const Result<std::string>& workdir, const std::optional<std::string>& file_path,
                                       const std::optional<std::string>& id, const std::optional<bool>& force,
                                       const std::optional<std::string>& remote) {
    if (!workdir) return workdir.error();
    return run_lfs(*workdir, lfs_unlock_args(file_path, id, force.value_or(false), remote));
}

Result<std::vector<LfsLock>> lfs_list_locks(git_repository* repo, const std::optional<std::string>& remote) {
    return lfs_list_locks_at(lfs_lock_listing(repo), remote);
}

Result<LfsLock> lfs_lock_file(git_repository* repo, const std::string& file_path,
                              const std::optional<std::string>& remote) {
    return lfs_lock_file_at(require_workdir(repo), file_path, remote);
}

Result<std::string> lfs_unlock_file(git_repository* repo, const std::optional<std::string>& file_path,
                                    const std::optional<std::string>& id, const std::optional<bool>& force,
                                    const std::optional<std::string>& remote) {
    return lfs_unlock_file_at(require_workdir(repo), file_path, id, force, remote);
}

// Absent flags count as false, so a call that names neither prunes for real and quietly.
Result<std::string> lfs_prune_cache(git_repository* repo, const std::optional<bool>& dry_run,
                                    const std::optional<bool>& verbose) {
    auto dir = require_workdir(repo);
    if (!dir) return std::move(dir).error();
    return run_lfs(*dir, lfs_prune_args(dry_run.value_or(false), verbose.value_or(false)));
}

Result<std::vector<LfsTrack>> lfs_list_tracks(git_repository* repo) {
    auto dir = require_workdir(repo);
    if (!dir) return std::move(dir).error();
    // Without a pattern, "git lfs track" prints the current patterns and changes nothing.
    auto out = run_lfs(*dir, GitArgs{"lfs", "track"}.finish());
    if (!out) return std::move(out).error();
    return parse_lfs_track_listing(*out);
}

// The working directory is checked before the pattern, so a bare repository gives the same error
// whatever the pattern holds.
Result<std::string> lfs_track_pattern(git_repository* repo, const std::string& pattern,
                                      const std::optional<bool>& lockable) {
    auto dir = require_workdir(repo);
    if (!dir) return std::move(dir).error();
    auto p = trimmed_pattern(pattern);
    if (!p) return std::move(p).error();
    return run_lfs(*dir, lfs_track_args(*p, lockable.value_or(false)));
}

// The pattern goes through the same trimming as in lfs_track_pattern, so a text typed with stray
// blanks around it names the entry that tracking it wrote.
Result<std::string> lfs_untrack_pattern(git_repository* repo, const std::string& pattern) {
    auto dir = require_workdir(repo);
    if (!dir) return std::move(dir).error();
    auto p = trimmed_pattern(pattern);
    if (!p) return std::move(p).error();
    return run_lfs(*dir, lfs_untrack_args(*p));
}

}  // namespace tw
