// Read-only files mapped into memory, and the big-endian numbers and fanout
// tables of git's binary files (pack indexes, the commit-graph file).
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "core/regular_file.hpp"

namespace tw {

inline uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline uint64_t be64(const uint8_t* p) { return (uint64_t(be32(p)) << 32) | be32(p + 4); }

// A whole file mapped read-only; open() gives nothing for a missing or empty
// file, or for anything but a regular file (a named pipe in its place would
// otherwise hold the reader forever).
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    MappedFile& operator=(MappedFile&& o) noexcept {
        if (this != &o) {
            unmap();
            data_ = std::exchange(o.data_, nullptr);
            size_ = std::exchange(o.size_, 0);
        }
        return *this;
    }
    ~MappedFile() { unmap(); }

    static std::optional<MappedFile> open(const std::string& path) {
        struct stat st {};
        Result<int> opened = open_regular_file(path, st);
        if (!opened) return std::nullopt;
        const int fd = *opened;
        std::optional<MappedFile> result;
        if (st.st_size > 0) {
            void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                MappedFile f;
                f.data_ = static_cast<const uint8_t*>(p);
                f.size_ = static_cast<size_t>(st.st_size);
                result = std::move(f);
            }
        }
        ::close(fd);
        return result;
    }

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

    // Gives back the memory of the pages holding bytes [from, to): they stay
    // readable and are read from the file again when touched.
    void release(size_t from, size_t to) const {
        static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        from &= ~(page - 1);
        to = std::min(to, size_);
        if (data_ != nullptr && from < to) madvise(const_cast<uint8_t*>(data_) + from, to - from, MADV_DONTNEED);
    }

    // Tells the kernel that reads jump about, so a read maps no neighbours.
    void advise_random() const {
        if (data_ != nullptr) madvise(const_cast<uint8_t*>(data_), size_, MADV_RANDOM);
    }

private:
    void unmap() {
        if (data_ != nullptr) munmap(const_cast<uint8_t*>(data_), size_);
        data_ = nullptr;
    }
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// The number of ids a 256-entry fanout table counts (its last entry); nothing
// when the counts ever fall, which no intact file has.
inline std::optional<uint32_t> fanout_count(const uint8_t* fanout) {
    uint32_t prev = 0;
    for (int b = 0; b < 256; ++b) {
        uint32_t v = be32(fanout + b * 4);
        if (v < prev) return std::nullopt;
        prev = v;
    }
    return prev;
}

// Whether the 20-byte ids a fanout table counts agree with it where that is
// cheap to see: in each group, the first and the last id begin with the
// group's byte, and the first is below the last. A damaged table, or one that
// counts ids the file only claims to hold (a sparse file reads as zeros),
// fails here before anything is read or kept on its word.
inline bool fanout_matches_ids(const uint8_t* fanout, const uint8_t* ids) {
    constexpr size_t id_size = 20;
    uint32_t lo = 0;
    for (int b = 0; b < 256; ++b) {
        const uint32_t hi = be32(fanout + b * 4);
        if (hi > lo) {
            const uint8_t* first = ids + size_t(lo) * id_size;
            const uint8_t* last = ids + size_t(hi - 1) * id_size;
            if (first[0] != b || last[0] != b) return false;
            if (hi - lo > 1 && std::memcmp(first, last, id_size) >= 0) return false;
        }
        lo = hi;
    }
    return true;
}

}  // namespace tw
