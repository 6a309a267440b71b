#include "core/workdir/status_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "core/formats/index_file.hpp"

namespace tw {

namespace {

// Entries a small index may always hold, whatever the size of the full one.
constexpr size_t kNarrowUpTo = 2000;

// Whether the work tree's file is exactly what the index recorded, so that
// libgit2's comparison would find it unchanged without reading it.
bool unchanged(const IndexRecord& r, const struct stat& st, const IndexFile& index) {
    uint32_t mode;
    if (S_ISREG(st.st_mode))
        mode = (st.st_mode & 0100) ? kIndexModeExecutable : kIndexModeRegular;
    else if (S_ISLNK(st.st_mode))
        mode = kIndexModeSymlink;
    else
        return false;
    return mode == r.mode && uint32_t(st.st_size) == r.size && uint32_t(st.st_mtim.tv_sec) == r.mtime_s &&
           uint32_t(st.st_mtim.tv_nsec) == r.mtime_ns && uint32_t(st.st_ctim.tv_sec) == r.ctime_s &&
           uint32_t(st.st_ctim.tv_nsec) == r.ctime_ns && uint32_t(st.st_ino) == r.ino && st.st_uid == r.uid &&
           st.st_gid == r.gid && index.recorded_before(r);
}

// One name inside a folder as the index knows it: a file (its stages) and/or
// a folder (the entries below it).
struct IndexChild {
    std::string_view name;
    size_t file_first = 0, file_count = 0;
    size_t dir_first = 0, dir_end = 0;
    bool seen = false;
    bool is_dir() const { return dir_end > dir_first; }
};

// The names the index holds directly inside the folder `dir` ("" for the
// top), whose entries are [first, end), sorted by name. Nothing when a name
// is empty, "." or "..".
std::optional<std::vector<IndexChild>> index_children(const std::vector<IndexRecord>& entries, const std::string& dir,
                                                      size_t first, size_t end) {
    const size_t skip = dir.empty() ? 0 : dir.size() + 1;
    std::vector<IndexChild> out;
    for (size_t i = first; i < end;) {
        std::string_view rest = entries[i].path.substr(skip);
        size_t slash = rest.find('/');
        IndexChild c;
        if (slash == std::string_view::npos) {
            c.name = rest;
            c.file_first = i;
            while (i < end && entries[i].path.size() == skip + rest.size() && entries[i].path.substr(skip) == rest) ++i;
            c.file_count = i - c.file_first;
        } else {
            c.name = rest.substr(0, slash);
            const std::string_view prefix = entries[i].path.substr(0, skip + slash + 1);
            c.dir_first = i;
            while (i < end && entries[i].path.starts_with(prefix)) ++i;
            c.dir_end = i;
        }
        if (c.name.empty() || c.name == "." || c.name == "..") return std::nullopt;
        out.push_back(c);
    }
    std::sort(out.begin(), out.end(), [](const IndexChild& a, const IndexChild& b) { return a.name < b.name; });
    // A name that is both a file and a folder in the index becomes one.
    std::vector<IndexChild> merged;
    merged.reserve(out.size());
    for (const IndexChild& c : out) {
        if (!merged.empty() && merged.back().name == c.name) {
            IndexChild& m = merged.back();
            if (c.file_count != 0) m.file_first = c.file_first, m.file_count = c.file_count;
            if (c.is_dir()) m.dir_first = c.dir_first, m.dir_end = c.dir_end;
        } else {
            merged.push_back(c);
        }
    }
    return merged;
}

IndexChild* find_child(std::vector<IndexChild>& known, std::string_view name) {
    auto it = std::lower_bound(known.begin(), known.end(), name,
                               [](const IndexChild& c, std::string_view n) { return c.name < n; });
    return it != known.end() && it->name == name ? &*it : nullptr;
}

std::string join_path(const std::string& dir, std::string_view name) {
    std::string out;
    out.reserve(dir.size() + 1 + name.size());
    if (!dir.empty()) out.append(dir).push_back('/');
    out.append(name);
    return out;
}

// Paths found by one thread.
struct Found {
    std::vector<std::string> paths;
    bool pattern_name = false;
    bool failed = false;
    // `folder_like`: the path may stand for folders or submodules in libgit2's
    // comparison, where the path list is matched as patterns.
    void add(std::string path, bool folder_like) {
        if (folder_like && !literal_pathspec(path)) pattern_name = true;
        paths.push_back(std::move(path));
    }
    void merge(Found&& other) {
        paths.insert(paths.end(), std::make_move_iterator(other.paths.begin()),
                     std::make_move_iterator(other.paths.end()));
        pattern_name = pattern_name || other.pattern_name;
        failed = failed || other.failed;
    }
};

// A folder to read: its path ("" for the top) and the index entries below it.
struct FolderJob {
    std::string path;
    size_t first, end;
};

// Reads the work tree's folders that the index tracks, on several threads.
class WorkTreeWalk {
public:
    WorkTreeWalk(const std::string& workdir, const IndexFile& index) : workdir_(workdir), index_(index) {}

