#include "app/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/regular_file.hpp"
#include "core/base/text.hpp"

namespace tw {

namespace {

CoreError os_error(int err) { return CoreError::message(os_error_text(err)); }

// A path with a NUL would name a different file than the one given.
bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

Result<std::string> read_file_text(const std::string& path) { return read_text_file(path); }

Status write_file_text(const std::string& path, std::string_view content) {
    if (has_nul(path)) return os_error(EINVAL);
    // Only a regular file is written: a pipe or a device in its place is not
    // even opened. A folder is left to open(), for the system's own text.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return CoreError::message(not_regular_file_text(st.st_mode));
    // O_NONBLOCK: should a named pipe take the file's place meanwhile, opening
    // it does not wait for a reader.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return os_error(errno);
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return os_error(err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return CoreError::message(not_regular_file_text(st.st_mode));
    }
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

Result<Bytes> read_file_bytes(const std::string& path) {
    auto bytes = read_regular_file(path);
    if (!bytes) return std::move(bytes).error();
    return Bytes{std::move(*bytes)};
}

Status write_file_bytes(const std::string& path, const Bytes& content) { return write_file_text(path, content.data); }

}  // namespace tw
