#include "core/status_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace tw {

namespace {

constexpr size_t kChecksumSize = 20;
constexpr uint16_t kFlagAssumeValid = 0x8000;
constexpr uint16_t kFlagExtended = 0x4000;
constexpr uint16_t kFlagStageMask = 0x3000;
constexpr uint16_t kFlagNameMask = 0x0fff;
constexpr uint32_t kModeRegular = 0100644;
constexpr uint32_t kModeExecutable = 0100755;
constexpr uint32_t kModeSymlink = 0120000;
constexpr uint32_t kModeGitlink = 0160000;

uint32_t be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint16_t be16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }

// What the index records about one entry, as far as the comparison needs it.
struct IndexRecord {
    std::string_view path;
    uint32_t ctime_s, ctime_ns, mtime_s, mtime_ns, ino, mode, uid, gid, size;
    uint16_t flags;
    bool has_extended_flags;

    bool plain_stage0() const {
        return (flags & (kFlagAssumeValid | kFlagStageMask)) == 0 && !has_extended_flags &&
               (mode == kModeRegular || mode == kModeExecutable || mode == kModeSymlink);
    }
};

// The index file, mapped read-only, with its entries in file order.
class IndexFile {
public:
    IndexFile() = default;
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;
    ~IndexFile() {
        if (data_ != nullptr) munmap(const_cast<unsigned char*>(data_), size_);
    }

    bool load(const std::string& path) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st;
        bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 12 + long(kChecksumSize);
        if (ok) {
            size_ = size_t(st.st_size);
            mtime_s_ = st.st_mtim.tv_sec;
            void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) {
                ok = false;
            } else {
                data_ = static_cast<const unsigned char*>(p);
            }
        }
        close(fd);
        return ok && parse();
    }

    const std::vector<IndexRecord>& entries() const { return entries_; }
    int64_t mtime_s() const { return mtime_s_; }
    std::array<unsigned char, kChecksumSize> checksum() const {
        std::array<unsigned char, kChecksumSize> out;
        std::memcpy(out.data(), data_ + size_ - kChecksumSize, kChecksumSize);
        return out;
    }

private:
    bool parse() {
        const unsigned char* p = data_;
        const unsigned char* end = data_ + size_ - kChecksumSize;
        if (std::memcmp(p, "DIRC", 4) != 0) return false;
        const uint32_t version = be32(p + 4);
        const uint32_t count = be32(p + 8);
        if (version < 2 || version > 4) return false;
        p += 12;
        entries_.reserve(count);
        if (version == 4) expanded_.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            if (end - p < 62) return false;
            IndexRecord r;
            r.ctime_s = be32(p), r.ctime_ns = be32(p + 4), r.mtime_s = be32(p + 8), r.mtime_ns = be32(p + 12);
            r.ino = be32(p + 20), r.mode = be32(p + 24), r.uid = be32(p + 28), r.gid = be32(p + 32);
            r.size = be32(p + 36);
            r.flags = be16(p + 60);
            r.has_extended_flags = (r.flags & kFlagExtended) != 0;
            size_t name_at = 62;
            if (r.has_extended_flags) {
                if (version < 3 || end - p < 64) return false;
                // Intent-to-add and skip-worktree live here; any of them makes
                // the entry a candidate.
                r.has_extended_flags = be16(p + 62) != 0;
                name_at = 64;
            }
            const unsigned char* name = p + name_at;
            if (version == 4) {
                // The path is the previous one without its last `strip` bytes,
                // followed by the text stored here.
                uint64_t strip = 0;
                unsigned char c;
                do {
                    if (name >= end) return false;
                    c = *name++;
                    strip = (strip << 7) | (c & 127);
                    if (c & 128) ++strip;
                } while ((c & 128) && strip < (uint64_t(1) << 32));
                const void* nul = std::memchr(name, 0, size_t(end - name));
                if (nul == nullptr) return false;
                const size_t tail = size_t(static_cast<const unsigned char*>(nul) - name);
                const std::string_view previous = expanded_.empty() ? std::string_view() : expanded_.back();
                if (strip > previous.size()) return false;
                std::string full(previous.substr(0, previous.size() - strip));
                full.append(reinterpret_cast<const char*>(name), tail);
                expanded_.push_back(std::move(full));
                r.path = expanded_.back();
                p = name + tail + 1;
            } else {
                size_t len = r.flags & kFlagNameMask;
                if (len == kFlagNameMask) {
                    const void* nul = std::memchr(name, 0, size_t(end - name));
                    if (nul == nullptr) return false;
                    len = size_t(static_cast<const unsigned char*>(nul) - name);
                }
                const size_t entry_size = (name_at + len + 8) & ~size_t(7);
                if (size_t(end - p) < entry_size || name[len] != 0) return false;
                r.path = std::string_view(reinterpret_cast<const char*>(name), len);
                p += entry_size;
            }
            // The walk relies on git's order: by path bytes, then stage.
            if (!entries_.empty()) {
                const IndexRecord& prev = entries_.back();
                int cmp = prev.path.compare(r.path);
                if (cmp > 0 || (cmp == 0 && (prev.flags & kFlagStageMask) >= (r.flags & kFlagStageMask)))
                    return false;
            }
            if (r.path.empty()) return false;
            entries_.push_back(r);
        }
        // Extensions: a split or sparse index keeps entries elsewhere.
        while (end - p >= 8) {
            const bool optional = p[0] >= 'A' && p[0] <= 'Z';
            if (!optional) return false;
            const uint32_t len = be32(p + 4);
            if (uint64_t(end - p - 8) < len) return false;
            p += 8 + len;
        }
        return p == end;
    }

    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
    int64_t mtime_s_ = 0;
    std::vector<IndexRecord> entries_;
    std::vector<std::string> expanded_;  // version 4 paths (reserved up front, so views stay valid)
};