    Found run(unsigned threads) {
        jobs_.push_back({std::string(), 0, index_.entries().size()});
        std::vector<std::thread> helpers;
        for (unsigned i = 1; i < std::max(1u, threads); ++i) helpers.emplace_back([this] { work(); });
        work();
        for (std::thread& t : helpers) t.join();
        return std::move(found_);
    }

private:
    void work() {
        Found found;
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return !jobs_.empty() || busy_ == 0; });
            if (jobs_.empty()) break;
            FolderJob job = std::move(jobs_.front());
            jobs_.pop_front();
            ++busy_;
            lock.unlock();
            read_folder(job, found);
            lock.lock();
            --busy_;
            if (jobs_.empty() && busy_ == 0) ready_.notify_all();
        }
        found_.merge(std::move(found));
        ready_.notify_all();
    }

    void push(FolderJob job) {
        {
            std::lock_guard guard(mutex_);
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }

    void read_folder(const FolderJob& job, Found& found) {
        auto known = index_children(index_.entries(), job.path, job.first, job.end);
        if (!known) {
            found.failed = true;
            return;
        }
        DIR* dir = opendir((workdir_ + job.path).c_str());
        if (dir == nullptr) {
            if (job.path.empty()) found.failed = true;
            found.add(job.path, true);
            return;
        }
        const int fd = dirfd(dir);
        const auto& entries = index_.entries();
        // An untracked name below the top is judged by libgit2 inside its
        // folder: the folder may be excluded by the ignore rules and still be
        // entered because it holds tracked files (where a nested ignore file can
        // take a name back). Only with the folder's tracked entries does libgit2
        // see it that way, so the whole folder is named.
        bool untracked_inside = false;
        while (const dirent* e = readdir(dir)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            IndexChild* c = find_child(*known, name);
            if (c == nullptr) {
                // Not tracked. The top folder's ".git" is the repository
                // itself, which libgit2 never lists either.
                if (job.path.empty() && name == ".git") continue;
                if (!job.path.empty()) {
                    untracked_inside = true;
                    continue;
                }
                found.add(join_path(job.path, name), e->d_type != DT_REG && e->d_type != DT_LNK);
                continue;
            }
            c->seen = true;
            if (c->is_dir() && c->file_count != 0) {
                // The index names it both ways: only the full comparison can
                // say what that looks like.
                found.add(join_path(job.path, name), true);
                continue;
            }
            if (c->is_dir()) {
                bool folder = e->d_type == DT_DIR;
                if (e->d_type == DT_UNKNOWN) {
                    struct stat st;
                    folder = fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
                }
                if (folder)
                    push({join_path(job.path, name), c->dir_first, c->dir_end});
                else
                    found.add(join_path(job.path, name), true);
                continue;
            }
            const IndexRecord& r = entries[c->file_first];
            struct stat st;
            const bool stat_ok = fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (c->file_count == 1 && r.plain_stage0() && stat_ok && unchanged(r, st, index_)) continue;
            // A changed ordinary file stays a file; anything else may show
            // folder or submodule entries.
            const bool file_like = stat_ok && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && r.mode != kIndexModeGitlink;
            found.add(join_path(job.path, name), !file_like);
        }
        closedir(dir);
        if (untracked_inside) found.add(job.path, true);
        // Tracked names missing from the work tree.
        for (const IndexChild& c : *known) {
            if (c.seen) continue;
            const bool gitlink = c.file_count != 0 && entries[c.file_first].mode == kIndexModeGitlink;
            found.add(join_path(job.path, c.name), c.is_dir() || gitlink);
        }
    }

    const std::string& workdir_;
    const IndexFile& index_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<FolderJob> jobs_;
    size_t busy_ = 0;
    Found found_;
};

