#include "app/watcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/state.hpp"
#include "core/base/git2.hpp"
#include "core/base/json.hpp"
#include "core/session/session.hpp"
#include "core/base/text.hpp"

namespace tw {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// `path` equals `dir` or lies below it (both without a trailing "/").
bool is_within(std::string_view path, std::string_view dir) {
    if (dir == "/") return !path.empty() && path[0] == '/';
    return path == dir || (path.size() > dir.size() && path.substr(0, dir.size()) == dir && path[dir.size()] == '/');
}

// A path relative to a git folder ("" is the folder itself): lock files (the
// index's, a reference's) and the object store are skipped, since git writes
// them on its way to the change that matters; anything else is a repository
// change.
void classify_git_rel(std::string_view rel, ChangeFlags& flags) {
    if (rel.empty()) {
        flags.repository = true;
        return;
    }
    std::string_view last = rel.substr(rel.rfind('/') + 1);  // npos + 1 == 0: the whole path
    if (ends_with(last, ".lock")) return;
    if (rel.substr(0, rel.find('/')) == "objects") return;
    flags.repository = true;
}

}  // namespace

void classify_watch_path(const WatchNotice& notice, const IgnoreTest& ignored, ChangeFlags& flags) {
    if (notice.overflow) {
        flags.repository = true;
        flags.worktree = true;
        return;
    }
    if (notice.area == WatchArea::GitDir) {
        classify_git_rel(notice.rel, flags);
        return;
    }
    std::string_view rel = notice.rel;
    size_t slash = rel.find('/');
    if (rel.substr(0, slash) == ".git") {
        classify_git_rel(slash == std::string_view::npos ? std::string_view() : rel.substr(slash + 1), flags);
        return;
    }
    // Once the flag is set a further ignore test cannot change the outcome.
    if (flags.worktree) return;
    if (ignored && ignored(notice.rel)) return;
    flags.worktree = true;
}

ChangeWindow::ChangeWindow(IgnoreTest ignored, Clock::duration length)
    : ignored_(std::move(ignored)), length_(length) {}

std::vector<RepoChangeKind> ChangeWindow::add(Clock::time_point now, const WatchNotice& notice) {
    std::vector<RepoChangeKind> closed;
    if (deadline_ && now >= *deadline_) closed = close();
    bool opening = !deadline_;
    classify_watch_path(notice, ignored_, flags_);
    // The window is fixed from its first notice; later ones do not extend it.
    if (opening) deadline_ = now + length_;
    return closed;
}

std::vector<RepoChangeKind> ChangeWindow::close_if_due(Clock::time_point now) {
    if (deadline_ && now >= *deadline_) return close();
    return {};
}

std::vector<RepoChangeKind> ChangeWindow::close() {
    std::vector<RepoChangeKind> kinds;
    if (flags_.repository) kinds.push_back(RepoChangeKind::Repository);
    if (flags_.worktree) kinds.push_back(RepoChangeKind::Worktree);
    flags_ = {};
    deadline_.reset();
    return kinds;
}

