// Read-only files mapped into memory, for the readers of git's binary files
// (pack indexes and packs, the commit-graph file, the index).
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

#include "core/base/regular_file.hpp"

namespace tw {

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

    // `stat_out`, when given, receives what the opened file's stat said.
    static std::optional<MappedFile> open(const std::string& path, struct stat* stat_out = nullptr) {
        struct stat st {};
        Result<int> opened = open_regular_file(path, st);
        if (!opened) return std::nullopt;
        const int fd = *opened;
        if (stat_out != nullptr) *stat_out = st;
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

}  // namespace tw