// Compares the index with HEAD's trees folder by folder, reading a tree only
// where the index's cache of trees cannot vouch for it.
class HeadComparison {
public:
    HeadComparison(git_repository* repo, const IndexFile& index) : repo_(repo), index_(index) {}

    Found run() {
        git_oid commit_id;
        git_commit* commit = nullptr;
        if (git_reference_name_to_id(&commit_id, repo_, "HEAD") < 0 ||
            git_commit_lookup(&commit, repo_, &commit_id) < 0) {
            git_error_clear();
            found_.failed = true;
            return std::move(found_);
        }
        CommitPtr owned(commit);
        compare(std::string(), 0, index_.entries().size(), index_.cached_trees(), *git_commit_tree_id(commit));
        return std::move(found_);
    }

private:
    void compare(const std::string& dir, size_t first, size_t end, const CachedTree* cached, const git_oid& tree_id) {
        if (cached != nullptr && cached->valid && std::memcmp(cached->id, tree_id.id, kIndexChecksumSize) == 0 &&
            !index_.any_flagged(first, end))
            return;
        git_tree* raw = nullptr;
        if (git_tree_lookup(&raw, repo_, &tree_id) < 0) {
            git_error_clear();
            found_.failed = true;
            return;
        }
        TreePtr tree(raw);
        auto known = index_children(index_.entries(), dir, first, end);
        if (!known) {
            found_.failed = true;
            return;
        }
        const auto& entries = index_.entries();
        for (size_t i = 0, n = git_tree_entrycount(raw); i < n && !found_.failed; ++i) {
            const git_tree_entry* te = git_tree_entry_byindex(raw, i);
            const std::string_view name = git_tree_entry_name(te);
            const git_filemode_t mode = git_tree_entry_filemode_raw(te);
            const bool te_tree = git_tree_entry_type(te) == GIT_OBJECT_TREE;
            IndexChild* c = find_child(*known, name);
            if (c == nullptr) {  // only in HEAD
                found_.add(join_path(dir, name), te_tree || mode == GIT_FILEMODE_COMMIT);
                continue;
            }
            c->seen = true;
            if (te_tree) {
                if (c->is_dir() && c->file_count == 0) {
                    const CachedTree* sub = cached != nullptr ? cached->child(name) : nullptr;
                    compare(join_path(dir, name), c->dir_first, c->dir_end, sub, *git_tree_entry_id(te));
                } else {
                    found_.add(join_path(dir, name), true);
                }
                continue;
            }
            if (c->is_dir()) {
                found_.add(join_path(dir, name), true);
                continue;
            }
            const IndexRecord& r = entries[c->file_first];
            if (c->file_count != 1 || r.flagged() || r.mode != uint32_t(mode) ||
                std::memcmp(r.id(), git_tree_entry_id(te)->id, kIndexChecksumSize) != 0)
                found_.add(join_path(dir, name), r.mode == kIndexModeGitlink || mode == GIT_FILEMODE_COMMIT);
        }
        // Only in the index.
        for (const IndexChild& c : *known) {
            if (c.seen) continue;
            const bool gitlink = c.file_count != 0 && entries[c.file_first].mode == kIndexModeGitlink;
            found_.add(join_path(dir, c.name), c.is_dir() || gitlink);
        }
    }

    git_repository* repo_;
    const IndexFile& index_;
    Found found_;
};

