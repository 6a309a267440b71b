#include "core/hunks.hpp"

#include <cstdio>
#include <unordered_set>

#include "core/diff.hpp"
#include "core/git2.hpp"
#include "core/git_runner.hpp"
#include "core/staging.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

std::optional<uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::optional<uint32_t> range_start(std::string_view range) {
    return parse_u32(range.substr(0, range.find(',')));
}

bool needs_quotes(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') return true;
    }
    // git apply would trim blanks at the ends of an unquoted name.
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return blank(name.front()) || blank(name.back());
}

// A patch header name as git writes it: C-style quoted when it holds a
// control character, a quote, a backslash or blanks at an end; an unquoted
// name with a blank ends in a tab so nothing after it reads as a date.
std::string patch_name(std::string_view prefix, std::string_view path) {
    std::string name = std::string(prefix) + std::string(path);
    if (!needs_quotes(name)) {
        if (name.find(' ') != std::string::npos) name += '\t';
        return name;
    }
    std::string out = "\"";
    for (unsigned char c : name) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\v': out += "\\v"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[5];
                    std::snprintf(buf, sizeof buf, "\\%03o", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

struct PatchLine {
    char prefix;
    std::string_view bytes;  // the line as libgit2 holds it, line end included when it has one
    bool add_newline = false;
};

bool ends_line(std::string_view bytes) { return !bytes.empty() && bytes.back() == '\n'; }

// A line without a final newline must be the last line of each side of the
// patch it belongs to. A selection can put such a line before others (the last
// line of a file that lacks its newline kept as context while lines are added
// after it): there it gains a newline on the side that goes on, and a context
// line is split into its removal and its re-addition so the side that must
// match the file keeps the exact bytes.
std::vector<PatchLine> place_missing_newlines(const std::vector<PatchLine>& lines) {
    std::vector<PatchLine> out;
    out.reserve(lines.size() + 1);
    bool later_old = false, later_new = false;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        PatchLine line = *it;
        bool on_old = line.prefix != '+';
        bool on_new = line.prefix != '-';
        if (!ends_line(line.bytes)) {
            if (line.prefix == ' ' && later_old != later_new) {
                out.push_back({'+', line.bytes, later_new});
                out.push_back({'-', line.bytes, later_old});
                line.prefix = 0;
            } else if ((on_old && later_old) || (on_new && later_new)) {
                line.add_newline = true;
            }
        }
        if (line.prefix != 0) out.push_back(line);
        later_old = later_old || on_old;
        later_new = later_new || on_new;
    }
    return {out.rbegin(), out.rend()};
}

}  // namespace

Result<HunkStarts> parse_hunk_starts(std::string_view header) {
    auto fail = [&] { return CoreError::message("unparsable hunk header: " + utf8_lossy(header)); };
    if (header.size() < 4 || !header.starts_with("@@ -")) return fail();
    std::string_view rest = header.substr(4);
    size_t plus = rest.find(" +");
    if (plus == std::string_view::npos) return fail();
    std::string_view old_range = rest.substr(0, plus);
    std::string_view after = rest.substr(plus + 2);
    size_t close = after.find(" @@");
    if (close == std::string_view::npos) return fail();
    std::string_view new_range = after.substr(0, close);
    auto old_start = range_start(old_range);
    auto new_start = range_start(new_range);
    if (!old_start || !new_start) return fail();
    return HunkStarts{*old_start, *new_start};
}

