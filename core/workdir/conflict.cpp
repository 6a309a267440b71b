#include "core/workdir/conflict.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

#include "core/base/json.hpp"
#include "core/base/regular_file.hpp"
#include "core/workdir/staging.hpp"
#include "core/base/text.hpp"

namespace tw {

void write_json(std::string& out, const ConflictSegment& v) {
    JsonObject o(out);
    o.field("isConflict", v.is_conflict).field("lines", v.lines).field("ours", v.ours).field("theirs", v.theirs);
}

std::vector<std::string> split_text_lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        size_t end = lf;
        if (end > start && text[end - 1] == '\r') --end;
        lines.emplace_back(text.substr(start, end - start));
        start = lf + 1;
    }
    return lines;
}

namespace {

// A marker is seven of its character at the very start of a line; whatever
// follows (a label, more marker characters) is not looked at.
bool is_marker(const std::string& line, char c) {
    if (line.size() < 7) return false;
    for (size_t i = 0; i < 7; ++i)
        if (line[i] != c) return false;
    return true;
}

std::string quoted(std::string_view file) { return "`" + std::string(file) + "`"; }

CoreError read_error(std::string_view file, const std::string& reason) {
    return CoreError::message("failed to read " + std::string(file) + ": " + reason);
}
CoreError write_error(std::string_view file, const std::string& reason) {
    return CoreError::message("failed to write " + std::string(file) + ": " + reason);
}

bool is_within(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

std::string real_or_empty(const char* path) {
    if (path == nullptr) return {};
    char buf[PATH_MAX];
    if (realpath(path, buf) == nullptr) return {};
    return buf;
}

// Where a read or a write of the checked path `abs` lands: the path itself, or,
// when it is a symbolic link, its target. A target outside the working tree, or
// inside the repository's own files, is refused: a link in a cloned repository
// must not make the editor overwrite (or show) a file elsewhere.
Result<std::string> landing_path(git_repository* repo, const std::string& abs, std::string_view file) {
    struct stat st;
    if (lstat(abs.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return abs;
    std::string target = real_or_empty(abs.c_str());
    std::string root = real_or_empty(git_repository_workdir(repo));
    std::string gitdir = real_or_empty(git_repository_path(repo));
    std::string common = real_or_empty(git_repository_commondir(repo));
    bool inside = !target.empty() && !root.empty() && is_within(target, root) &&
                  (gitdir.empty() || (target != gitdir && !is_within(target, gitdir))) &&
                  (common.empty() || (target != common && !is_within(target, common)));
    if (!inside)
        return CoreError::message("repo path " + quoted(file) +
                                  " is a symbolic link that does not lead to a file of the working tree");
    return target;
}

// The permission bits a newly created file gets from this process.
mode_t new_file_mode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 0644;
}

// The temporary file's name beside a target named `name`: a short piece of
// that name, so that a stray file tells what it belonged to, and a bounded
// length, so that it fits the file system's limit of 255 bytes whatever the
// target's own length.
std::string temp_name_for(std::string_view name) {
    constexpr size_t kKeep = 32;
    size_t keep = std::min(name.size(), kKeep);
    // Never cut inside a UTF-8 sequence.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return "." + std::string(name.substr(0, keep)) + ".tarnwick-XXXXXX";
}

// Writes `content` to a temporary file beside `target` and renames it over the
// target. Answers 0 or the errno of the failing step; the temporary file never
// stays behind.
int replace_file(const std::string& target, std::string_view content) {
    mode_t mode;
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        // A file the user may not write stays as it is, as an in-place write
        // would leave it.
        if (access(target.c_str(), W_OK) != 0) return errno;
        mode = st.st_mode & 07777;
    } else if (errno == ENOENT) {
        mode = new_file_mode();
    } else {
        return errno;
    }

    size_t slash = target.rfind('/');
    std::string tmp = target.substr(0, slash + 1) + temp_name_for(std::string_view(target).substr(slash + 1));
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int err = 0;
    size_t done = 0;
    while (err == 0 && done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno != EINTR) err = errno;
            continue;
        }
        done += static_cast<size_t>(n);
    }
    if (err == 0 && fchmod(fd, mode) != 0) err = errno;
    if (err == 0 && fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && rename(tmp.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) unlink(tmp.c_str());
    return err;
}

// Reads the text the conflict operations work on.
Result<std::vector<ConflictChunk>> load_chunks(git_repository* repo, std::string_view file, std::string* text) {
    auto read = read_workdir_text(repo, file);
    if (!read) return std::move(read).error();
    *text = std::move(*read);
    return parse_conflicts(*text);
}

using Replacement = std::vector<std::string>;

// Rewrites the file with block `block` replaced by what `pick` gives for it.
template <class Pick>
Status rewrite_block(git_repository* repo, std::string_view file, uint64_t block, Pick pick) {
    std::string text;
    auto chunks = load_chunks(repo, file, &text);
    if (!chunks) return std::move(chunks).error();

    std::vector<std::string> out;
    uint64_t number = 0;
    bool found = false;
    for (const ConflictChunk& c : *chunks) {
        const std::vector<std::string>* part = &c.lines;
        Result<Replacement> replacement = Replacement{};
        if (c.is_conflict) {
            if (number == block) {
                found = true;
                replacement = pick(c);
                if (!replacement) return std::move(replacement).error();
                part = &*replacement;
            } else {
                part = &c.raw;
            }
            ++number;
        }
        out.insert(out.end(), part->begin(), part->end());
    }
    if (!found)
        return CoreError::message("conflict block " + std::to_string(block) + " not found in " + std::string(file));

    std::string result;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i > 0) result += '\n';
        result += out[i];
    }
    if (!text.empty() && text.back() == '\n') result += '\n';
    return write_workdir_text(repo, file, result);
}

}  // namespace