// Whether the work tree's file is exactly what the index recorded, so that
// libgit2's comparison would find it unchanged without reading it.
bool unchanged(const IndexRecord& r, const struct stat& st, int64_t index_mtime_s) {
    uint32_t mode;
    if (S_ISREG(st.st_mode))
        mode = (st.st_mode & 0100) ? kModeExecutable : kModeRegular;
    else if (S_ISLNK(st.st_mode))
        mode = kModeSymlink;
    else
        return false;
    return mode == r.mode && uint32_t(st.st_size) == r.size && uint32_t(st.st_mtim.tv_sec) == r.mtime_s &&
           uint32_t(st.st_mtim.tv_nsec) == r.mtime_ns && uint32_t(st.st_ctim.tv_sec) == r.ctime_s &&
           uint32_t(st.st_ctim.tv_nsec) == r.ctime_ns && uint32_t(st.st_ino) == r.ino && st.st_uid == r.uid &&
           st.st_gid == r.gid && int64_t(r.mtime_s) < index_mtime_s;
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

// A folder to read: its path ("" for the top) and the index entries below it.
struct FolderJob {
    std::string path;
    size_t first, end;
};

class WorkTreeWalk {
public:
    WorkTreeWalk(const std::string& workdir, const IndexFile& index) : workdir_(workdir), index_(index) {}

    void run(unsigned threads) {
        jobs_.push_back({std::string(), 0, index_.entries().size()});
        std::vector<std::thread> helpers;
        for (unsigned i = 1; i < std::max(1u, threads); ++i) helpers.emplace_back([this] { work(); });
        work();
        for (std::thread& t : helpers) t.join();
    }

    bool failed() const { return failed_; }
    std::vector<std::string> take_paths() { return std::move(paths_); }
    bool has_pattern_name() const { return has_pattern_name_; }

private:
    struct Found {
        std::vector<std::string> paths;
        bool pattern_name = false;
        // A path that may stand for folders or submodules in libgit2's
        // comparison, where the path list is matched as patterns.
        void add(std::string path, bool folder_like) {
            if (folder_like && !literal_pathspec(path)) pattern_name = true;
            paths.push_back(std::move(path));
        }
    };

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
        paths_.insert(paths_.end(), std::make_move_iterator(found.paths.begin()),
                      std::make_move_iterator(found.paths.end()));
        has_pattern_name_ = has_pattern_name_ || found.pattern_name;
        ready_.notify_all();
    }

    void push(FolderJob job) {
        {
            std::lock_guard guard(mutex_);
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }

    // The names the index holds directly inside a folder, sorted by name.
    std::vector<IndexChild> children(const FolderJob& job) const {
        const auto& entries = index_.entries();
        const size_t skip = job.path.empty() ? 0 : job.path.size() + 1;
        std::vector<IndexChild> out;
        for (size_t i = job.first; i < job.end;) {
            std::string_view rest = entries[i].path.substr(skip);
            size_t slash = rest.find('/');
            IndexChild c;
            if (slash == std::string_view::npos) {
                c.name = rest;
                c.file_first = i;
                while (i < job.end && entries[i].path.size() == skip + rest.size() &&
                       entries[i].path.substr(skip) == rest)
                    ++i;
                c.file_count = i - c.file_first;
            } else {
                c.name = rest.substr(0, slash);
                const std::string_view prefix = entries[i].path.substr(0, skip + slash + 1);
                c.dir_first = i;
                while (i < job.end && entries[i].path.starts_with(prefix)) ++i;
                c.dir_end = i;
            }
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

    void read_folder(const FolderJob& job, Found& found) {
        const std::string prefix = job.path.empty() ? std::string() : job.path + "/";
        std::vector<IndexChild> known = children(job);
        for (const IndexChild& c : known) {
            if (c.name.empty() || c.name == "." || c.name == "..") {
                failed_ = true;
                return;
            }
        }
        DIR* dir = opendir((workdir_ + job.path).c_str());
        if (dir == nullptr) {
            if (job.path.empty()) failed_ = true;
            found.add(job.path, true);
            return;
        }
        const int fd = dirfd(dir);
        const auto& entries = index_.entries();
        while (const dirent* e = readdir(dir)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            auto it = std::lower_bound(known.begin(), known.end(), name,
                                       [](const IndexChild& c, std::string_view n) { return c.name < n; });
            if (it == known.end() || it->name != name) {
                // Not tracked. The top folder's ".git" is the repository
                // itself, which libgit2 never lists either.
                if (job.path.empty() && name == ".git") continue;
                found.add(prefix + std::string(name), e->d_type != DT_REG && e->d_type != DT_LNK);
                continue;
            }
            IndexChild& c = *it;
            c.seen = true;
            if (c.is_dir() && c.file_count != 0) {
                // The index names it both ways: only the full comparison can
                // say what that looks like.
                found.add(prefix + std::string(name), true);
                continue;
            }
            if (c.is_dir()) {
                bool folder = e->d_type == DT_DIR;
                if (e->d_type == DT_UNKNOWN) {
                    struct stat st;
                    folder = fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
                }
                if (folder)
                    push({prefix + std::string(name), c.dir_first, c.dir_end});
                else
                    found.add(prefix + std::string(name), true);
                continue;
            }
            const IndexRecord& r = entries[c.file_first];
            struct stat st;
            const bool stat_ok = fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (c.file_count == 1 && r.plain_stage0() && stat_ok && unchanged(r, st, index_.mtime_s())) continue;
            // A changed ordinary file stays a file; anything else may show
            // folder or submodule entries.
            const bool file_like = stat_ok && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && r.mode != kModeGitlink;
            found.add(prefix + std::string(name), !file_like);
        }
        closedir(dir);
        // Tracked names missing from the work tree.
        for (const IndexChild& c : known) {
            if (c.seen) continue;
            const bool gitlink = c.file_count != 0 && entries[c.file_first].mode == kModeGitlink;
            found.add(prefix + std::string(c.name), c.is_dir() || gitlink);
        }
    }

    const std::string& workdir_;
    const IndexFile& index_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<FolderJob> jobs_;
    size_t busy_ = 0;
    std::vector<std::string> paths_;
    bool has_pattern_name_ = false;
    std::atomic<bool> failed_{false};
};

}  // namespace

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

std::optional<StatusCandidates> find_status_candidates(const std::string& workdir, const std::string& index_path,
                                                       unsigned threads) {
    IndexFile index;
    if (!index.load(index_path)) return std::nullopt;
    WorkTreeWalk walk(workdir, index);
    walk.run(threads);
    if (walk.failed()) return std::nullopt;
    StatusCandidates out;
    out.index_checksum = index.checksum();
    out.paths = walk.take_paths();
    out.has_pattern_name = walk.has_pattern_name();
    std::sort(out.paths.begin(), out.paths.end());
    out.paths.erase(std::unique(out.paths.begin(), out.paths.end()), out.paths.end());
    return out;
}

}  // namespace tw