namespace {

// The file's diff on the side the mode works on, with the delta of `path`.
struct FileChange {
    DiffPtr diff;
    size_t delta = 0;
};

Result<FileChange> load_file_change(git_repository* repo, const std::string& path, LineStageMode mode) {
    auto diff = workdir_diff(repo, path, mode == LineStageMode::Unstage, false);
    if (!diff) return std::move(diff).error();
    auto delta = find_file_delta(diff->get(), path);
    if (!delta) return std::move(delta).error();
    return FileChange{std::move(*diff), *delta};
}

bool is_link_mode(uint16_t mode) { return mode == GIT_FILEMODE_LINK; }
bool is_file_mode(uint16_t mode) { return mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE; }

// A change that a text patch cannot carry: the path turns from a file into a
// symbolic link or a submodule (the diff then lists its deletion and its
// addition as two deltas), or a link is created or deleted. `git apply` would
// keep or make a regular file there, or leave an empty link.
bool changes_file_kind(git_diff* diff, const FileChange& change, const std::string& path) {
    const git_diff_delta* d = git_diff_get_delta(diff, change.delta);
    if (d->status == GIT_DELTA_TYPECHANGE) return true;
    if (d->old_file.mode != 0 && d->new_file.mode != 0 &&
        is_file_mode(d->old_file.mode) != is_file_mode(d->new_file.mode))
        return true;
    if (is_link_mode(d->old_file.mode) != is_link_mode(d->new_file.mode)) return true;
    size_t n = git_diff_num_deltas(diff);
    for (size_t i = 0; i < n; ++i) {
        if (i == change.delta) continue;
        const git_diff_delta* other = git_diff_get_delta(diff, i);
        if ((other->new_file.path != nullptr && path == other->new_file.path) ||
            (other->old_file.path != nullptr && path == other->old_file.path))
            return true;
    }
    return false;
}

// The file's patch, when it still has hunk number `hunk`.
Result<PatchPtr> patch_with_hunk(const FileChange& change, std::string_view file, uint64_t hunk) {
    git_patch* raw_patch = nullptr;
    TW_GIT2_TRY(git_patch_from_diff(&raw_patch, change.diff.get(), change.delta));
    PatchPtr patch(raw_patch);
    size_t hunks = patch ? git_patch_num_hunks(patch.get()) : 0;
    if (hunk >= hunks)
        return CoreError::message("hunk " + std::to_string(hunk) + " no longer exists for " + utf8_lossy(file));
    return patch;
}

Result<std::string> patch_of_hunk(const FileChange& change, const std::string& path, std::string_view file,
                                  uint64_t hunk, const LineSelection& lines, LineStageMode mode) {
    auto found = patch_with_hunk(change, file, hunk);
    if (!found) return std::move(found).error();
    PatchPtr patch = std::move(*found);
    const git_diff_hunk* dh = nullptr;
    size_t count = 0;
    TW_GIT2_TRY(git_patch_get_hunk(&dh, &count, patch.get(), hunk));

    std::unordered_set<uint32_t> selected;
    if (lines) selected.insert(lines->begin(), lines->end());

    auto starts = parse_hunk_starts(trim_unicode(utf8_lossy(std::string_view(dh->header, dh->header_len))));
    if (!starts) return std::move(starts).error();

    // Unselected changes: staging leaves a removal as context and an addition
    // out; the reverse modes do the opposite, as their patch runs backwards.
    const bool reverse = mode != LineStageMode::Stage;
    std::vector<PatchLine> emitted;
    uint32_t old_count = 0, new_count = 0, changed = 0;
    uint32_t index = 0;
    for (size_t l = 0; l < count; ++l) {
        const git_diff_line* line = nullptr;
        TW_GIT2_TRY(git_patch_get_line_in_hunk(&line, patch.get(), hunk, l));
        char origin = line->origin;
        if (origin == GIT_DIFF_LINE_CONTEXT_EOFNL || origin == GIT_DIFF_LINE_ADD_EOFNL ||
            origin == GIT_DIFF_LINE_DEL_EOFNL || origin == GIT_DIFF_LINE_FILE_HDR ||
            origin == GIT_DIFF_LINE_HUNK_HDR || origin == GIT_DIFF_LINE_BINARY)
            continue;
        std::string_view bytes(line->content, line->content_len);
        bool is_selected = !lines || selected.count(index) != 0;
        ++index;
        if (origin == GIT_DIFF_LINE_ADDITION) {
            if (is_selected) {
                emitted.push_back({'+', bytes});
                ++new_count;
                ++changed;
            } else if (reverse) {
                emitted.push_back({' ', bytes});
                ++old_count;
                ++new_count;
            }
        } else if (origin == GIT_DIFF_LINE_DELETION) {
            if (is_selected) {
                emitted.push_back({'-', bytes});
                ++old_count;
                ++changed;
            } else if (!reverse) {
                emitted.push_back({' ', bytes});
                ++old_count;
                ++new_count;
            }
        } else {
            emitted.push_back({' ', bytes});
            ++old_count;
            ++new_count;
        }
    }
    if (changed == 0) return CoreError::message("no changed lines selected");

    std::string text;
    text += "--- " + patch_name("a/", path) + "\n";
    text += "+++ " + patch_name("b/", path) + "\n";
    text += "@@ -" + std::to_string(starts->old_start) + "," + std::to_string(old_count) + " +" +
            std::to_string(starts->new_start) + "," + std::to_string(new_count) + " @@\n";
    for (const PatchLine& line : place_missing_newlines(emitted)) {
        text += line.prefix;
        text += line.bytes;
        if (line.add_newline) {
            text += '\n';
        } else if (!ends_line(line.bytes)) {
            text += "\n\\ No newline at end of file\n";
        }
    }
    return text;
}

// A change of the file's kind moves as a whole, through the file-level
// operation of the same direction, as `git add` of the path would stage it;
// picking some of its lines has no meaning and is refused before anything is
// touched.
Status apply_whole_change(git_repository* repo, const FileChange& change, const std::string& path,
                          std::string_view file, uint64_t hunk, const LineSelection& lines, LineStageMode mode) {
    if (auto found = patch_with_hunk(change, file, hunk); !found) return std::move(found).error();
    if (lines)
        return CoreError::message("lines of " + utf8_lossy(file) +
                                  " cannot be picked one by one: it is a symbolic link or a submodule on one side "
                                  "of the change; stage, unstage or discard the whole hunk");
    switch (mode) {
        case LineStageMode::Stage: return stage_path(repo, path);
        case LineStageMode::Unstage: return unstage_path(repo, path);
        case LineStageMode::Discard: return discard_path(repo, path);
    }
    return {};
}

}  // namespace

