/*
 * Stores and loads small text files so that a reader finds either the old or the new content, not
 * a mixture. A save goes from write_temp_file through copy_to_backup to a rename and
 * sync_directory; a load tries the target, then the backup, with the caller's parse function.
 * Companion names come from with_extension, which keeps them in the target's folder, so both
 * renames stay within one folder. The only shared state is the map of mutexes in persist_lock.
 * Nothing here takes those locks itself: callers hold them around a save.
 */
#include "app/persist.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "core/base/text.hpp"

namespace tw {

namespace {

constexpr std::string_view kAppIdentifier = "com.tarnwick.app";

// For messages only: a file name may hold bytes that are not UTF-8, so the result must not be used
// to open a file.
std::string display_path(const std::string& path) { return utf8_lossy(path); }

// Stops at one character, so the root stays "/", while "/home/u//" becomes "/home/u".
std::string without_trailing_slashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string home_dir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to report, hence the fallback size. The entry's
    // strings live in this buffer, so the folder is copied into the returned string before the
    // buffer goes.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return found->pw_dir;
    }
    return {};
}

// Writes all of `bytes` to `fd`, retrying short writes and interruptions.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // After a short write the view holds what is left: of 10 bytes with 4 written, the next
        // round offers 6.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Creates a new file next to `path` under a temporary name that no other file
// has (O_EXCL); the name's number starts at the current time. Gives the open
// descriptor and its name, or -1 with errno set.
int create_unique_temp(const std::string& path, std::string& temp_path) {
    uint64_t number = epoch_nanos();
    for (int attempt = 0; attempt < 1000; ++attempt, ++number) {
        temp_path = temp_path_of(path, number);
        // The mode carries over to the saved file, because the rename puts this very file in the
        // target's place.
        int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Only a taken name is worth another number; any other failure would come back for each
        // one.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes, flushes to the disk and closes a new temporary file for `path`.
// On failure the temporary file is gone again and the error number is given.
int write_temp_file(const std::string& path, std::string_view bytes, std::string& temp_path) {
    int fd = create_unique_temp(path, temp_path);
    if (fd < 0) return errno;
    int err = 0;
    // The data must reach the disk before the caller renames the file, or a crash could leave the
    // final name on incomplete content. The short circuit keeps errno that of the first call that
    // failed.
    if (!write_all(fd, bytes) || ::fsync(fd) != 0) err = errno;
    // The descriptor is closed in either case, but an earlier error is the one reported.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) ::unlink(temp_path.c_str());
    return err;
}

// The whole content of a file, or the error number.
int read_all(const std::string& path, std::string& out) {
    // O_NONBLOCK: a FIFO in place of the file reads as empty instead of hanging.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    // A failed open leaves `out` as it was and a failed read leaves a part, so callers look at the
    // returned number first.
    out.clear();
    char buffer[16384];
    int err = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return err;
}

// The file as UTF-8 text, or the reason it cannot be read.
Result<std::string> read_utf8_file(const std::string& path) {
    std::string text;
    if (int err = read_all(path, text); err != 0) return CoreError::message(os_error_text(err));
    if (!is_valid_utf8(text)) return CoreError::message("stream did not contain valid UTF-8");
    return text;
}

// Replaces the backup with a copy of the current target. The copy is written
// under a temporary name and renamed, so a backup is never half-written
// either. Failures are ignored: the save goes on without a fresh backup.
void copy_to_backup(const std::string& target, const std::string& backup) {
    std::string bytes;
    // An unreadable target leaves the previous backup in place.
    if (read_all(target, bytes) != 0) return;
    std::string temp;
    // The target's own temporary file still exists here, and its name has the same form:
    // "tabs.json" and "tabs.bak" both lead to "tabs.tmp." and a number. Exclusive creation keeps
    // the two apart.
    if (write_temp_file(backup, bytes, temp) != 0) return;
    if (::rename(temp.c_str(), backup.c_str()) != 0) ::unlink(temp.c_str());
}

// A rename changes the folder, which needs its own flush for the new name to outlast a power loss.
// An empty `dir` stands for the current folder.
void sync_directory(const std::string& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // the rename is done; a failure here changes nothing for the caller
    ::close(fd);
}

// "/a/b.json" gives "/a", "/b.json" gives "/", and a bare "b.json" gives an empty text.
std::string parent_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// `path` with the extension of its file name replaced (or added when it has none).
std::string with_extension(const std::string& path, std::string_view extension) {
    auto slash = path.rfind('/');
    size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    auto dot = path.rfind('.');
    std::string out;
    // Only a dot after the first character of the file name starts an extension. In "/a.d/tabs"
    // the dot is at 2 and the name starts at 5, so the extension is added; ".conf" likewise
    // becomes ".conf.bak".
    if (dot == std::string::npos || dot <= name_start) {
        out = path;
    } else {
        out = path.substr(0, dot);
    }
    out += '.';
    out += extension;
    return out;
}

// `depth` must not be negative: the cast would turn it into an enormous count.
void append_indent(std::string& out, int depth) {
    out += '\n';
    out.append(static_cast<size_t>(depth) * 2, ' ');
}

}  // namespace

ConfigDir app_config_dir() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        std::string home = home_dir();
        if (home.empty()) return std::nullopt;
        base = without_trailing_slashes(home);
        // A home of "/" already ends in the separator and gives "/.config", not "//.config".
        if (base != "/") base += '/';
        base += ".config";
    }
    base = without_trailing_slashes(base);
    if (base != "/") base += '/';
    base += kAppIdentifier;
    return base;
}

