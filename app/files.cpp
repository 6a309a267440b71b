#include "app/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/text.hpp"

namespace tw {

namespace {

CoreError os_error(int err) { return CoreError::message(os_error_text(err)); }

// A path with a NUL would name a different file than the one given.
bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

Result<std::string> read_file_text(const std::string& path) {
    if (has_nul(path)) return os_error(EINVAL);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return os_error(err);
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!is_valid_utf8(bytes)) return CoreError::message("stream did not contain valid UTF-8");
    return bytes;
}

Status write_file_text(const std::string& path, std::string_view content) {
    if (has_nul(path)) return os_error(EINVAL);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return os_error(errno);
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return os_error(err);
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) return os_error(errno);
    return {};
}

}  // namespace tw