// Opens `content` as an index. libgit2 reads an index only from a path: an
// anonymous in-memory file serves (nothing is written to any disk), named
// through /proc while `file` keeps it open.
IndexPtr open_index_from(const std::string& content, OwnedFd& file) {
    file = OwnedFd(memfd_create("tarnwick-index", MFD_CLOEXEC));
    if (file.get() < 0) return nullptr;
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = write(file.get(), content.data() + written, content.size() - written);
        if (n <= 0) break;
        written += size_t(n);
    }
    git_index* raw = nullptr;
    const std::string path = "/proc/self/fd/" + std::to_string(file.get());
    if (written != content.size() || git_index_open(&raw, path.c_str()) < 0) {
        git_error_clear();
        return nullptr;
    }
    return IndexPtr(raw);
}

}  // namespace

void choose_below(size_t count, const std::function<std::string_view(size_t)>& name,
                  const std::vector<std::string>& paths, std::vector<char>& chosen) {
    // The first name not ordered before `key`.
    auto first_from = [&](std::string_view key) {
        size_t lo = 0, hi = count;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (name(mid) < key)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    // A path's own entries (one per stage) are one run of names, and the names
    // below it another: those from "p/" up to "p0", '0' being the byte after
    // '/'. Names between the two ("p.txt", "p-1") are not below it. Each run
    // adds one at its start and takes one away after its end, so that a single
    // pass tells which names some run covers, however the runs nest.
    std::vector<int64_t> opened(count + 1, 0);
    std::string key;
    for (const std::string& p : paths) {
        const size_t own = first_from(p);
        size_t own_end = own;
        while (own_end < count && name(own_end) == p) ++own_end;
        key.assign(p).push_back('/');
        const size_t below = first_from(key);
        key.back() = '0';
        const size_t below_end = first_from(key);
        for (auto [from, to] : {std::pair{own, own_end}, std::pair{below, below_end}}) {
            if (from == to) continue;
            ++opened[from];
            --opened[to];
        }
    }
    int64_t open_runs = 0;
    for (size_t i = 0; i < count; ++i) {
        open_runs += opened[i];
        if (open_runs > 0) chosen[i] = 1;
    }
}

namespace {

void sort_unique(std::vector<std::string>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

OwnedFd::~OwnedFd() {
    if (fd_ >= 0) close(fd_);
}

bool literal_pathspec(std::string_view path) {
    // Leading "!" negates and "#" comments; trailing blanks are cut; a
    // backslash escapes; wildcards turn off the folder-prefix match; other
    // white space ends the pattern.
    if (path.empty() || path[0] == '!' || path[0] == '#' || path.back() == ' ') return false;
    for (unsigned char c : path) {
        if (c < ' ' || c == '\\' || c == '*' || c == '?' || c == '[') return false;
    }
    return true;
}

std::optional<NarrowedStatus> narrow_status(git_repository* repo, const std::string& workdir,
                                            const std::string& index_path, unsigned threads) {
    IndexFile index;
    if (!index.load(index_path)) return std::nullopt;
    // The work tree is read on other threads while this one compares with
    // HEAD.
    Found unstaged;
    std::thread walk([&] { unstaged = WorkTreeWalk(workdir, index).run(std::max(1u, threads)); });
    bool checksum_ok = false;
    std::thread check([&] { checksum_ok = index.checksum_ok(); });
    Found staged = HeadComparison(repo, index).run();
    walk.join();
    check.join();
    if (!checksum_ok || staged.failed || unstaged.failed || staged.pattern_name || unstaged.pattern_name)
        return std::nullopt;

    NarrowedStatus out;
    out.staged = std::move(staged.paths);
    out.unstaged = std::move(unstaged.paths);
    sort_unique(out.staged);
    sort_unique(out.unstaged);
    std::vector<char> chosen(index.entries().size(), 0);
    const auto& entries = index.entries();
    auto entry_path = [&](size_t i) { return entries[i].path; };
    choose_below(entries.size(), entry_path, out.staged, chosen);
    choose_below(entries.size(), entry_path, out.unstaged, chosen);
    // When much of the index may differ (a checkout touched every file, say),
    // a small index is not small: the general comparison is the better way.
    const size_t count = size_t(std::count(chosen.begin(), chosen.end(), 1));
    if (count > kNarrowUpTo + index.entries().size() / 8) return std::nullopt;
    const auto content = small_index_file(index, chosen);
    if (!content) return std::nullopt;
    out.index = open_index_from(*content, out.index_file);
    if (!out.index) return std::nullopt;
    return out;
}

}  // namespace tw
