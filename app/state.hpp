// The one application state shared by every command: the open repositories as
// sessions, the registry of repository watchers and the kept texts of large
// file diffs.
//
// Locking: the session map's lock is held only inside get_session (also while a
// new repository opens); each session has its own lock, held for one Session
// call through SessionGuard (the background search texts hold it only while
// no command waits for it); the watcher registry, the diff page store, each
// session's running code search and the search texts' queue have their own
// locks. No thread holds two of them at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <string>
#include <unordered_map>

#include "app/joined_runs.hpp"
#include "core/workdir/diff_pages.hpp"
#include "core/base/error.hpp"
#include "core/formats/store_check.hpp"
#include "core/session/session.hpp"

namespace tw {

// A Session locked for the lifetime of the guard.
class SessionGuard {
public:
    Session& operator*() const { return *session_; }
    Session* operator->() const { return session_; }

private:
    friend class SharedSession;
    SessionGuard(std::mutex& m, Session& s) : lock_(m), session_(&s) {}
    std::unique_lock<std::mutex> lock_;
    Session* session_;
};

// A shared handle to one lockable Session; every copy refers to the same
// Session and the same lock.
class SharedSession {
public:
    explicit SharedSession(Session session) : slot_(std::make_shared<Slot>(std::move(session))) {}

    // Waits for the session's lock. A command holds it for exactly one Session
    // call: `auto s = shared.lock(); return s->status();`
    [[nodiscard]] SessionGuard lock() const {
        slot_->waiting.fetch_add(1, std::memory_order_relaxed);
        SessionGuard guard(slot_->mutex, slot_->session);
        slot_->waiting.fetch_sub(1, std::memory_order_relaxed);
        return guard;
    }

    // The lock for background work, which does not count as a command
    // waiting: the work holds it only while wanted() stays false.
    [[nodiscard]] SessionGuard lock_for_background() const { return SessionGuard(slot_->mutex, slot_->session); }

    // True while a command waits for the lock.
    bool wanted() const { return slot_->waiting.load(std::memory_order_relaxed) > 0; }

    bool same_as(const SharedSession& other) const { return slot_ == other.slot_; }

    // Refuses the repository's files that libgit2 must not read
    // (core/formats/store_check.hpp). Needs no session lock: it reads only
    // the folders fixed when the session opened.
    Status check_files() const { return check_repository_files(slot_->git_dir, slot_->common_dir); }

    // Starts a code search of this repository and answers its stop token. The
    // search still running, if any, is stopped (its git ends): only the answer
    // to the latest query is wanted, and a search can take minutes on a large
    // history. Needs no session lock, so it reaches a search in progress.
    [[nodiscard]] std::stop_token begin_code_search() const {
        std::lock_guard lock(slot_->search_mutex);
        slot_->code_search.request_stop();
        slot_->code_search = std::stop_source();
        return slot_->code_search.get_token();
    }

private:
    struct Slot {
        explicit Slot(Session s)
            : git_dir(text_or_empty(git_repository_path(s.raw()))),
              common_dir(text_or_empty(git_repository_commondir(s.raw()))),
              session(std::move(s)) {}
        static std::string text_or_empty(const char* s) { return s != nullptr ? std::string(s) : std::string(); }
        const std::string git_dir;
        const std::string common_dir;
        std::mutex mutex;
        std::atomic<int> waiting{0};
        Session session;
        std::mutex search_mutex;
        std::stop_source code_search;
    };
    std::shared_ptr<Slot> slot_;
};

// The open repositories by canonical path. Entries are only ever added.
class SessionMap {
public:
    using Opener = std::function<Result<Session>(const std::string& path)>;

    // Finds the session of the repository named by `path`, opening it with
    // `open` on first use (while the map is locked, so it opens once). The
    // opener receives `path` as given, not the key. A failed open stores
    // nothing; an exception thrown by the opener becomes an error and leaves
    // the map as it was.
    Result<SharedSession> get(const std::string& path, const Opener& open);

    size_t size() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, SharedSession> map_;
};

// The map key of `path`: the path with every link, "." and ".." resolved,
// in canonical text form; `path` unchanged when it cannot be resolved.
std::string session_key(const std::string& path);

class RepoWatcher;  // defined with the watcher

// Watchers by the path text given to watch_repo.
struct WatcherRegistry {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<RepoWatcher>> watchers;

    // Stops every watcher and waits for its thread (the end of the program).
    void stop_all();
};

// Reads the search texts of a repository's graph in the background once the
// page shows the graph, so that the session's first commit search finds its
// index made and answers like any later one. One thread at the lowest
// priority works through the sessions it is given, a commit at a time under
// the session's lock, and lets go of the lock whenever a command waits for
// it; a graph replaced meanwhile is started over (texts already read are
// kept), one dropped is left alone.
class SearchTextPrep {
public:
    ~SearchTextPrep() { stop(); }
    // Queues the session for the texts of whatever graph it holds when its
    // turn comes; a session already queued is not queued twice.
    void want(const SharedSession& session);
    // Ends the work and waits for the thread.
    void stop();

private:
    void run(std::stop_token stop);
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<SharedSession> queue_;
    std::jthread thread_;
    bool stopped_ = false;
};

struct AppState {
    SessionMap sessions;
    WatcherRegistry watchers;
    SearchTextPrep search_texts;
    // The line texts of large file diffs, for the page to read in pages.
    DiffPageStore diff_pages;
    // The Git LFS lock listings going on, by repository and remote: the
    // working tree asks after every status read, and a slow lock server must
    // not gather a listing per request.
    JoinedRuns lfs_lock_listings;
};

// The single way a command finds its repository's Session: opened on first
// use, and refused whenever its files fail SharedSession::check_files, before
// the command's work lets libgit2 read them.
Result<SharedSession> get_session(AppState& state, const std::string& path);

}  // namespace tw
