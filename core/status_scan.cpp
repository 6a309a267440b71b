#include "core/status_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <openssl/evp.h>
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

#include "core/regular_file.hpp"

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
// The longest path a version 4 entry may spell out (libgit2's bound).
constexpr size_t kLongestPath = 4096;
// Entries a small index may always hold, whatever the size of the full one.
constexpr size_t kNarrowUpTo = 2000;

uint32_t be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint16_t be16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }

// What the index records about one entry, as far as the comparison needs it.
struct IndexRecord {
    std::string_view path;
    const unsigned char* raw;  // the entry's fixed part in the file: file data, id, flags
    uint32_t ctime_s, ctime_ns, mtime_s, mtime_ns, ino, mode, uid, gid, size;
    uint16_t flags;
    uint16_t extended_flags;  // intent-to-add, skip-worktree

    const unsigned char* id() const { return raw + 40; }
    bool flagged() const { return (flags & (kFlagAssumeValid | kFlagStageMask)) != 0 || extended_flags != 0; }
    bool plain_stage0() const {
        return !flagged() && (mode == kModeRegular || mode == kModeExecutable || mode == kModeSymlink);
    }
};

// The index's cache of trees: for a folder, the id of the tree its entries
// make, when still known.
struct CachedTree {
    std::string_view name;
    bool valid = false;
    const unsigned char* id = nullptr;
    std::vector<CachedTree> children;

    const CachedTree* child(std::string_view n) const {
        for (const CachedTree& c : children)
            if (c.name == n) return &c;
        return nullptr;
    }
};

// Deeper caches than this are left to the general comparison: each level is
// a call on the stack here.
constexpr int kCachedTreeDepth = 256;

bool parse_cached_tree(const unsigned char*& p, const unsigned char* end, CachedTree& node, int depth) {
    if (depth > kCachedTreeDepth) return false;
    const void* nul = std::memchr(p, 0, size_t(end - p));
    if (nul == nullptr) return false;
    node.name = std::string_view(reinterpret_cast<const char*>(p), size_t(static_cast<const unsigned char*>(nul) - p));
    p = static_cast<const unsigned char*>(nul) + 1;
    auto number = [&](char stop, long& out) {
        bool negative = p < end && *p == '-';
        if (negative) ++p;
        long v = 0;
        const unsigned char* start = p;
        while (p < end && *p >= '0' && *p <= '9' && v < (1L << 40)) v = v * 10 + (*p++ - '0');
        if (p == start || p >= end || *p != stop) return false;
        ++p;
        out = negative ? -v : v;
        return true;
    };
    long entries = 0, subtrees = 0;
    if (!number(' ', entries) || !number('\n', subtrees) || subtrees < 0) return false;
    if (entries >= 0) {
        if (end - p < long(kChecksumSize)) return false;
        node.valid = true;
        node.id = p;
        p += kChecksumSize;
    }
    // The count is the file's word: the children are kept as they are read,
    // so that a count the bytes do not hold costs nothing.
    for (long k = 0; k < subtrees; ++k) {
        if (p >= end) return false;
        node.children.emplace_back();
        if (!parse_cached_tree(p, end, node.children.back(), depth + 1)) return false;
    }
    return true;
}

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
        struct stat st;
        const Result<int> opened = open_regular_file(path, st);
        if (!opened) return false;
        const int fd = *opened;
        bool ok = st.st_size >= 12 + long(kChecksumSize);
        if (ok) {
            size_ = size_t(st.st_size);
            mtime_s_ = st.st_mtim.tv_sec;
            mtime_ns_ = st.st_mtim.tv_nsec;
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
    // Whether an entry was recorded before this file was written, to the
    // nanosecond as libgit2 compares them: only then can its file data vouch
    // for the file (otherwise the file may have changed within the same tick).
    bool recorded_before(const IndexRecord& r) const {
        return int64_t(r.mtime_s) < mtime_s_ || (int64_t(r.mtime_s) == mtime_s_ && int64_t(r.mtime_ns) < mtime_ns_);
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
        // Every entry takes at least 62 bytes: a count the file cannot hold is
        // damage, answered by libgit2's own refusal on the general way.
        if (count > size_t(end - p) / 62) return false;
        entries_.reserve(count);
        if (version == 4) expanded_.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            if (end - p < 62) return false;
            IndexRecord r;
            r.ctime_s = be32(p), r.ctime_ns = be32(p + 4), r.mtime_s = be32(p + 8), r.mtime_ns = be32(p + 12);
            r.ino = be32(p + 20), r.mode = be32(p + 24), r.uid = be32(p + 28), r.gid = be32(p + 32);
            r.size = be32(p + 36);
            r.raw = p;
            r.flags = be16(p + 60);
            r.extended_flags = 0;
            size_t name_at = 62;
            if (r.flags & kFlagExtended) {
                if (version < 3 || end - p < 64) return false;
                r.extended_flags = be16(p + 62);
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
                // libgit2 refuses such a path (no work tree can hold one);
                // spelling each out would cost the square of the entries.
                if (previous.size() - strip + tail > kLongestPath) return false;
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
            if (std::memcmp(p, "TREE", 4) == 0 && len > 0) {
                const unsigned char* q = p + 8;
                cached_trees_.emplace();
                if (!parse_cached_tree(q, p + 8 + len, *cached_trees_, 0) || q != p + 8 + len) return false;
            }
            p += 8 + len;
        }
        if (p != end) return false;
        // How many flagged entries come before each entry, to tell at once
        // whether a folder holds any.
        flagged_before_.resize(entries_.size() + 1);
        for (size_t i = 0; i < entries_.size(); ++i)
            flagged_before_[i + 1] = flagged_before_[i] + (entries_[i].flagged() ? 1 : 0);
        return true;
    }

public:
    // Whether the file's closing checksum is right (libgit2 refuses an index
    // whose checksum is wrong, so must the narrowed comparison).
    bool checksum_ok() const;
    const CachedTree* cached_trees() const { return cached_trees_ ? &*cached_trees_ : nullptr; }
    bool any_flagged(size_t first, size_t end) const { return flagged_before_[end] != flagged_before_[first]; }

private:

    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
    int64_t mtime_s_ = 0;
    int64_t mtime_ns_ = 0;
    std::vector<IndexRecord> entries_;
    std::vector<std::string> expanded_;  // version 4 paths (reserved up front, so views stay valid)
    std::optional<CachedTree> cached_trees_;
    std::vector<size_t> flagged_before_;
};

