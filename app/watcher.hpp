// The repository watcher: tells the page that something changed on disk in an
// open repository, so that it re-reads status, references and history without
// polling.
//
// One watcher per watched path: an inotify instance with one watch per
// directory of the tree (symlinks not followed; neither the object store nor
// folders that the ignore rules exclude are watched, and the watches follow a
// change of an ignore file),
// plus the repository's git folders when they lie outside the tree (linked
// worktrees, a ".git" file), and one thread that waits on the inotify
// descriptor and on a stop signal. Changed paths are sorted into "repository"
// and "worktree" changes, collected for 400 ms from the first one, and then
// reported as at most two "repo-changed" events, "repository" first.
//
// When the watched folder goes away (deleted or moved), or the watch table is
// full while running, both kinds are reported and the watch ends; the next
// watch_repo for the path starts a new one.
//
// The window and the sorting are a pure class (ChangeWindow) fed with notices
// and times, so they can be tested without a file system or a clock.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc.hpp"
#include "core/base/error.hpp"
#include "core/base/records.hpp"

namespace tw {

struct WatcherRegistry;

// How long changes are collected from the first one before they are reported.
inline constexpr std::chrono::milliseconds WATCH_DEBOUNCE{400};

// Where a changed path lies.
enum class WatchArea {
    WorkTree,  // under the watched path (its ".git" included)
    GitDir,    // under a git folder of the repository that lies outside the watched path
};

// One change seen by the watcher.
struct WatchNotice {
    WatchArea area = WatchArea::WorkTree;
    // "/"-separated, relative to the top of the area; "" is the top itself.
    std::string rel;
    // The kernel dropped notices: anything may have changed.
    bool overflow = false;
};

struct ChangeFlags {
    bool repository = false;
    bool worktree = false;
};

// Answers whether a work-tree path (relative, "/"-separated) matches the
// repository's ignore rules. An empty function ignores nothing.
using IgnoreTest = std::function<bool(const std::string& rel)>;

// Sets the flag the notice calls for, or none; never clears a flag.
// Work tree: a first component of exactly ".git" is the git folder, where the
// object store directly inside it and every "*.lock" file are skipped and
// anything else is a repository change; every other path is a work-tree change
// unless ignored. A git folder outside the tree: the same as below ".git".
// An overflow sets both flags.
void classify_watch_path(const WatchNotice& notice, const IgnoreTest& ignored, ChangeFlags& flags);

// The collecting window. A notice opens a window when none is open; the window
// closes a fixed time after the notice that opened it (later notices do not
// extend it), and then reports its kinds.
class ChangeWindow {
public:
    using Clock = std::chrono::steady_clock;

    explicit ChangeWindow(IgnoreTest ignored, Clock::duration length = WATCH_DEBOUNCE);

    // A notice that arrived at `now`. When the open window had already run out,
    // it closes first and its kinds are returned; the notice then opens the
    // next window.
    std::vector<RepoChangeKind> add(Clock::time_point now, const WatchNotice& notice);

    // Closes the open window when `now` has reached its deadline, returning the
    // kinds to report in order ("repository" before "worktree"; none when
    // every path of the window was skipped).
    std::vector<RepoChangeKind> close_if_due(Clock::time_point now);

    bool is_open() const { return deadline_.has_value(); }
    std::optional<Clock::time_point> deadline() const { return deadline_; }

private:
    std::vector<RepoChangeKind> close();

    IgnoreTest ignored_;
    Clock::duration length_;
    std::optional<Clock::time_point> deadline_;
    ChangeFlags flags_;
};

struct WatchOptions {
    ChangeWindow::Clock::duration window = WATCH_DEBOUNCE;
    // Called on the watch thread whenever a window opens (a test seam).
    std::function<void()> on_window_opened;
};

// One watched repository. Destroying it stops the watch and joins its thread:
// once the destructor has returned, the watcher emits nothing more.
class RepoWatcher {
public:
    ~RepoWatcher();
    RepoWatcher(const RepoWatcher&) = delete;
    RepoWatcher& operator=(const RepoWatcher&) = delete;

    // False once the watch has ended by itself: the watched folder went away,
    // or the watch table was full while a new folder was to be watched.
    bool running() const;

    // Made by start_repo_watcher only.
    struct Impl;
    explicit RepoWatcher(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

// Watches the tree under `root` and reports its changes through `events` as
// "repo-changed" with `payload_path` as the path. The watches are in place when
// it returns. Fails with the watch error's text ("No path was found.", "OS file
// watch limit reached.", an operating-system error), followed by " about " and
// the path concerned.
Result<std::unique_ptr<RepoWatcher>> start_repo_watcher(EventEmitter& events, const std::string& root,
                                                        std::string payload_path, WatchOptions options = {});

// The registry key of a watched path: paths that differ only in repeated or
// trailing "/" or in "." components name the same watcher.
std::string watch_key(std::string_view path);

// Starts a watcher for `path` unless a running one is registered for an equal
// path; a registered watcher that has ended is replaced (or removed, when the
// new start fails). The events carry `path` exactly as given by the call that
// started the running watcher.
Status watch_repo(WatcherRegistry& registry, EventEmitter& events, const std::string& path,
                  WatchOptions options = {});

// Stops and removes the watcher of `path`, if there is one.
void unwatch_repo(WatcherRegistry& registry, const std::string& path);

}  // namespace tw
