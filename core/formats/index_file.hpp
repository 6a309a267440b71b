// git's index file (versions 2 to 4), mapped read-only: its entries in file
// order with what the status comparison needs of each, its cache of trees,
// and the writing of a small index that holds some of its entries.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/mapped_file.hpp"

namespace tw {

constexpr size_t kIndexChecksumSize = 20;
constexpr size_t kIndexHeaderSize = 12;  // "DIRC", version, entry count
// The fewest bytes an entry takes: its fixed part, before the path.
constexpr size_t kIndexEntryMinSize = 62;
constexpr uint16_t kIndexFlagAssumeValid = 0x8000;
constexpr uint16_t kIndexFlagExtended = 0x4000;
constexpr uint16_t kIndexFlagStageMask = 0x3000;
constexpr uint16_t kIndexFlagNameMask = 0x0fff;
constexpr uint32_t kIndexModeRegular = 0100644;
constexpr uint32_t kIndexModeExecutable = 0100755;
constexpr uint32_t kIndexModeSymlink = 0120000;
constexpr uint32_t kIndexModeGitlink = 0160000;

// What the index records about one entry, as far as the comparison needs it.
struct IndexRecord {
    std::string_view path;
    const unsigned char* raw;  // the entry's fixed part in the file: file data, id, flags
    uint32_t ctime_s, ctime_ns, mtime_s, mtime_ns, ino, mode, uid, gid, size;
    uint16_t flags;
    uint16_t extended_flags;  // intent-to-add, skip-worktree

    const unsigned char* id() const { return raw + 40; }
    bool flagged() const { return (flags & (kIndexFlagAssumeValid | kIndexFlagStageMask)) != 0 || extended_flags != 0; }
    bool plain_stage0() const {
        return !flagged() && (mode == kIndexModeRegular || mode == kIndexModeExecutable || mode == kIndexModeSymlink);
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

// The index file, mapped read-only, with its entries in file order.
class IndexFile {
public:
    IndexFile() = default;
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;

    // False when the file cannot be read, is damaged or uses a form this
    // reader does not take (split or sparse index, unsorted entries, unknown
    // version): the caller then leaves the index to libgit2.
    bool load(const std::string& path);

    const std::vector<IndexRecord>& entries() const { return entries_; }
    // Whether an entry was recorded before this file was written, to the
    // nanosecond as libgit2 compares them: only then can its file data vouch
    // for the file (otherwise the file may have changed within the same tick).
    bool recorded_before(const IndexRecord& r) const {
        return int64_t(r.mtime_s) < mtime_s_ || (int64_t(r.mtime_s) == mtime_s_ && int64_t(r.mtime_ns) < mtime_ns_);
    }
    // Whether the file's closing checksum is right (libgit2 refuses an index
    // whose checksum is wrong, so must the narrowed comparison).
    bool checksum_ok() const;
    const CachedTree* cached_trees() const { return cached_trees_ ? &*cached_trees_ : nullptr; }
    bool any_flagged(size_t first, size_t end) const { return flagged_before_[end] != flagged_before_[first]; }

private:
    bool parse();

    MappedFile file_;
    int64_t mtime_s_ = 0;
    int64_t mtime_ns_ = 0;
    std::vector<IndexRecord> entries_;
    std::vector<std::string> expanded_;  // version 4 paths (reserved up front, so views stay valid)
    std::optional<CachedTree> cached_trees_;
    std::vector<size_t> flagged_before_;
};

// Whether an index file of `size` bytes can hold the `count` entries its
// header claims. libgit2 makes room for the claim before it reads an entry.
inline bool index_count_fits(uint32_t count, uint64_t size) {
    return size >= kIndexHeaderSize + kIndexChecksumSize &&
           count <= (size - kIndexHeaderSize - kIndexChecksumSize) / kIndexEntryMinSize;
}

// An index file holding the entries of `index` whose flag in `chosen` is set,
// each as `index` has it, except that an entry whose recorded time is not
// older than that index gets no time at all, so that libgit2 reads its file
// as it would have. Nothing when the checksum cannot be made.
std::optional<std::string> small_index_file(const IndexFile& index, const std::vector<char>& chosen);

}  // namespace tw
