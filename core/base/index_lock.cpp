#include "core/base/index_lock.hpp"

#include <git2/sys/repository.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "core/base/git2.hpp"
#include "core/base/text.hpp"

namespace tw {
namespace {

// Another program's update (git add, or the opportunistic refresh of a status
// run in an editor) holds the lock for milliseconds; a lock held longer than
// this is reported rather than waited for, as it may be left by a crash.
constexpr auto kLockWait = std::chrono::seconds(1);

// An index without entries: "DIRC", version 2, no entries, then the SHA-1 of
// those twelve bytes.
constexpr unsigned char kEmptyIndex[] = {'D',  'I',  'R',  'C',  0,    0,    0,    2,    0,    0,    0,    0,
                                         0x39, 0xd8, 0x90, 0x13, 0x9e, 0xe5, 0x35, 0x6c, 0x7e, 0xf5, 0x72, 0x21,
                                         0x6c, 0xeb, 0xcd, 0x27, 0xaa, 0x41, 0xf9, 0xdf};

CoreError os_failure(const std::string& what, const std::string& path, int err) {
    return CoreError::git({what + " '" + utf8_lossy(path) + "': " + os_error_text(err), GIT_ERROR_OS, GIT_ERROR});
}

bool write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Fills the freshly created lock file with the index's bytes and times (an
// empty index when there is none yet). The lock is held, so the index cannot
// change meanwhile; the times matter because git and libgit2 judge racily
// clean entries against the index file's modification time.
Status fill_lock_file(int lock_fd, const std::string& index_path, const std::string& lock_path) {
    int src = open(index_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (src < 0) {
        if (errno != ENOENT) return os_failure("failed to read index", index_path, errno);
        if (!write_all(lock_fd, kEmptyIndex, sizeof kEmptyIndex))
            return os_failure("failed to write locked file", lock_path, errno);
        return {};
    }
    char buf[65536];
    for (;;) {
        ssize_t n = read(src, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            close(src);
            return os_failure("failed to read index", index_path, err);
        }
        if (n == 0) break;
        if (!write_all(lock_fd, buf, static_cast<size_t>(n))) {
            int err = errno;
            close(src);
            return os_failure("failed to write locked file", lock_path, err);
        }
    }
    struct stat st;
    if (fstat(src, &st) == 0) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(lock_fd, times);
    }
    close(src);
    return {};
}

// One attempt at the lock: true when it is ours (the lock file then holds the
// index as it is), false when another program holds it.
Result<bool> try_lock(const std::string& index_path, const std::string& lock_path) {
    // A hard link is the cheapest copy and is created atomically, like git's
    // own exclusive create; libgit2 later writes the new index beside it and
    // renames it over the link, so the shared file is never written to.
    if (link(index_path.c_str(), lock_path.c_str()) == 0) return true;
    if (errno == EEXIST) return false;
    // No index yet, or a file system without hard links.
    int fd = open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        return os_failure("failed to create locked file", lock_path, errno);
    }
    Status filled = fill_lock_file(fd, index_path, lock_path);
    close(fd);
    if (!filled) {
        unlink(lock_path.c_str());
        return std::move(filled).error();
    }
    return true;
}

// Removes the lock file on every path that does not commit it.
struct HeldLock {
    std::string path;
    bool released = false;
    ~HeldLock() {
        if (!released) unlink(path.c_str());
    }
};

// While the locked copy is the repository's index; afterwards the repository
// reads the index file again when it next needs it.
struct RepositoryIndexSwap {
    git_repository* repo;
    ~RepositoryIndexSwap() { git_repository_set_index(repo, nullptr); }
};

// The identity of a file: libgit2 writes a new index beside the lock file and
// renames it over it, so an unchanged identity means nothing was written.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

FileId file_id(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

}  // namespace

CoreError index_locked_error() {
    return CoreError::git(
        {"the index is locked; this might be due to a concurrent or crashed process", GIT_ERROR_INDEX, GIT_ELOCKED});
}

Status with_locked_index(git_repository* repo, const std::function<Status(git_index*)>& update) {
    const std::string index_path = std::string(git_repository_path(repo)) + "index";
    const std::string lock_path = index_path + ".lock";

    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        auto held = try_lock(index_path, lock_path);
        if (!held) return std::move(held).error();
        if (*held) break;
        if (std::chrono::steady_clock::now() >= deadline) return index_locked_error();
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(25));
    }
    HeldLock lock{lock_path};
    const FileId as_locked = file_id(lock_path);

    Status result = [&]() -> Status {
        git_index* raw = nullptr;
        TW_GIT2_TRY(git_index_open(&raw, lock_path.c_str()));
        IndexPtr index(raw);
        TW_GIT2_TRY(git_repository_set_index(repo, index.get()));
        RepositoryIndexSwap swap{repo};
        // The repository's own settings (core.filemode, core.symlinks,
        // core.ignorecase) decide how entries are compared, as they do for the
        // index libgit2 opens itself.
        TW_GIT2_TRY(git_index_set_caps(index.get(), GIT_INDEX_CAPABILITY_FROM_OWNER));
        return update(index.get());
    }();
    if (!result) return result;

    // Nothing written: the index stays as it was (or absent, as in a bare
    // repository that never had one).
    if (file_id(lock_path) == as_locked) return {};
    if (rename(lock_path.c_str(), index_path.c_str()) != 0)
        return os_failure("failed to rename lockfile to", index_path, errno);
    lock.released = true;
    return {};
}

}  // namespace tw
