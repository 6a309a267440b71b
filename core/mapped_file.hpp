// A whole file mapped read-only into memory.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tw {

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
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        struct stat st {};
        std::optional<MappedFile> result;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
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

private:
    void unmap() {
        if (data_ != nullptr) munmap(const_cast<uint8_t*>(data_), size_);
        data_ = nullptr;
    }
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace tw