Result<std::vector<ConflictChunk>> parse_conflicts(std::string_view text) {
    enum class Section { Ours, Base, Theirs };
    std::vector<ConflictChunk> chunks;
    ConflictChunk plain;
    ConflictChunk block;
    bool in_block = false;
    Section section = Section::Ours;

    for (std::string& line : split_text_lines(text)) {
        if (!in_block) {
            if (is_marker(line, '<')) {
                if (!plain.lines.empty()) chunks.push_back(std::move(plain));
                plain = ConflictChunk{};
                block = ConflictChunk{};
                block.is_conflict = true;
                block.raw.push_back(std::move(line));
                in_block = true;
                section = Section::Ours;
            } else {
                plain.lines.push_back(std::move(line));
            }
            continue;
        }
        block.raw.push_back(line);
        if (is_marker(line, '>')) {
            chunks.push_back(std::move(block));
            in_block = false;
        } else if (is_marker(line, '=')) {
            section = Section::Theirs;
        } else if (is_marker(line, '|')) {
            section = Section::Base;
        } else if (section == Section::Ours) {
            block.ours.push_back(std::move(line));
        } else if (section == Section::Theirs) {
            block.theirs.push_back(std::move(line));
        }
    }
    if (in_block) return CoreError::message("unterminated conflict markers in file");
    if (!plain.lines.empty()) chunks.push_back(std::move(plain));
    return chunks;
}

Result<std::string> resolve_workdir_path(git_repository* repo, std::string_view file) {
    const CoreError invalid = CoreError::message("invalid repository path: " + std::string(file));
    if (file.empty() || file.front() == '/') return invalid;

    // "." and empty components name nothing; ".." would leave the tree.
    std::string rel;
    size_t start = 0;
    while (start <= file.size()) {
        size_t end = std::min(file.find('/', start), file.size());
        std::string_view part = file.substr(start, end - start);
        if (part == "..") return invalid;
        if (!part.empty() && part != ".") {
            if (!rel.empty()) rel += '/';
            rel += part;
        }
        start = end + 1;
    }
    if (!rel.empty()) {
        auto checked = check_index_path(rel);
        if (!checked) return std::move(checked).error();
    }

    const char* dir = git_repository_workdir(repo);
    if (dir == nullptr) return CoreError::no_workdir();
    std::string workdir(dir);
    if (!workdir.empty() && workdir.back() != '/') workdir += '/';
    if (Status st = check_no_symlinked_parent(workdir, rel, file); !st) return std::move(st).error();
    if (rel.empty()) {
        // "." names the working directory itself.
        if (workdir.size() > 1) workdir.pop_back();
        return workdir;
    }
    return workdir + rel;
}

Result<std::string> read_workdir_text(git_repository* repo, std::string_view file) {
    auto abs = resolve_workdir_path(repo, file);
    if (!abs) return std::move(abs).error();
    auto at = landing_path(repo, *abs, file);
    if (!at) return std::move(at).error();

    auto text = read_text_file(*at);
    if (!text) return read_error(file, text.error().display());
    return text;
}

Status write_workdir_text(git_repository* repo, std::string_view file, std::string_view content) {
    auto abs = resolve_workdir_path(repo, file);
    if (!abs) return std::move(abs).error();
    auto at = landing_path(repo, *abs, file);
    if (!at) return std::move(at).error();
    if (int err = replace_file(*at, content); err != 0) return write_error(file, os_error_text(err));
    return {};
}

Result<std::vector<ConflictSegment>> load_conflict_segments(git_repository* repo, std::string_view file) {
    std::string text;
    auto chunks = load_chunks(repo, file, &text);
    if (!chunks) return std::move(chunks).error();
    std::vector<ConflictSegment> segments;
    segments.reserve(chunks->size());
    for (ConflictChunk& c : *chunks) {
        segments.push_back(ConflictSegment{c.is_conflict, std::move(c.lines), std::move(c.ours), std::move(c.theirs)});
    }
    return segments;
}

Status apply_conflict_choice(git_repository* repo, std::string_view file, uint64_t block, std::string_view choice) {
    return rewrite_block(repo, file, block, [choice](const ConflictChunk& c) -> Result<Replacement> {
        if (choice == "ours") return c.ours;
        if (choice == "theirs") return c.theirs;
        if (choice == "both") {
            Replacement both = c.ours;
            both.insert(both.end(), c.theirs.begin(), c.theirs.end());
            return both;
        }
        return CoreError::message("unknown conflict choice: " + std::string(choice));
    });
}

Status apply_conflict_text(git_repository* repo, std::string_view file, uint64_t block, std::string_view text) {
    Replacement lines = split_text_lines(text);
    return rewrite_block(repo, file, block, [&lines](const ConflictChunk&) -> Result<Replacement> { return lines; });
}

}  // namespace tw