namespace {

constexpr uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// The watch error's text with the path it concerns.
std::string watch_error(const std::string& text, const std::string& path) {
    std::string out = text + " about [\"";
    for (char c : utf8_lossy(path)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"]";
}

std::string join_rel(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string out = dir;
    out += '/';
    out += name;
    return out;
}

// The inotify watches of a watcher: one per directory of each area, with the
// directory's place (area, relative path) by watch descriptor.
class WatchTree {
public:
    struct Area {
        WatchArea kind;
        std::string top;
    };

    void set_fd(int fd) { fd_ = fd; }
    // Work-tree folders that the ignore rules exclude are not watched: a
    // dependency or build folder can hold thousands of folders whose changes
    // are never reported anyway, and the watches are shared by every program
    // of the user.
    void set_ignore_test(IgnoreTest ignored) { ignored_ = std::move(ignored); }
    size_t add_area(WatchArea kind, std::string top) {
        areas_.push_back({kind, std::move(top)});
        return areas_.size() - 1;
    }

    // Watches the directory `rel` of an area and every directory below it
    // without following links. The top of an area is watched as named (a link
    // to it is followed). Answers an error text when the watch table is full,
    // and when `top_required` and the top itself cannot be watched; a directory
    // below that vanished or cannot be read is left out.
    std::optional<std::string> add_tree(size_t area, const std::string& rel, bool top_required) {
        std::vector<std::string> pending{rel};
        std::unordered_set<int> walked;  // a bind mount can show a folder inside itself
        while (!pending.empty()) {
            std::string cur = std::move(pending.back());
            pending.pop_back();
            bool is_top = cur.empty();
            std::string full = full_path(area, cur);
            uint32_t mask = kWatchMask | (is_top ? 0u : uint32_t(IN_ONLYDIR | IN_DONT_FOLLOW));
            int wd = ::inotify_add_watch(fd_, full.c_str(), mask);
            if (wd < 0) {
                int err = errno;
                if (err == ENOSPC) return watch_limit_error(full);
                if (is_top && top_required) {
                    return watch_error(err == ENOENT ? std::string("No path was found.") : os_error_text(err), full);
                }
                continue;
            }
            if (!walked.insert(wd).second) continue;
            // A directory met again under a new name (moved) keeps the newest name.
            dirs_[wd] = Dir{area, cur};

            int dfd = ::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (is_top ? 0 : O_NOFOLLOW));
            if (dfd < 0) continue;  // a file as the top, or gone meanwhile
            DIR* d = ::fdopendir(dfd);
            if (d == nullptr) {
                ::close(dfd);
                continue;
            }
            while (dirent* e = ::readdir(d)) {
                std::string_view name = e->d_name;
                if (name == "." || name == "..") continue;
                bool is_dir = e->d_type == DT_DIR;
                if (e->d_type == DT_UNKNOWN) {
                    struct stat st {};
                    is_dir = ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
                }
                if (!is_dir) continue;
                std::string child = join_rel(cur, name);
                if (!unwatched(area, child)) pending.push_back(std::move(child));
            }
            ::closedir(d);
        }
        return std::nullopt;
    }

    // Turns a buffer of inotify events into notices, keeping the watches in
    // step: directories created or moved in are watched at once, directories
    // moved away are let go (a move within the tree is both).
    void take(const char* buf, size_t len, std::vector<WatchNotice>& out) {
        const char* p = buf;
        while (p + sizeof(inotify_event) <= buf + len) {
            inotify_event ev;
            std::memcpy(&ev, p, sizeof ev);
            const char* name_bytes = p + sizeof(inotify_event);
            p += sizeof(inotify_event) + ev.len;

            if (ev.mask & IN_Q_OVERFLOW) {
                // Notices were lost, directories created meanwhile among them.
                out.push_back({WatchArea::WorkTree, {}, true});
                rebuild();
                continue;
            }
            auto it = dirs_.find(ev.wd);
            if (it == dirs_.end()) continue;
            // The top of an area deleted, moved away or unmounted: the watches
            // see a folder that is no longer at the watched path (a new clone
            // there would never be seen).
            if (it->second.rel.empty() && (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) {
                top_gone_ = true;
            }
            if (ev.mask & IN_IGNORED) {
                dirs_.erase(it);
                continue;
            }
            Dir dir = it->second;  // the table may change below
            std::string rel = dir.rel;
            if (ev.len > 0) rel = join_rel(rel, std::string_view(name_bytes, ::strnlen(name_bytes, ev.len)));
            if ((ev.mask & IN_ISDIR) && ev.len > 0) {
                if (ev.mask & IN_MOVED_FROM) remove_tree(dir.area, rel);
                if ((ev.mask & (IN_CREATE | IN_MOVED_TO)) && !unwatched(dir.area, rel)) {
                    note_limit(add_tree(dir.area, rel, false));
                }
            }
            if (ev.len > 0 && changes_ignore_rules(areas_[dir.area].kind, rel)) ignore_rules_changed_ = true;
            out.push_back({areas_[dir.area].kind, std::move(rel), false});
        }
    }

    // Brings the work-tree watches in line with the ignore rules after an
    // ignore file changed: folders now excluded are let go, folders no longer
    // excluded are watched.
    void apply_ignore_rules() {
        ignore_rules_changed_ = false;
        for (size_t a = 0; a < areas_.size(); ++a) {
            if (areas_[a].kind != WatchArea::WorkTree) continue;
            for (auto it = dirs_.begin(); it != dirs_.end();) {
                if (it->second.area == a && !it->second.rel.empty() && unwatched(a, it->second.rel)) {
                    ::inotify_rm_watch(fd_, it->first);
                    it = dirs_.erase(it);
                } else {
                    ++it;
                }
            }
            // Watching an already watched folder again only finds its watch.
            note_limit(add_tree(a, "", false));
        }
    }

    bool ignore_rules_changed() const { return ignore_rules_changed_; }
    bool top_gone() const { return top_gone_; }
    // The watch error met while running, when the watch table was full.
    const std::optional<std::string>& limit_error() const { return limit_error_; }

    // Lets every watch go.
    void clear() {
        for (const auto& [wd, dir] : dirs_) ::inotify_rm_watch(fd_, wd);
        dirs_.clear();
    }

private:
    struct Dir {
        size_t area;
        std::string rel;
    };

    static std::string watch_limit_error(const std::string& full) {
        return watch_error("OS file watch limit reached.", full);
    }

    // add_tree below the top reports only a full watch table.
    void note_limit(std::optional<std::string> error) {
        if (error && !limit_error_) limit_error_ = std::move(error);
    }

    // A change of a file that holds ignore rules: a ".gitignore" anywhere in
    // the work tree, or the repository's own exclude file.
    static bool changes_ignore_rules(WatchArea area, std::string_view rel) {
        if (area == WatchArea::GitDir) return rel == "info/exclude";
        if (rel == ".git/info/exclude") return true;
        if (rel.substr(0, rel.find('/')) == ".git") return false;
        return rel.substr(rel.rfind('/') + 1) == ".gitignore";  // npos + 1 == 0: the whole path
    }

    std::string full_path(size_t area, const std::string& rel) const {
        const std::string& top = areas_[area].top;
        if (rel.empty()) return top;
        return top + "/" + rel;
    }

    // The object store changes with every write and never matters on its own;
    // an ignored work-tree folder reports nothing.
    bool unwatched(size_t area, const std::string& rel) const {
        if (areas_[area].kind == WatchArea::GitDir) return rel == "objects";
        if (rel.substr(0, rel.find('/')) == ".git") return rel == ".git/objects";
        return ignored_ && ignored_(rel);
    }

    void remove_tree(size_t area, const std::string& rel) {
        for (auto it = dirs_.begin(); it != dirs_.end();) {
            if (it->second.area == area && is_within(it->second.rel, rel)) {
                ::inotify_rm_watch(fd_, it->first);
                it = dirs_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void rebuild() {
        clear();
        for (size_t a = 0; a < areas_.size(); ++a) note_limit(add_tree(a, "", false));
    }

    int fd_ = -1;
    std::vector<Area> areas_;
    std::unordered_map<int, Dir> dirs_;
    IgnoreTest ignored_;
    bool ignore_rules_changed_ = false;
    bool top_gone_ = false;
    std::optional<std::string> limit_error_;
};

// The repository's git folders that lie outside `root` (a linked worktree's
// own folder and the common folder, or a folder named by a ".git" file):
// changes there are commits, branch moves and index writes of this work tree
// that the tree's own watches never see. Folders inside the tree are skipped,
// and so is a folder inside one already listed.
std::vector<std::string> outside_git_dirs(git_repository* repo, const std::string& root) {
    auto real = [](const char* p) -> std::optional<std::string> {
        if (p == nullptr) return std::nullopt;
        char* r = ::realpath(p, nullptr);
        if (r == nullptr) return std::nullopt;
        std::string s(r);
        std::free(r);
        return s;
    };
    std::optional<std::string> root_real = real(root.c_str());
    std::vector<std::string> dirs;
    for (const char* candidate : {git_repository_commondir(repo), git_repository_path(repo)}) {
        std::optional<std::string> dir = real(candidate);
        if (!dir) continue;
        if (root_real && is_within(*dir, *root_real)) continue;
        if (std::any_of(dirs.begin(), dirs.end(), [&](const std::string& d) { return is_within(*dir, d); })) continue;
        dirs.push_back(std::move(*dir));
    }
    return dirs;
}

}  // namespace

struct RepoWatcher::Impl {
    Impl(EventEmitter& e, std::string payload_path, WatchOptions o)
        : events(e), payload(std::move(payload_path)), options(std::move(o)) {}

    ~Impl() {
        if (thread.joinable()) {
            stopping = true;
            uint64_t one = 1;
            while (::write(stop_fd, &one, sizeof one) < 0 && errno == EINTR) {
            }
            thread.join();
        }
        if (inotify_fd >= 0) ::close(inotify_fd);
        if (stop_fd >= 0) ::close(stop_fd);
    }

    void emit(const std::vector<RepoChangeKind>& kinds) {
        for (RepoChangeKind kind : kinds) {
            if (stopping) return;
            try {
                events.emit("repo-changed", to_json(RepoChangedPayload{payload, kind}));
            } catch (...) {
                // A lost event must not end the watch.
            }
        }
    }

    void run() {
        watch();
        if (stopping) return;
        // The watch ended by itself: nothing will come from it any more. Its
        // watches go back to the user's shared allowance at once, and the next
        // watch_repo for this path starts afresh.
        tree.clear();
        ended = true;
    }

    void watch() {
        IgnoreTest ignored;
        if (repo) {
            ignored = [r = repo.get()](const std::string& rel) { return is_path_ignored_or_false(r, rel); };
        }
        ChangeWindow window(std::move(ignored), options.window);
        std::vector<char> buf(64 * 1024);
        std::vector<WatchNotice> notices;
        using Clock = ChangeWindow::Clock;

        while (!stopping) {
            Clock::time_point now = Clock::now();
            emit(window.close_if_due(now));
            int timeout = -1;
            if (auto deadline = window.deadline()) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
                timeout = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
            }
            pollfd fds[2] = {{stop_fd, POLLIN, 0}, {inotify_fd, POLLIN, 0}};
            int n = ::poll(fds, 2, timeout);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents != 0) return;  // stopped: an open window is dropped unreported
            if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
            if (!(fds[1].revents & POLLIN)) continue;

            while (!stopping) {
                ssize_t len = ::read(inotify_fd, buf.data(), buf.size());
                if (len < 0 && errno == EINTR) continue;
                if (len <= 0) break;  // drained
                notices.clear();
                tree.take(buf.data(), static_cast<size_t>(len), notices);
                for (const WatchNotice& notice : notices) {
                    auto before = window.deadline();
                    emit(window.add(Clock::now(), notice));
                    if (window.deadline() != before && options.on_window_opened) options.on_window_opened();
                }
            }
            if (tree.ignore_rules_changed()) tree.apply_ignore_rules();

            // The watched folder went away (deleted, or moved elsewhere), or a
            // folder could not be watched for want of watches: whatever happens
            // from now on may go unseen. Both kinds are reported at once, and
            // the watch ends.
            if (tree.top_gone() || tree.limit_error()) {
                if (tree.limit_error()) {
                    // A full watch table gets the text a start would answer.
                    std::fprintf(stderr, "the watcher of %s stopped: %s\n", payload.c_str(), tree.limit_error()->c_str());
                }
                // Ended before the page hears of it, so that a watch_repo sent
                // in answer to these events starts a fresh watcher.
                ended = true;
                emit(window.add(Clock::now(), WatchNotice{WatchArea::WorkTree, {}, true}));
                emit(window.close_if_due(Clock::time_point::max()));
                return;
            }
        }
    }

    EventEmitter& events;
    std::string payload;
    WatchOptions options;
    RepoPtr repo;  // for ignore tests; none when the root is no repository
    int inotify_fd = -1;
    int stop_fd = -1;
    WatchTree tree;
    std::atomic<bool> stopping{false};
    // Set by the watch thread when it has ended by itself.
    std::atomic<bool> ended{false};
    std::thread thread;
};

RepoWatcher::RepoWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RepoWatcher::~RepoWatcher() = default;

bool RepoWatcher::running() const { return !impl_->ended; }

Result<std::unique_ptr<RepoWatcher>> start_repo_watcher(EventEmitter& events, const std::string& root,
                                                        std::string payload_path, WatchOptions options) {
    auto impl = std::make_unique<RepoWatcher::Impl>(events, std::move(payload_path), std::move(options));
    impl->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (impl->inotify_fd < 0) return CoreError::message(os_error_text(errno));
    impl->stop_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl->stop_fd < 0) return CoreError::message(os_error_text(errno));
    impl->tree.set_fd(impl->inotify_fd);

    // Opened first, so that the walk below already leaves ignored folders out;
    // the thread then owns the handle.
    if (auto repo = open_watch_repository(root)) {
        impl->repo = std::move(*repo);
        impl->tree.set_ignore_test(
            [r = impl->repo.get()](const std::string& rel) { return is_path_ignored_or_false(r, rel); });
    }
    size_t work_tree = impl->tree.add_area(WatchArea::WorkTree, root);
    if (auto err = impl->tree.add_tree(work_tree, "", true)) return CoreError::message(std::move(*err));

    // The git folders are watched by the time the caller is answered.
    if (impl->repo) {
        for (std::string& dir : outside_git_dirs(impl->repo.get(), root)) {
            size_t area = impl->tree.add_area(WatchArea::GitDir, std::move(dir));
            if (auto err = impl->tree.add_tree(area, "", false)) return CoreError::message(std::move(*err));
        }
    }

    try {
        impl->thread = std::thread([p = impl.get()] { p->run(); });
    } catch (const std::system_error& e) {
        return CoreError::message(std::string("failed to start the watch thread: ") + e.what());
    }
    return std::make_unique<RepoWatcher>(std::move(impl));
}

std::string watch_key(std::string_view path) {
    std::string key = (!path.empty() && path[0] == '/') ? "/" : "";
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(pos, end - pos);
        if (!part.empty() && part != ".") {
            if (!key.empty() && key.back() != '/') key += '/';
            key += part;
        }
        pos = end + 1;
    }
    return key;
}

