// The status of a large index without having libgit2 parse all of it: a quick
// reading of the index file and a look at the work tree (on several threads)
// find the few paths where HEAD, the index and the work tree may differ, and
// libgit2 compares only those, against a small index holding only their
// entries.
#pragma once

#include <git2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/git2.hpp"

namespace tw {

// An open file descriptor, closed with its owner.
class OwnedFd {
public:
    explicit OwnedFd(int fd = -1) : fd_(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd();
    int get() const { return fd_; }

private:
    int fd_;
};

struct NarrowedStatus {
    // The in-memory file `index` was read from (kept open while the index
    // lives, so that its path names that file and no other).
    OwnedFd index_file;
    // Holds every entry of the repository's index that lies at or below a
    // path of `staged` or `unstaged`, with the data libgit2 compares; an entry
    // recorded in the same second as (or after) the index file is marked so
    // that libgit2 reads its file, as it does for such entries in the full
    // index.
    IndexPtr index;
    // Paths (a folder stands for everything below it) outside which HEAD and
    // the index agree: every entry whose id, mode or stage differs, entries
    // with flags, and whole folders the two hold differently. A folder whose
    // recorded tree (the index's cache of trees) is HEAD's tree agrees.
    std::vector<std::string> staged;
    // Paths outside which the index and the work tree agree. A tracked file
    // is left out only when it is an ordinary stage-0 file or symbolic link
    // without flags whose type, size, times, inode, owner and group are
    // exactly as recorded, and whose recorded time is older than the index
    // file. Everything else is named: changed and missing files, conflicts,
    // submodules, and every name the index does not track (untracked and
    // ignored files and folders alike: libgit2 sorts them out).
    std::vector<std::string> unstaged;
};

// Nothing when the index file cannot be read, is damaged (wrong checksum, bad
// tree cache: libgit2 would refuse it) or uses a form this reader does not
// take (split or sparse index, unsorted entries, unknown version), when
// HEAD has no commit, when more than an eighth of the entries may differ, or
// when a path that can stand for folders or submodules
// has a name libgit2 would read as a pattern. `repo` is a handle of the
// caller's own (HEAD's trees are read through it); `workdir` ends in "/".
std::optional<NarrowedStatus> narrow_status(git_repository* repo, const std::string& workdir,
                                            const std::string& index_path, unsigned threads);

// Marks in `chosen` every one of `count` names (sorted by bytes; `name(i)`
// is the i-th) that is one of `paths` (sorted) or lies below one ("p/...").
// A few binary searches per path and one pass over the names, so that the
// work stays near-linear even where names are prefixes of each other.
void choose_below(size_t count, const std::function<std::string_view(size_t)>& name,
                  const std::vector<std::string>& paths, std::vector<char>& chosen);

// Whether libgit2 matches `path` literally when it checks a folder or
// submodule entry against a path list given with pathspec matching turned off
// (it still parses the list as patterns for those: a leading "!" or "#",
// wildcards, backslashes, trailing blanks and control characters change what
// a name matches).
bool literal_pathspec(std::string_view path);

}  // namespace tw