Result<std::string> build_hunk_patch(git_repository* repo, std::string_view file, uint64_t hunk,
                                     const LineSelection& lines, LineStageMode mode) {
    auto path = repo_file_path(file);
    if (!path) return std::move(path).error();
    auto change = load_file_change(repo, *path, mode);
    if (!change) return std::move(change).error();
    return patch_of_hunk(*change, *path, file, hunk, lines, mode);
}

Status stage_lines(git_repository* repo, std::string_view file, uint64_t hunk, const LineSelection& lines,
                   LineStageMode mode) {
    auto path = repo_file_path(file);
    if (!path) return std::move(path).error();
    auto change = load_file_change(repo, *path, mode);
    if (!change) return std::move(change).error();
    if (changes_file_kind(change->diff.get(), *change, *path))
        return apply_whole_change(repo, *change, *path, file, hunk, lines, mode);
    auto patch = patch_of_hunk(*change, *path, file, hunk, lines, mode);
    if (!patch) return std::move(patch).error();
    const char* workdir = git_repository_workdir(repo);
    if (workdir == nullptr) return CoreError::no_workdir();

    std::vector<std::string> args = {"apply"};
    if (mode != LineStageMode::Discard) args.emplace_back("--cached");
    if (mode != LineStageMode::Stage) args.emplace_back("--reverse");
    args.emplace_back("--whitespace=nowarn");
    args.emplace_back("-");
    auto run = run_git_stdin(workdir, args, *patch);
    if (!run) return std::move(run).error();
    return {};
}

}  // namespace tw