Status watch_repo(WatcherRegistry& registry, EventEmitter& events, const std::string& path, WatchOptions options) {
    std::string key = watch_key(path);
    std::shared_ptr<RepoWatcher> ended;  // a watcher whose watch is over, replaced below
    {
        std::lock_guard lock(registry.mutex);
        auto it = registry.watchers.find(key);
        if (it != registry.watchers.end()) {
            if (it->second->running()) return {};
            ended = it->second;
        }
    }
    // Not under the lock: starting walks the whole tree.
    auto started = start_repo_watcher(events, path, utf8_lossy(path), std::move(options));

    std::shared_ptr<RepoWatcher> replaced;  // stopped after unlocking
    {
        std::lock_guard lock(registry.mutex);
        auto it = registry.watchers.find(key);
        if (!started) {
            // Nothing stays registered for a path that cannot be watched.
            if (ended && it != registry.watchers.end() && it->second == ended) {
                replaced = std::move(it->second);
                registry.watchers.erase(it);
            }
            return std::move(started).error();
        }
        std::shared_ptr<RepoWatcher>& slot = registry.watchers[key];
        replaced = std::move(slot);  // an ended watcher, or a concurrent call's
        slot = std::move(started).value();
    }
    return {};
}

void unwatch_repo(WatcherRegistry& registry, const std::string& path) {
    std::shared_ptr<RepoWatcher> removed;
    {
        std::lock_guard lock(registry.mutex);
        auto it = registry.watchers.find(watch_key(path));
        if (it == registry.watchers.end()) return;
        removed = std::move(it->second);
        registry.watchers.erase(it);
    }
    // Stopping joins the watch thread, which never takes the registry lock.
}

void WatcherRegistry::stop_all() {
    std::unordered_map<std::string, std::shared_ptr<RepoWatcher>> all;
    {
        std::lock_guard lock(mutex);
        all.swap(watchers);
    }
    all.clear();
}

}  // namespace tw
