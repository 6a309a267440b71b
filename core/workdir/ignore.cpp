#include "core/workdir/ignore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/base/regular_file.hpp"
#include "core/base/text.hpp"

namespace tw {

namespace {

constexpr const char* kReadFailed = "failed to read .gitignore: ";
constexpr const char* kWriteFailed = "failed to write .gitignore: ";

std::atomic<unsigned> g_temp_counter{0};

CoreError write_error(int err) { return CoreError::message(kWriteFailed + os_error_text(err)); }

std::optional<std::string> real_path(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string out(resolved);
    free(resolved);
    return out;
}

std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool is_inside(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The file to write: ".gitignore" itself, or, when it is a symbolic link, the
// file the link leads to (which may not exist yet). A link that leads out of
// the working tree, or into the git directory, is refused.
Result<std::string> write_target(git_repository* repo, const std::string& root, const std::string& ignore_path) {
    struct stat st;
    if (lstat(ignore_path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return ignore_path;

    std::string target;
    if (auto resolved = real_path(ignore_path)) {
        target = *resolved;
    } else {
        // A dangling link: follow it by hand one step and resolve its folder.
        std::string link(PATH_MAX, '\0');
        ssize_t n = readlink(ignore_path.c_str(), link.data(), link.size());
        if (n < 0) return write_error(errno);
        link.resize(static_cast<size_t>(n));
        std::string joined = link.front() == '/' ? link : parent_of(ignore_path) + "/" + link;
        auto folder = real_path(parent_of(joined));
        if (!folder) return write_error(errno);
        size_t slash = joined.rfind('/');
        target = *folder + "/" + joined.substr(slash + 1);
    }
    auto gitdir = real_path(git_repository_path(repo));
    if (!is_inside(target, root) || (gitdir && (target == *gitdir || is_inside(target, *gitdir))))
        return CoreError::message(std::string(kWriteFailed) + "the link leads out of the working directory");
    return target;
}

// Writes `text` to a temporary file beside `target` and renames it over
// `target`, keeping the old file's permission bits.
Status replace_file(const std::string& target, const std::string& text) {
    struct stat old;
    bool had_old = stat(target.c_str(), &old) == 0;
    // The whole file is replaced, so a file the user made read-only stays
    // refused, as writing into it would be.
    if (had_old && S_ISREG(old.st_mode) && access(target.c_str(), W_OK) != 0) return write_error(errno);

    // Created with the usual permissions (the process's umask applies); an
    // existing file's own permission bits are carried over.
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        tmp = parent_of(target) + "/.gitignore.tmp-" + std::to_string(getpid()) + "-" +
              std::to_string(g_temp_counter.fetch_add(1));
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return write_error(errno);
    }
    if (fd < 0) return write_error(EEXIST);
    auto fail = [&](int err) -> Status {
        close(fd);
        unlink(tmp.c_str());
        return write_error(err);
    };
    if (had_old && S_ISREG(old.st_mode) && fchmod(fd, old.st_mode & 07777) != 0) return fail(errno);
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) return fail(errno);
    if (close(fd) != 0) {
        int err = errno;
        unlink(tmp.c_str());
        return write_error(err);
    }
    if (rename(tmp.c_str(), target.c_str()) != 0) {
        int err = errno;
        unlink(tmp.c_str());
        return write_error(err);
    }
    return {};
}

// The file's text when it is a regular file (links followed); empty when there
// is none; an error when it cannot be read or is not UTF-8.
Result<std::string> read_existing(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
    auto text = read_text_file(path);
    if (!text) return CoreError::message(kReadFailed + text.error().display());
    return text;
}

bool has_line(const std::string& text, const std::string& pattern) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (trim_unicode(std::string_view(text).substr(start, end - start)) == pattern) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

Status check_pattern_line(std::string_view pattern, PatternFile file) {
    const bool attributes = file == PatternFile::Attributes;
    const std::string_view refused = attributes ? std::string_view("\r\n\t\0", 4) : std::string_view("\r\n\0", 3);
    if (pattern.find_first_of(refused) == std::string_view::npos) return {};
    return CoreError::message(attributes ? "a Git LFS pattern is one line of .gitattributes: it cannot hold a line "
                                           "break, a tab or a NUL character"
                                         : "an ignore pattern is one line: it cannot hold a line break or a NUL character");
}

Status append_gitignore_pattern(git_repository* repo, std::string_view pattern) {
    const char* workdir = git_repository_workdir(repo);
    if (workdir == nullptr) return CoreError::no_workdir();
    std::string trimmed = trim_unicode(pattern);
    if (trimmed.empty()) return {};
    if (Status st = check_pattern_line(trimmed, PatternFile::Ignore); !st) return st;

    std::string base(workdir);
    if (!base.empty() && base.back() == '/') base.pop_back();
    std::string ignore_path = base + "/.gitignore";

    auto text = read_existing(ignore_path);
    if (!text) return std::move(text).error();
    if (has_line(*text, trimmed)) return {};

    std::string updated = *text;
    if (!updated.empty() && updated.back() != '\n') updated += '\n';
    updated += trimmed;
    updated += '\n';

    auto root = real_path(base);
    if (!root) return write_error(errno);
    auto target = write_target(repo, *root, ignore_path);
    if (!target) return std::move(target).error();
    return replace_file(*target, updated);
}

}  // namespace tw