std::optional<std::string> config_file_path(const ConfigDir& dir, std::string_view file_name) {
    if (!dir) return std::nullopt;
    std::string path = *dir;
    if (path.empty() || path.back() != '/') path += '/';
    path += file_name;
    return path;
}

std::string backup_path_of(const std::string& path) { return with_extension(path, "bak"); }

std::string temp_path_of(const std::string& path, uint64_t number) {
    return with_extension(path, "tmp." + std::to_string(number));
}

uint64_t epoch_nanos() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return nanos > 0 ? static_cast<uint64_t>(nanos) : 0;
}

// Entries are never removed and each mutex has its own allocation, so the returned reference stays
// valid while the map grows. Paths are compared as text: two spellings of one file get two
// mutexes.
std::mutex& persist_lock(const std::string& path) {
    static std::mutex registry_mutex;
    static std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> locks;
    std::lock_guard guard(registry_mutex);
    auto& slot = locks[path];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

// One pass over the characters, without parsing, so the input must be well-formed and free of
// blanks between tokens. `depth` counts the open containers: in {"a":[1,2]} the numbers stand at
// depth 2, four spaces in.
std::string pretty_json(std::string_view compact) {
    std::string out;
    out.reserve(compact.size() * 2);
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < compact.size(); ++i) {
        char c = compact[i];
        if (in_string) {
            out += c;
            // The character after a backslash is copied along with it, so an escaped quote does
            // not end the string.
            if (c == '\\' && i + 1 < compact.size()) {
                out += compact[++i];
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                out += c;
                break;
            case '{':
            case '[':
                out += c;
                if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
                    out += compact[++i];  // an empty container stays on one line
                } else {
                    append_indent(out, ++depth);
                }
                break;
            case '}':
            case ']':
                // The level drops first, so the closing bracket lines up with the line that opened
                // it.
                append_indent(out, --depth);
                out += c;
                break;
            case ',':
                out += c;
                append_indent(out, depth);
                break;
            case ':':
                out += ": ";
                break;
            default:
                out += c;
        }
    }
    return out;
}

Status save_text_atomic(const std::string& path, std::string_view json_text) {
    std::string parent = parent_of(path);
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) {
            return CoreError::message("failed to create directory " + display_path(parent) + ": " +
                                      os_error_text(ec.value()));
        }
    }

    std::string temp;
    // Written before the backup is touched: a full disk here leaves both the target and its backup
    // as they were.
    if (int err = write_temp_file(path, json_text, temp); err != 0) {
        return CoreError::message("failed to write temp file " + display_path(temp) + ": " + os_error_text(err));
    }

    struct stat st {};
    // An empty target is not copied, since it would replace a backup that may still hold a record.
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) copy_to_backup(path, backup_path_of(path));

    if (::rename(temp.c_str(), path.c_str()) != 0) {
        // Kept before unlink, which can overwrite errno.
        int err = errno;
        ::unlink(temp.c_str());
        return CoreError::message("failed to atomically replace " + display_path(path) + ": " + os_error_text(err));
    }
    sync_directory(parent);
    return {};
}

void report_line(std::string_view line) {
    // Text and line break go out in one call, so lines from several threads do not mix.
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void report_load_error(const CoreError& error) { report_line("Persistence load error: " + error.display()); }

namespace persist_detail {

Result<LoadOutcome> load_with_recovery(const std::string& path, const TryParse& parse) {
    const std::string backup = backup_path_of(path);
    // More than a test: a successful parse leaves the record with the caller's function, so each
    // true result is followed by returning Parsed without parsing again.
    auto backup_parses = [&]() {
        struct stat st {};
        if (::stat(backup.c_str(), &st) != 0) return false;
        auto text = read_utf8_file(backup);
        return text.ok() && !parse(*text).has_value();
    };

    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (!backup_parses()) return LoadOutcome::Default;
        report_line("Warning: primary file " + display_path(path) + " missing; recovered from backup " +
                    display_path(backup));
        return LoadOutcome::Parsed;
    }

    std::string primary_error;
    std::string final_template;
    auto text = read_utf8_file(path);
    if (!text) {
        primary_error = text.error().display();
        report_line("Error reading " + display_path(path) + ": " + primary_error + "; attempting recovery from backup...");
        final_template = "failed to read ";
    } else {
        // An empty optional means success here; a value is the reader's error text.
        auto parse_error = parse(*text);
        if (!parse_error) return LoadOutcome::Parsed;
        primary_error = *parse_error;
        report_line("Error parsing " + display_path(path) + ": " + primary_error + "; attempting recovery from backup...");
        final_template = "failed to parse ";
    }

    if (backup_parses()) {
        report_line("Successfully recovered " + display_path(path) + " from backup " + display_path(backup));
        return LoadOutcome::Parsed;
    }
    // The reason given is the primary file's; why the backup failed is not told.
    return CoreError::message(final_template + display_path(path) + " and backup unavailable: " + primary_error);
}

}  // namespace persist_detail

}  // namespace tw