// Whether the work tree's file is exactly what the index recorded, so that
// libgit2's comparison would find it unchanged without reading it.
bool unchanged(const IndexRecord& r, const struct stat& st, const IndexFile& index) {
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
            const bool file_like = stat_ok && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && r.mode != kModeGitlink;
            found.add(join_path(job.path, name), !file_like);
        }
        closedir(dir);
        if (untracked_inside) found.add(job.path, true);
        // Tracked names missing from the work tree.
        for (const IndexChild& c : *known) {
            if (c.seen) continue;
            const bool gitlink = c.file_count != 0 && entries[c.file_first].mode == kModeGitlink;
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
        if (cached != nullptr && cached->valid && std::memcmp(cached->id, tree_id.id, kChecksumSize) == 0 &&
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
                std::memcmp(r.id(), git_tree_entry_id(te)->id, kChecksumSize) != 0)
                found_.add(join_path(dir, name), r.mode == kModeGitlink || mode == GIT_FILEMODE_COMMIT);
        }
        // Only in the index.
        for (const IndexChild& c : *known) {
            if (c.seen) continue;
            const bool gitlink = c.file_count != 0 && entries[c.file_first].mode == kModeGitlink;
            found_.add(join_path(dir, c.name), c.is_dir() || gitlink);
        }
    }

    git_repository* repo_;
    const IndexFile& index_;
    Found found_;
};

// The SHA-1 that closes an index file (OpenSSL's, which uses the processor's
// SHA instructions where it has them: git's and libgit2's readers check it too).
std::optional<std::array<unsigned char, kChecksumSize>> sha1_of(const unsigned char* p, size_t n) {
    std::array<unsigned char, kChecksumSize> out;
    unsigned int len = 0;
    if (EVP_Digest(p, n, out.data(), &len, EVP_sha1(), nullptr) != 1 || len != out.size()) return std::nullopt;
    return out;
}

bool IndexFile::checksum_ok() const {
    const auto sum = sha1_of(data_, size_ - kChecksumSize);
    return sum && std::memcmp(sum->data(), data_ + size_ - kChecksumSize, kChecksumSize) == 0;
}

void put32(std::string& out, uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}
void put16(std::string& out, uint16_t v) {
    const char b[2] = {char(v >> 8), char(v)};
    out.append(b, 2);
}

// An index file holding the chosen entries, each as the repository's index
// has it, except that an entry whose recorded time is not older than that
// index gets no time at all, so that libgit2 reads its file as it would have.
std::optional<std::string> small_index_file(const IndexFile& index, const std::vector<char>& chosen) {
    const auto& entries = index.entries();
    size_t count = 0;
    bool extended = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!chosen[i]) continue;
        ++count;
        extended = extended || entries[i].extended_flags != 0;
    }
    std::string out;
    out.append("DIRC");
    put32(out, extended ? 3 : 2);
    put32(out, uint32_t(count));
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!chosen[i]) continue;
        const IndexRecord& r = entries[i];
        const size_t start = out.size();
        out.append(reinterpret_cast<const char*>(r.raw), 60);
        if (!index.recorded_before(r)) std::memset(out.data() + start + 8, 0, 8);
        uint16_t flags = r.flags & ~kFlagExtended;
        if (r.extended_flags != 0) flags |= kFlagExtended;
        put16(out, flags);
        if (r.extended_flags != 0) put16(out, r.extended_flags);
        out.append(r.path);
        const size_t entry_size = ((out.size() - start) + 8) & ~size_t(7);
        out.append(start + entry_size - out.size(), '\0');
    }
    const auto sum = sha1_of(reinterpret_cast<const unsigned char*>(out.data()), out.size());
    if (!sum) return std::nullopt;
    out.append(reinterpret_cast<const char*>(sum->data()), sum->size());
    return out;
}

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
