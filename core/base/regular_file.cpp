#include "core/base/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/text.hpp"

namespace tw {

namespace {

std::string too_large_text(size_t limit) {
    if (limit % (size_t{1} << 20) == 0)
        return "file is too large to read whole (more than " + std::to_string(limit >> 20) + " MiB)";
    return "file is too large to read whole (more than " + std::to_string(limit) + " bytes)";
}

}  // namespace

std::string not_regular_file_text(mode_t mode) {
    const char* kind = nullptr;
    if (S_ISFIFO(mode)) kind = "a named pipe";
    else if (S_ISCHR(mode)) kind = "a character device";
    else if (S_ISBLK(mode)) kind = "a block device";
    else if (S_ISSOCK(mode)) kind = "a socket";
    if (kind == nullptr) return "not a regular file";
    return std::string("not a regular file (") + kind + ")";
}

Result<int> open_regular_file(const std::string& path, struct stat& st) {
    if (path.find('\0') != std::string::npos) return CoreError::message(os_error_text(EINVAL));
    // A device is not even opened: opening some has effects of its own.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return CoreError::message(not_regular_file_text(st.st_mode));
    // O_NONBLOCK: should a named pipe take the file's place meanwhile, opening
    // it does not wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return CoreError::message(os_error_text(errno));
    auto fail = [fd](std::string text) {
        ::close(fd);
        return CoreError::message(std::move(text));
    };
    if (::fstat(fd, &st) != 0) return fail(os_error_text(errno));
    // A directory answers as reading it would: the system's own text.
    if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail(not_regular_file_text(st.st_mode));
    // A regular file is then read as if opened plainly.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(os_error_text(errno));
    return fd;
}

Result<std::string> read_regular_file(const std::string& path, size_t limit) {
    struct stat st {};
    auto opened = open_regular_file(path, st);
    if (!opened) return std::move(opened).error();
    const int fd = *opened;
    auto fail = [fd](std::string text) {
        ::close(fd);
        return CoreError::message(std::move(text));
    };
    if (static_cast<unsigned long long>(st.st_size) > limit) return fail(too_large_text(limit));

    std::string bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (n == 0) break;
        // The file may grow while it is read.
        if (bytes.size() + static_cast<size_t>(n) > limit) return fail(too_large_text(limit));
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

Result<std::string> read_text_file(const std::string& path) {
    auto bytes = read_regular_file(path);
    if (!bytes) return bytes;
    if (!is_valid_utf8(*bytes)) return CoreError::message("stream did not contain valid UTF-8");
    return bytes;
}

}  // namespace tw
