#include "core/workdir/hunks.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "core/workdir/diff.hpp"
#include "core/workdir/diff_slice.hpp"
#include "core/base/git2.hpp"
#include "core/base/git_runner.hpp"
#include "core/base/index_lock.hpp"
#include "core/base/regular_file.hpp"
#include "core/workdir/staging.hpp"
#include "core/base/text.hpp"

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

// One side of the file's diff: a blob's bytes, or the working-tree file's in
// the form the index holds (after the filters that turn line ends and ident
// back), as libgit2's diff reads them.
struct SideText {
    std::optional<git_oid> blob_id;  // when it is a blob's content
    BlobPtr blob;
    std::string owned;
    git_buf filtered = GIT_BUF_INIT;
    std::string_view bytes;
    SideText() = default;
    SideText(const SideText&) = delete;
    SideText& operator=(const SideText&) = delete;
    ~SideText() { git_buf_dispose(&filtered); }
};

// A text larger than this is left to libgit2, which calls it binary.
constexpr size_t kMaxDiffBytes = 0x20000000;

// A loose object is read as a stream: its bytes as git reads them, without
// libgit2 hashing the whole content again on the way in. A packed one is
// looked up as usual. Nothing for a blob too large to diff as text.
std::unique_ptr<SideText> blob_text(git_repository* repo, const git_oid& id) {
    git_odb* raw_odb = nullptr;
    if (git_repository_odb(&raw_odb, repo) < 0) {
        git_error_clear();
        return nullptr;
    }
    OdbPtr odb(raw_odb);
    size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    if (git_odb_read_header(&size, &type, odb.get(), &id) < 0 || type != GIT_OBJECT_BLOB || size > kMaxDiffBytes) {
        git_error_clear();
        return nullptr;
    }
    auto side = std::make_unique<SideText>();
    side->blob_id = id;
    git_odb_stream* stream = nullptr;
    if (git_odb_open_rstream(&stream, &size, &type, odb.get(), &id) == 0) {
        side->owned.resize(size);
        size_t got = 0;
        while (got < size) {
            int n = git_odb_stream_read(stream, side->owned.data() + got, size - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        git_odb_stream_free(stream);
        if (got == size && type == GIT_OBJECT_BLOB) {
            side->bytes = side->owned;
            return side;
        }
        side->owned.clear();
    }
    git_error_clear();
    git_blob* raw = nullptr;
    if (git_blob_lookup(&raw, repo, &id) < 0) {
        git_error_clear();
        return nullptr;
    }
    side->blob.reset(raw);
    side->bytes = {static_cast<const char*>(git_blob_rawcontent(raw)), static_cast<size_t>(git_blob_rawsize(raw))};
    return side;
}

std::unique_ptr<SideText> workdir_text(git_repository* repo, const std::string& path) {
    const char* workdir = git_repository_workdir(repo);
    if (workdir == nullptr) return nullptr;
    auto read = read_regular_file(std::string(workdir) + path);
    if (!read) return nullptr;
    auto side = std::make_unique<SideText>();
    side->owned = std::move(*read);
    git_filter_list* raw_filters = nullptr;
    if (git_filter_list_load(&raw_filters, repo, nullptr, path.c_str(), GIT_FILTER_TO_ODB,
                             GIT_FILTER_ALLOW_UNSAFE) < 0) {
        git_error_clear();
        return nullptr;
    }
    if (raw_filters == nullptr) {
        side->bytes = side->owned;
        return side;
    }
    int rc = git_filter_list_apply_to_buffer(&side->filtered, raw_filters, side->owned.data(), side->owned.size());
    git_filter_list_free(raw_filters);
    if (rc < 0) {
        git_error_clear();
        return nullptr;
    }
    side->bytes = {side->filtered.ptr, side->filtered.size};
    return side;
}

// The file's patch, its lines numbered from `lines_above` + 1 (a patch of a
// slice of both sides), with the bytes its lines point into and the index's
// blob it was made from.
struct FilePatch {
    std::unique_ptr<SideText> old_side, new_side;
    PatchPtr patch;
    uint32_t lines_above = 0;
    std::optional<git_oid> index_id;  // the index's side: old when unstaged, new when staged
};

// The diff of only the changed middle of both sides when that gives the
// whole file's hunks (see core/diff_slice); nothing when it cannot be used.
std::optional<FilePatch> sliced_patch(std::unique_ptr<SideText> old_side, std::unique_ptr<SideText> new_side) {
    if (!old_side || !new_side) return std::nullopt;
    std::string_view old_bytes = old_side->bytes, new_bytes = new_side->bytes;
    if (old_bytes.size() > kMaxDiffBytes || new_bytes.size() > kMaxDiffBytes) return std::nullopt;
    git_diff_options opts;
    git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
    auto slice = safe_diff_slice(old_bytes, new_bytes, opts.context_lines);
    if (!slice) return std::nullopt;
    git_patch* raw_patch = nullptr;
    if (git_patch_from_buffers(&raw_patch, old_bytes.data() + slice->old_begin, slice->old_end - slice->old_begin,
                               nullptr, new_bytes.data() + slice->new_begin, slice->new_end - slice->new_begin,
                               nullptr, &opts) < 0) {
        git_error_clear();
        return std::nullopt;
    }
    FilePatch out;
    out.old_side = std::move(old_side);
    out.new_side = std::move(new_side);
    out.patch.reset(raw_patch);
    out.lines_above = slice->lines_above;
    return out;
}

// Lines libgit2 diffs with its default driver: no "diff" attribute (which
// can make the file binary or name a driver of its own).
bool default_diff_driver(git_repository* repo, const std::string& path) {
    const char* value = nullptr;
    if (git_attr_get(&value, repo, 0, path.c_str(), "diff") < 0) {
        git_error_clear();
        return false;
    }
    return git_attr_value(value) == GIT_ATTR_VALUE_UNSPECIFIED;
}

// The unstaged diff of a tracked plain file without asking libgit2 for the
// working tree's status, which hashes the whole file when the index holds no
// file data for it (as after every staged hunk): the index entry's blob
// against the file's bytes, as that status would compare them. Nothing when
// anything about the path is out of the ordinary; libgit2 then decides.
std::optional<FilePatch> quick_unstaged_patch(git_repository* repo, const std::string& path) {
    const char* workdir = git_repository_workdir(repo);
    if (workdir == nullptr) return std::nullopt;
    git_index* raw_index = nullptr;
    if (git_repository_index(&raw_index, repo) < 0) {
        git_error_clear();
        return std::nullopt;
    }
    IndexPtr index(raw_index);
    // Parsed again only when its file changed; the entry is checked once more
    // under the index lock before anything is written.
    if (git_index_read(index.get(), 0) < 0 || (git_index_caps(index.get()) & GIT_INDEX_CAPABILITY_IGNORE_CASE) != 0) {
        git_error_clear();
        return std::nullopt;
    }
    const git_index_entry* entry = git_index_get_bypath(index.get(), path.c_str(), 0);
    if (entry == nullptr || !is_file_mode(static_cast<uint16_t>(entry->mode)) ||
        (entry->flags & GIT_INDEX_ENTRY_VALID) != 0 ||
        (entry->flags_extended & (GIT_INDEX_ENTRY_INTENT_TO_ADD | GIT_INDEX_ENTRY_SKIP_WORKTREE)) != 0)
        return std::nullopt;
    // A regular file reached through real folders only: the status never
    // follows a link to a folder.
    struct stat st;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (lstat((std::string(workdir) + path.substr(0, slash)).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return std::nullopt;
    }
    if (lstat((std::string(workdir) + path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (!default_diff_driver(repo, path)) return std::nullopt;
    const git_oid id = entry->id;
    auto out = sliced_patch(blob_text(repo, id), workdir_text(repo, path));
    if (!out) return std::nullopt;
    out->index_id = id;
    return out;
}

// The patch of the file's delta in its diff, on a slice when that is safe.
Result<FilePatch> diff_patch(git_repository* repo, const FileChange& change, const std::string& path,
                             LineStageMode mode) {
    const git_diff_delta* d = git_diff_get_delta(change.diff.get(), change.delta);
    const bool staged = mode == LineStageMode::Unstage;
    std::optional<FilePatch> found;
    if (d->status == GIT_DELTA_MODIFIED && (d->flags & GIT_DIFF_FLAG_BINARY) == 0 &&
        is_file_mode(d->old_file.mode) && is_file_mode(d->new_file.mode) && default_diff_driver(repo, path))
        found = sliced_patch(blob_text(repo, d->old_file.id),
                             staged ? blob_text(repo, d->new_file.id) : workdir_text(repo, path));
    if (!found) {
        found.emplace();
        git_patch* raw_patch = nullptr;
        TW_GIT2_TRY(git_patch_from_diff(&raw_patch, change.diff.get(), change.delta));
        found->patch.reset(raw_patch);
    }
    const git_diff_file& index_side = staged ? d->new_file : d->old_file;
    if ((index_side.flags & GIT_DIFF_FLAG_VALID_ID) != 0 && !git_oid_is_zero(&index_side.id))
        found->index_id = index_side.id;
    return std::move(*found);
}

// The patch of `file` on the mode's side, and its diff when libgit2 made it.
struct FileSide {
    std::optional<FileChange> change;
    FilePatch patch;
};

Result<FileSide> load_file_side(git_repository* repo, const std::string& path, LineStageMode mode) {
    FileSide out;
    if (mode != LineStageMode::Unstage) {
        if (auto quick = quick_unstaged_patch(repo, path)) {
            out.patch = std::move(*quick);
            return out;
        }
    }
    auto change = load_file_change(repo, path, mode);
    if (!change) return std::move(change).error();
    out.change = std::move(*change);
    auto patch = diff_patch(repo, *out.change, path, mode);
    if (!patch) return std::move(patch).error();
    out.patch = std::move(*patch);
    return out;
}

Status check_hunk_exists(const FilePatch& fp, std::string_view file, uint64_t hunk) {
    size_t hunks = fp.patch ? git_patch_num_hunks(fp.patch.get()) : 0;
    if (hunk >= hunks)
        return CoreError::message("hunk " + std::to_string(hunk) + " no longer exists for " + utf8_lossy(file));
    return {};
}

// The chosen changes of one hunk, as the lines of a one-hunk patch.
struct SelectedHunk {
    FilePatch source;  // what the lines point into
    HunkStarts starts;
    uint32_t old_count = 0, new_count = 0;
    std::vector<PatchLine> lines;
};

Result<SelectedHunk> select_hunk_lines(FilePatch source, std::string_view file, uint64_t hunk,
                                       const LineSelection& lines, LineStageMode mode) {
    if (Status exists = check_hunk_exists(source, file, hunk); !exists) return std::move(exists).error();
    SelectedHunk out;
    out.source = std::move(source);
    git_patch* patch = out.source.patch.get();
    const git_diff_hunk* dh = nullptr;
    size_t count = 0;
    TW_GIT2_TRY(git_patch_get_hunk(&dh, &count, patch, hunk));

    std::unordered_set<uint32_t> selected;
    if (lines) selected.insert(lines->begin(), lines->end());

    auto starts = parse_hunk_starts(trim_unicode(utf8_lossy(std::string_view(dh->header, dh->header_len))));
    if (!starts) return std::move(starts).error();
    out.starts = *starts;
    out.starts.old_start += out.source.lines_above;
    out.starts.new_start += out.source.lines_above;

    // Unselected changes: staging leaves a removal as context and an addition
    // out; the reverse modes do the opposite, as their patch runs backwards.
    const bool reverse = mode != LineStageMode::Stage;
    std::vector<PatchLine> emitted;
    uint32_t changed = 0;
    uint32_t index = 0;
    for (size_t l = 0; l < count; ++l) {
        const git_diff_line* line = nullptr;
        TW_GIT2_TRY(git_patch_get_line_in_hunk(&line, patch, hunk, l));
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
                ++out.new_count;
                ++changed;
            } else if (reverse) {
                emitted.push_back({' ', bytes});
                ++out.old_count;
                ++out.new_count;
            }
        } else if (origin == GIT_DIFF_LINE_DELETION) {
            if (is_selected) {
                emitted.push_back({'-', bytes});
                ++out.old_count;
                ++changed;
            } else if (!reverse) {
                emitted.push_back({' ', bytes});
                ++out.old_count;
                ++out.new_count;
            }
        } else {
            emitted.push_back({' ', bytes});
            ++out.old_count;
            ++out.new_count;
        }
    }
    if (changed == 0) return CoreError::message("no changed lines selected");
    out.lines = place_missing_newlines(emitted);
    return out;
}

std::string patch_text(const std::string& path, const SelectedHunk& h) {
    std::string text;
    text += "--- " + patch_name("a/", path) + "\n";
    text += "+++ " + patch_name("b/", path) + "\n";
    text += "@@ -" + std::to_string(h.starts.old_start) + "," + std::to_string(h.old_count) + " +" +
            std::to_string(h.starts.new_start) + "," + std::to_string(h.new_count) + " @@\n";
    for (const PatchLine& line : h.lines) {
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

// The bytes of `target` with the hunk applied, forwards (its old side
// replaced by its new side) or in reverse; nothing when the hunk's side does
// not stand in `target` exactly at its place, which `git apply` then judges.
std::optional<std::string> spliced(std::string_view target, const SelectedHunk& h, bool reverse) {
    const uint32_t start = reverse ? h.starts.new_start : h.starts.old_start;
    const uint32_t count = reverse ? h.new_count : h.old_count;
    // A range of no lines starts after line `start`; otherwise at it.
    if (count > 0 && start == 0) return std::nullopt;
    size_t offset = 0;
    for (uint32_t skip = count == 0 ? start : start - 1; skip > 0; --skip) {
        const void* nl = std::memchr(target.data() + offset, '\n', target.size() - offset);
        if (nl == nullptr) return std::nullopt;
        offset = static_cast<size_t>(static_cast<const char*>(nl) - target.data()) + 1;
    }
    // The hunk's two sides: context on both, a removal only on the side
    // before, an addition only on the side after (swapped in reverse).
    std::string before, after;
    for (const PatchLine& line : h.lines) {
        auto put = [&](std::string& side) {
            side += line.bytes;
            if (line.add_newline) side += '\n';
        };
        if (line.prefix == ' ' || line.prefix == (reverse ? '+' : '-')) put(before);
        if (line.prefix == ' ' || line.prefix == (reverse ? '-' : '+')) put(after);
    }
    if (target.substr(offset, before.size()) != before) return std::nullopt;
    const size_t end = offset + before.size();
    // A last line without its newline must be the target's last line, and
    // the new side may lack one only where the target ends.
    if (!before.empty() && before.back() != '\n' && end != target.size()) return std::nullopt;
    if (!after.empty() && after.back() != '\n' && end != target.size()) return std::nullopt;
    std::string out;
    out.reserve(target.size() - before.size() + after.size());
    out.append(target.substr(0, offset));
    out.append(after);
    out.append(target.substr(end));
    return out;
}

// libgit2 parses an index several times slower than git does: past a few
// thousand entries that parse costs more than starting `git apply`.
bool small_index(git_repository* repo) {
    constexpr size_t kMaxEntries = 5000;
    git_index* raw = nullptr;
    if (git_repository_index(&raw, repo) < 0) {
        git_error_clear();
        return false;
    }
    IndexPtr index(raw);
    return git_index_entrycount(index.get()) <= kMaxEntries;
}

// Applies the hunk to the index entry of `path` in this process, under the
// index lock, when that entry is the plain file the diff was made from;
// false (nothing changed) when `git apply` must judge it instead.
bool apply_to_index(git_repository* repo, const std::string& path, const SelectedHunk& h, LineStageMode mode) {
    const bool reverse = mode == LineStageMode::Unstage;
    if (!h.source.index_id) return false;
    const git_oid expected = *h.source.index_id;
    // The diff's own copy of that blob, when it read one.
    const SideText* loaded = (reverse ? h.source.new_side : h.source.old_side).get();
    if (loaded != nullptr && (!loaded->blob_id || git_oid_cmp(&*loaded->blob_id, &expected) != 0)) loaded = nullptr;
    bool applied = false;
    Status done = with_locked_index(repo, [&](git_index* index) -> Status {
        const git_index_entry* entry = git_index_get_bypath(index, path.c_str(), 0);
        if (entry == nullptr || !is_file_mode(static_cast<uint16_t>(entry->mode)) ||
            git_oid_cmp(&entry->id, &expected) != 0 ||
            (entry->flags_extended & (GIT_INDEX_ENTRY_INTENT_TO_ADD | GIT_INDEX_ENTRY_SKIP_WORKTREE)) != 0)
            return {};
        for (int stage = 1; stage <= 3; ++stage)
            if (git_index_get_bypath(index, path.c_str(), stage) != nullptr) return {};
        std::unique_ptr<SideText> read;
        if (loaded == nullptr) {
            read = blob_text(repo, entry->id);
            if (!read) return {};
            loaded = read.get();
        }
        auto bytes = spliced(loaded->bytes, h, reverse);
        if (!bytes) return {};
        // The entry git makes for a patched blob: the same path and mode, no
        // file data, as the working tree was never looked at.
        git_index_entry updated{};
        updated.mode = entry->mode;
        updated.path = entry->path;
        // Written as git writes it: not again when the object is there.
        git_odb* raw_odb = nullptr;
        TW_GIT2_TRY(git_repository_odb(&raw_odb, repo));
        OdbPtr odb(raw_odb);
        TW_GIT2_TRY(git_odb_write(&updated.id, odb.get(), bytes->data(), bytes->size(), GIT_OBJECT_BLOB));
        TW_GIT2_TRY(git_index_add(index, &updated));
        TW_GIT2_TRY(git_index_write(index));
        applied = true;
        return {};
    });
    // Nothing was written to the index: a lock held by another program, an
    // index libgit2 cannot read (a split or sparse one) or a failed write is
    // git's to judge and to word, as it always was.
    if (!done) {
        git_error_clear();
        return false;
    }
    return applied;
}

// A change of the file's kind moves as a whole, through the file-level
// operation of the same direction, as `git add` of the path would stage it;
// picking some of its lines has no meaning and is refused before anything is
// touched.
Status apply_whole_change(git_repository* repo, const FilePatch& patch, const std::string& path,
                          std::string_view file, uint64_t hunk, const LineSelection& lines, LineStageMode mode) {
    if (Status exists = check_hunk_exists(patch, file, hunk); !exists) return exists;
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
    auto side = load_file_side(repo, *path, mode);
    if (!side) return std::move(side).error();
    auto selected = select_hunk_lines(std::move(side->patch), file, hunk, lines, mode);
    if (!selected) return std::move(selected).error();
    return patch_text(*path, *selected);
}

Status stage_lines(git_repository* repo, std::string_view file, uint64_t hunk, const LineSelection& lines,
                   LineStageMode mode) {
    if (auto dir = require_workdir(repo); !dir) return std::move(dir).error();
    auto path = repo_file_path(file);
    if (!path) return std::move(path).error();
    auto side = load_file_side(repo, *path, mode);
    if (!side) return std::move(side).error();
    if (side->change && changes_file_kind(side->change->diff.get(), *side->change, *path))
        return apply_whole_change(repo, side->patch, *path, file, hunk, lines, mode);
    auto selected = select_hunk_lines(std::move(side->patch), file, hunk, lines, mode);
    if (!selected) return std::move(selected).error();
    const char* workdir = git_repository_workdir(repo);
    if (workdir == nullptr) return CoreError::no_workdir();

    // The index is edited here when it is a plain file's entry: the same
    // blob and entry `git apply --cached` makes, without starting git.
    if (mode != LineStageMode::Discard && small_index(repo)) {
        if (apply_to_index(repo, *path, *selected, mode)) return {};
    }

    auto args = GitArgs{"apply"}
                    .add_if(mode != LineStageMode::Discard, "--cached")
                    .add_if(mode != LineStageMode::Stage, "--reverse")
                    .add("--whitespace=nowarn")
                    .add("-")
                    .finish();
    if (!args) return std::move(args).error();
    auto run = run_git_stdin(workdir, *args, patch_text(*path, *selected));
    if (!run) return std::move(run).error();
    return {};
}

}  // namespace tw
