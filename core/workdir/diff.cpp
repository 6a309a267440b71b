#include "core/workdir/diff.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "core/history/graph.hpp"
#include "core/remotes/lfs.hpp"
#include "core/base/text.hpp"

namespace tw {
namespace {

constexpr uint32_t kIgnoreWhitespaceFlags =
    GIT_DIFF_IGNORE_WHITESPACE | GIT_DIFF_IGNORE_WHITESPACE_CHANGE | GIT_DIFF_IGNORE_WHITESPACE_EOL;
constexpr uint32_t kUntrackedFlags =
    GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS | GIT_DIFF_SHOW_UNTRACKED_CONTENT;

// The page's kinds of change; the statuses that are no change answer nothing.
std::optional<DeltaKind> delta_kind(git_delta_t status) {
    switch (status) {
        case GIT_DELTA_ADDED:
        case GIT_DELTA_UNTRACKED: return DeltaKind::Added;
        case GIT_DELTA_MODIFIED: return DeltaKind::Modified;
        case GIT_DELTA_DELETED: return DeltaKind::Deleted;
        case GIT_DELTA_RENAMED: return DeltaKind::Renamed;
        case GIT_DELTA_COPIED: return DeltaKind::Copied;
        case GIT_DELTA_TYPECHANGE: return DeltaKind::TypeChange;
        default: return std::nullopt;
    }
}

std::string path_text(const char* path) { return path != nullptr ? utf8_lossy(path) : std::string(); }

std::optional<std::string> old_path_of(const git_diff_delta& delta, DeltaKind kind) {
    if ((kind == DeltaKind::Renamed || kind == DeltaKind::Copied) && delta.old_file.path != nullptr)
        return path_text(delta.old_file.path);
    return std::nullopt;
}

bool is_gitlink(const git_diff_delta& delta) {
    return delta.new_file.mode == GIT_FILEMODE_COMMIT || delta.old_file.mode == GIT_FILEMODE_COMMIT;
}

bool is_binary_delta(git_patch* patch) {
    const git_diff_delta* d = git_patch_get_delta(patch);
    return d != nullptr && (d->flags & GIT_DIFF_FLAG_BINARY) != 0;
}

// Line-end and no-newline markers and headers never become lines of their own.
bool is_marker_origin(char origin) {
    switch (origin) {
        case GIT_DIFF_LINE_CONTEXT_EOFNL:
        case GIT_DIFF_LINE_ADD_EOFNL:
        case GIT_DIFF_LINE_DEL_EOFNL:
        case GIT_DIFF_LINE_FILE_HDR:
        case GIT_DIFF_LINE_HUNK_HDR:
        case GIT_DIFF_LINE_BINARY: return true;
        default: return false;
    }
}

// A line's bytes without every trailing CR and LF.
std::string_view line_text_bytes(const git_diff_line& line) {
    std::string_view bytes(line.content, line.content_len);
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.remove_suffix(1);
    return bytes;
}

// A line's text: lossy UTF-8, every trailing CR and LF removed.
std::string line_text(const git_diff_line& line) { return utf8_lossy(line_text_bytes(line)); }

std::optional<uint32_t> line_number(int n) {
    if (n < 0) return std::nullopt;
    return static_cast<uint32_t>(n);
}

// Both commits are looked up before either tree is read, so a missing `to`
// is reported even when `from`'s tree is broken.
Result<DiffPtr> diff_commits(git_repository* repo, const git_oid& from, const git_oid& to,
                             const git_diff_options* opts) {
    git_commit* raw_from = nullptr;
    TW_GIT2_TRY(git_commit_lookup(&raw_from, repo, &from));
    CommitPtr from_commit(raw_from);
    git_commit* raw_to = nullptr;
    TW_GIT2_TRY(git_commit_lookup(&raw_to, repo, &to));
    CommitPtr to_commit(raw_to);
    git_tree* raw_tree = nullptr;
    TW_GIT2_TRY(git_commit_tree(&raw_tree, from_commit.get()));
    TreePtr from_tree(raw_tree);
    raw_tree = nullptr;
    TW_GIT2_TRY(git_commit_tree(&raw_tree, to_commit.get()));
    TreePtr to_tree(raw_tree);

    git_diff* raw_diff = nullptr;
    TW_GIT2_TRY(git_diff_tree_to_tree(&raw_diff, repo, from_tree.get(), to_tree.get(), opts));
    DiffPtr diff(raw_diff);
    TW_GIT2_TRY(git_diff_find_similar(diff.get(), nullptr));
    return diff;
}

}  // namespace

Result<std::string> repo_file_path(std::string_view file) {
    if (file.find('\0') != std::string_view::npos) return CoreError::message("file path contains a NUL byte");
    if (file.empty()) return CoreError::message("file path is empty");
    if (file.front() == '/')
        return CoreError::message("file path must be relative to the repository: " + utf8_lossy(file));
    std::string out;
    out.reserve(file.size());
    size_t start = 0;
    while (start <= file.size()) {
        size_t end = file.find('/', start);
        if (end == std::string_view::npos) end = file.size();
        std::string_view part = file.substr(start, end - start);
        if (part == "..") return CoreError::message("file path must not contain \"..\": " + utf8_lossy(file));
        if (!part.empty() && part != ".") {
            if (!out.empty()) out += '/';
            out += part;
        }
        start = end + 1;
    }
    if (out.empty()) return CoreError::message("file path names no file: " + utf8_lossy(file));
    return out;
}

DiffOptions::DiffOptions(std::optional<std::string_view> path, bool ignore_whitespace) {
    git_diff_options_init(&opts_, GIT_DIFF_OPTIONS_VERSION);
    if (path) {
        path_ = std::string(*path);
        // The path names one file: it is never read as a pattern.
        opts_.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
        point_at_path();
    }
    if (ignore_whitespace) opts_.flags |= kIgnoreWhitespaceFlags;
}

DiffOptions::DiffOptions(DiffOptions&& other) noexcept : opts_(other.opts_), path_(std::move(other.path_)) {
    if (other.path_ptr_ != nullptr) point_at_path();
    other.path_ptr_ = nullptr;
    other.opts_.pathspec = {nullptr, 0};
}

void DiffOptions::point_at_path() {
    path_ptr_ = path_.data();
    opts_.pathspec.strings = &path_ptr_;
    opts_.pathspec.count = 1;
}

DiffOptions build_diff_options(std::optional<std::string_view> path, bool ignore_whitespace) {
    return DiffOptions(path, ignore_whitespace);
}

std::string delta_display_path(const git_diff_delta& delta) {
    if (delta.new_file.path != nullptr) return path_text(delta.new_file.path);
    return path_text(delta.old_file.path);
}

LfsSides lfs_pointers_of_patch(git_patch* patch) {
    constexpr size_t kMaxLines = 8;
    std::vector<std::string> old_lines, new_lines;
    size_t hunks = git_patch_num_hunks(patch);
    for (size_t h = 0; h < hunks; ++h) {
        const git_diff_hunk* hunk = nullptr;
        size_t count = 0;
        if (git_patch_get_hunk(&hunk, &count, patch, h) < 0) {
            git_error_clear();
            continue;
        }
        for (size_t l = 0; l < count; ++l) {
            const git_diff_line* line = nullptr;
            if (git_patch_get_line_in_hunk(&line, patch, h, l) < 0) {
                git_error_clear();
                continue;
            }
            if (is_marker_origin(line->origin)) continue;
            std::string text = line_text(*line);
            if (line->origin == GIT_DIFF_LINE_ADDITION) {
                new_lines.push_back(std::move(text));
            } else if (line->origin == GIT_DIFF_LINE_DELETION) {
                old_lines.push_back(std::move(text));
            } else {
                old_lines.push_back(text);
                new_lines.push_back(std::move(text));
            }
            if (old_lines.size() > kMaxLines || new_lines.size() > kMaxLines) return {};
        }
    }
    return {parse_lfs_pointer(old_lines), parse_lfs_pointer(new_lines)};
}

Result<DiffPtr> workdir_diff(git_repository* repo, const std::string& path, bool staged, bool ignore_whitespace) {
    // Pick up what git or another program wrote to the index since the last read.
    git_index* raw_index = nullptr;
    if (git_repository_index(&raw_index, repo) == 0) {
        IndexPtr index(raw_index);
        if (git_index_read(index.get(), 1) < 0) git_error_clear();
    } else {
        git_error_clear();
    }

    DiffOptions opts(path, ignore_whitespace);
    git_diff* raw_diff = nullptr;
    if (staged) {
        // An unborn or broken HEAD leaves no old tree: every index entry is added.
        TreePtr tree;
        git_reference* raw_head = nullptr;
        if (git_repository_head(&raw_head, repo) == 0) {
            ReferencePtr head(raw_head);
            git_object* raw_tree = nullptr;
            if (git_reference_peel(&raw_tree, head.get(), GIT_OBJECT_TREE) == 0) {
                tree.reset(reinterpret_cast<git_tree*>(raw_tree));
            } else {
                git_error_clear();
            }
        } else {
            git_error_clear();
        }
        TW_GIT2_TRY(git_diff_tree_to_index(&raw_diff, repo, tree.get(), nullptr, opts.get()));
    } else {
        opts.get()->flags |= kUntrackedFlags;
        TW_GIT2_TRY(git_diff_index_to_workdir(&raw_diff, repo, nullptr, opts.get()));
    }
    return DiffPtr(raw_diff);
}

Result<size_t> find_file_delta(git_diff* diff, const std::string& path) {
    size_t n = git_diff_num_deltas(diff);
    std::optional<size_t> found;
    for (size_t i = 0; i < n && !found; ++i) {
        const git_diff_delta* d = git_diff_get_delta(diff, i);
        if ((d->new_file.path != nullptr && path == d->new_file.path) ||
            (d->old_file.path != nullptr && path == d->old_file.path))
            found = i;
    }
    if (!found || !delta_kind(git_diff_get_delta(diff, *found)->status)) return CoreError::file_not_changed(path);
    return *found;
}

namespace {

// A commit's tree and its first parent's (none for a root commit).
struct CommitTrees {
    TreePtr tree;
    TreePtr parent;
};

Result<CommitTrees> commit_trees(git_commit* commit) {
    CommitTrees trees;
    git_tree* raw_tree = nullptr;
    TW_GIT2_TRY(git_commit_tree(&raw_tree, commit));
    trees.tree.reset(raw_tree);
    if (git_commit_parentcount(commit) > 0) {
        git_commit* raw_parent = nullptr;
        TW_GIT2_TRY(git_commit_parent(&raw_parent, commit, 0));
        CommitPtr parent(raw_parent);
        raw_tree = nullptr;
        TW_GIT2_TRY(git_commit_tree(&raw_tree, parent.get()));
        trees.parent.reset(raw_tree);
    }
    return trees;
}

}  // namespace

Result<DiffPtr> diff_commit_to_parent(git_repository* repo, git_commit* commit, const git_diff_options* opts) {
    auto trees = commit_trees(commit);
    if (!trees) return std::move(trees).error();
    git_diff* raw_diff = nullptr;
    TW_GIT2_TRY(git_diff_tree_to_tree(&raw_diff, repo, trees->parent.get(), trees->tree.get(), opts));
    DiffPtr diff(raw_diff);
    TW_GIT2_TRY(git_diff_find_similar(diff.get(), nullptr));
    return diff;
}

Result<FileDiff> diff_to_file_diff(git_diff* diff, std::string_view file) {
    auto path = repo_file_path(file);
    if (!path) return std::move(path).error();
    auto index = find_file_delta(diff, *path);
    if (!index) return std::move(index).error();
    const git_diff_delta& delta = *git_diff_get_delta(diff, *index);

    FileDiff out;
    out.status = *delta_kind(delta.status);
    out.path = delta_display_path(delta);
    out.old_path = old_path_of(delta, out.status);
    out.is_submodule = is_gitlink(delta);

    git_patch* raw_patch = nullptr;
    TW_GIT2_TRY(git_patch_from_diff(&raw_patch, diff, *index));
    PatchPtr patch(raw_patch);
    if (!patch) {
        out.is_binary = true;
        return out;
    }
    out.is_binary = is_binary_delta(patch.get());

    size_t hunks = git_patch_num_hunks(patch.get());
    out.hunks.reserve(hunks);
    for (size_t h = 0; h < hunks; ++h) {
        const git_diff_hunk* hunk = nullptr;
        size_t count = 0;
        TW_GIT2_TRY(git_patch_get_hunk(&hunk, &count, patch.get(), h));
        DiffHunk& dh = out.hunks.emplace_back();
        dh.header = trim_unicode(utf8_lossy(std::string_view(hunk->header, hunk->header_len)));
        dh.lines.reserve(count);
        for (size_t l = 0; l < count; ++l) {
            const git_diff_line* line = nullptr;
            TW_GIT2_TRY(git_patch_get_line_in_hunk(&line, patch.get(), h, l));
            if (is_marker_origin(line->origin)) continue;
            DiffLine& dl = dh.lines.emplace_back();
            dl.kind = line->origin == GIT_DIFF_LINE_ADDITION   ? DiffLineKind::Addition
                      : line->origin == GIT_DIFF_LINE_DELETION ? DiffLineKind::Deletion
                                                               : DiffLineKind::Context;
            dl.old_lineno = line_number(line->old_lineno);
            dl.new_lineno = line_number(line->new_lineno);
            dl.content = shown_line(line_text_bytes(*line));
        }
    }
    LfsSides lfs = lfs_pointers_of_patch(patch.get());
    out.lfs_old = std::move(lfs.old_side);
    out.lfs_new = std::move(lfs.new_side);
    return out;
}

Result<FileDiff> diff_workdir_file(git_repository* repo, std::string_view file, bool staged, bool ignore_whitespace) {
    auto path = repo_file_path(file);
    if (!path) return std::move(path).error();
    auto diff = workdir_diff(repo, *path, staged, ignore_whitespace);
    if (!diff) return std::move(diff).error();
    return diff_to_file_diff(diff->get(), *path);
}

Result<FileDiff> commit_file_diff(git_repository* repo, const git_oid& commit, std::string_view file,
                                  bool ignore_whitespace) {
    git_commit* raw = nullptr;
    TW_GIT2_TRY(git_commit_lookup(&raw, repo, &commit));
    CommitPtr owned(raw);
    auto path = repo_file_path(file);
    if (!path) return std::move(path).error();
    DiffOptions opts(*path, ignore_whitespace);
    auto diff = diff_commit_to_parent(repo, owned.get(), opts.get());
    if (!diff) return std::move(diff).error();
    return diff_to_file_diff(diff->get(), *path);
}

Result<FileDiff> compare_file_diff(git_repository* repo, const git_oid& from, const git_oid& to,
                                   std::string_view file, bool ignore_whitespace) {
    auto path = repo_file_path(file);
    if (!path) return std::move(path).error();
    DiffOptions opts(*path, ignore_whitespace);
    auto diff = diff_commits(repo, from, to, opts.get());
    if (!diff) return std::move(diff).error();
    return diff_to_file_diff(diff->get(), *path);
}

namespace {

// The binary flag, line counts and pointer-file flag of a file's patch.
Status fill_patch_facts(ChangedFile& f, git_patch* patch) {
    // Counts above this on either side rule out a pointer file without reading it.
    constexpr size_t kLfsScanLimit = 4;
    if (patch == nullptr || is_binary_delta(patch)) {
        f.is_binary = true;
        return {};
    }
    size_t context = 0, additions = 0, deletions = 0;
    TW_GIT2_TRY(git_patch_line_stats(&context, &additions, &deletions, patch));
    f.additions = static_cast<uint32_t>(additions);
    f.deletions = static_cast<uint32_t>(deletions);
    if (additions <= kLfsScanLimit && deletions <= kLfsScanLimit) {
        LfsSides lfs = lfs_pointers_of_patch(patch);
        f.is_lfs = lfs.old_side.has_value() || lfs.new_side.has_value();
    }
    return {};
}

// The record of delta `i`, or nothing for a status the lists leave out.
Result<std::optional<ChangedFile>> changed_file_of(git_diff* diff, size_t i) {
    const git_diff_delta& delta = *git_diff_get_delta(diff, i);
    auto kind = delta_kind(delta.status);
    if (!kind) return std::optional<ChangedFile>();
    git_patch* raw_patch = nullptr;
    TW_GIT2_TRY(git_patch_from_diff(&raw_patch, diff, i));
    PatchPtr patch(raw_patch);

    ChangedFile f;
    f.status = *kind;
    f.path = delta_display_path(delta);
    f.old_path = old_path_of(delta, *kind);
    f.is_submodule = is_gitlink(delta);
    if (Status st = fill_patch_facts(f, patch.get()); !st) return std::move(st).error();
    return std::optional<ChangedFile>(std::move(f));
}

// What rename detection with libgit2's defaults looks for, by the repository's
// "diff.renames" setting, read the way libgit2 reads it.
enum class RenameRule { None, Renames, Copies };

RenameRule rename_rule(git_repository* repo) {
    git_config* raw = nullptr;
    if (git_repository_config_snapshot(&raw, repo) < 0) {
        git_error_clear();
        return RenameRule::Renames;
    }
    ConfigPtr config(raw);
    git_buf value = GIT_BUF_INIT;
    if (git_config_get_string_buf(&value, raw, "diff.renames") < 0) {
        git_error_clear();
        return RenameRule::Renames;
    }
    std::string text(value.ptr, value.size);
    git_buf_dispose(&value);
    int enabled = 1;
    if (git_config_parse_bool(&enabled, text.c_str()) == 0 && !enabled) return RenameRule::None;
    git_error_clear();
    std::string lower;
    for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "copies" || lower == "copy") return RenameRule::Copies;
    return RenameRule::Renames;
}

bool is_plain_blob(uint16_t mode) { return (mode & 0170000) == 0100000; }

// One list entry with what libgit2 sorts a renamed list by: the new path of
// an added, renamed or copied file, else the old one, then the status.
struct SortableFile {
    git_delta_t status;
    ChangedFile file;
};

Status add_records(git_diff* diff, std::vector<SortableFile>& out,
                   const std::function<bool(const git_diff_delta&)>& take) {
    size_t n = git_diff_num_deltas(diff);
    for (size_t i = 0; i < n; ++i) {
        const git_diff_delta& delta = *git_diff_get_delta(diff, i);
        if (!take(delta)) continue;
        auto f = changed_file_of(diff, i);
        if (!f) return std::move(f).error();
        if (*f) out.push_back(SortableFile{delta.status, std::move(**f)});
    }
    return {};
}

// The diff of two trees limited to `paths`, taken literally.
Result<DiffPtr> diff_trees_at(git_repository* repo, git_tree* old_tree, git_tree* new_tree,
                              const std::vector<const char*>& paths) {
    git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
    opts.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    opts.pathspec.strings = const_cast<char**>(paths.data());
    opts.pathspec.count = paths.size();
    git_diff* raw = nullptr;
    TW_GIT2_TRY(git_diff_tree_to_tree(&raw, repo, old_tree, new_tree, &opts));
    return DiffPtr(raw);
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// True when no attributes file can apply to `paths`: none in the system or
// user locations libgit2 reads, none in the git directory, none tracked in
// the index, and none in the work tree beside any of the paths or above them.
// Then every file's diff driver is the plain one, which judges binary by the
// content alone.
bool no_attributes_for(git_repository* repo, const std::vector<const char*>& paths) {
    if (file_exists("/etc/gitattributes")) return false;
    git_config* raw_config = nullptr;
    if (git_repository_config_snapshot(&raw_config, repo) < 0) {
        git_error_clear();
        return false;
    }
    ConfigPtr config(raw_config);
    git_buf global = GIT_BUF_INIT;
    if (git_config_get_path(&global, raw_config, "core.attributesFile") == 0) {
        git_buf_dispose(&global);
        return false;
    }
    git_error_clear();
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string user = xdg != nullptr && *xdg != '\0' ? std::string(xdg) + "/git/attributes"
                       : home != nullptr             ? std::string(home) + "/.config/git/attributes"
                                                     : std::string();
    if (!user.empty() && file_exists(user)) return false;
    if (file_exists(std::string(git_repository_commondir(repo)) + "info/attributes")) return false;

    git_index* raw_index = nullptr;
    if (git_repository_index(&raw_index, repo) < 0) {
        git_error_clear();
        return false;
    }
    IndexPtr index(raw_index);
    const size_t entries = git_index_entrycount(raw_index);
    for (size_t i = 0; i < entries; ++i) {
        std::string_view path = git_index_get_byindex(raw_index, i)->path;
        if (path == ".gitattributes" || path.ends_with("/.gitattributes")) return false;
    }
    const char* workdir = git_repository_workdir(repo);
    if (workdir == nullptr) return true;
    std::unordered_set<std::string> dirs;
    for (const char* p : paths) {
        std::string dir(p);
        while (true) {
            size_t slash = dir.rfind('/');
            dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
            if (!dirs.insert(dir).second) break;
            if (file_exists(std::string(workdir) + dir + (dir.empty() ? "" : "/") + ".gitattributes")) return false;
            if (dir.empty()) break;
        }
    }
    return true;
}

// The record of a file moved with its content unchanged where only the
// content can make it binary: no lines, binary as libgit2 judges the blob.
Result<ChangedFile> moved_file_record(git_repository* repo, const git_diff_file& from, const git_diff_file& to) {
    git_blob* raw_blob = nullptr;
    TW_GIT2_TRY(git_blob_lookup(&raw_blob, repo, &to.id));
    BlobPtr blob(raw_blob);
    ChangedFile f;
    f.status = DeltaKind::Renamed;
    f.path = path_text(to.path);
    f.old_path = path_text(from.path);
    f.is_binary = git_blob_is_binary(blob.get()) != 0;
    return f;
}

}  // namespace

Result<std::vector<ChangedFile>> diff_changed_files(git_diff* diff) {
    std::vector<ChangedFile> out;
    size_t n = git_diff_num_deltas(diff);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        auto f = changed_file_of(diff, i);
        if (!f) return std::move(f).error();
        if (*f) out.push_back(std::move(**f));
    }
    return out;
}

Result<std::vector<ChangedFile>> commit_changed_files(git_repository* repo, const git_oid& commit) {
    git_commit* raw = nullptr;
    TW_GIT2_TRY(git_commit_lookup(&raw, repo, &commit));
    CommitPtr owned(raw);
    if (rename_rule(repo) != RenameRule::Renames) {
        auto diff = diff_commit_to_parent(repo, owned.get(), nullptr);
        if (!diff) return std::move(diff).error();
        return diff_changed_files(diff->get());
    }

    auto trees = commit_trees(owned.get());
    if (!trees) return std::move(trees).error();
    git_tree* const tree = trees->tree.get();
    git_tree* const parent_tree = trees->parent.get();
    git_diff* raw_diff = nullptr;
    TW_GIT2_TRY(git_diff_tree_to_tree(&raw_diff, repo, parent_tree, tree, nullptr));
    DiffPtr plain(raw_diff);

    // Rename detection compares every removed file with every added one, and
    // reads both to measure how alike they are. A file moved unchanged needs
    // none of that: removed and added files with the same content are paired
    // first (the k-th added file with the k-th removed one of that content, in
    // path order, as the full comparison would pair them), and only the rest
    // go through libgit2's similarity search.
    // Only removed and added plain files take part; a link or a submodule
    // stays as the plain diff has it (also where it replaces a file of the
    // same path, which the plain diff gives as a removal and an addition).
    auto is_source = [](const git_diff_delta& d) {
        return d.status == GIT_DELTA_DELETED && is_plain_blob(d.old_file.mode);
    };
    auto is_target = [](const git_diff_delta& d) {
        return d.status == GIT_DELTA_ADDED && is_plain_blob(d.new_file.mode);
    };
    const size_t n = git_diff_num_deltas(plain.get());
    std::vector<size_t> sources, targets;
    for (size_t i = 0; i < n; ++i) {
        const git_diff_delta& d = *git_diff_get_delta(plain.get(), i);
        if (is_source(d)) sources.push_back(i);
        if (is_target(d)) targets.push_back(i);
    }
    std::unordered_map<git_oid, std::vector<size_t>, OidHash, OidEqual> by_content;
    for (auto it = sources.rbegin(); it != sources.rend(); ++it) {
        by_content[git_diff_get_delta(plain.get(), *it)->old_file.id].push_back(*it);
    }
    std::vector<std::pair<size_t, size_t>> exact;  // (source, target)
    std::vector<uint8_t> paired(n, 0);
    for (size_t t : targets) {
        auto same = by_content.find(git_diff_get_delta(plain.get(), t)->new_file.id);
        if (same == by_content.end() || same->second.empty()) continue;
        size_t s = same->second.back();
        same->second.pop_back();
        exact.emplace_back(s, t);
        paired[s] = paired[t] = 1;
    }
    if (exact.empty()) {
        TW_GIT2_TRY(git_diff_find_similar(plain.get(), nullptr));
        return diff_changed_files(plain.get());
    }

    std::vector<SortableFile> records;
    records.reserve(n - exact.size());
    std::unordered_set<std::string> rest_paths;
    std::vector<const char*> rest;
    for (size_t i : sources) {
        if (!paired[i]) rest.push_back(git_diff_get_delta(plain.get(), i)->old_file.path);
    }
    for (size_t i : targets) {
        if (!paired[i]) rest.push_back(git_diff_get_delta(plain.get(), i)->new_file.path);
    }
    for (const char* p : rest) rest_paths.insert(p);
    // Every other change as the plain diff has it.
    for (size_t i = 0; i < n; ++i) {
        const git_diff_delta& d = *git_diff_get_delta(plain.get(), i);
        if (is_source(d) || is_target(d)) continue;
        auto f = changed_file_of(plain.get(), i);
        if (!f) return std::move(f).error();
        if (*f) records.push_back(SortableFile{git_diff_get_delta(plain.get(), i)->status, std::move(**f)});
    }
    // The pairs of identical contents, as renames. Where attributes may give
    // a path a diff driver of its own, libgit2 makes their patches, through
    // its exact matching in small batches (its matching tries every added file
    // against every removed one, which costs nothing worth noting for a few
    // dozen); otherwise the blob's content alone decides. Should a batch not
    // pair as expected (a literal path also takes in what lies below it), the
    // whole list is made the plain way.
    std::vector<const char*> pair_paths;
    for (auto [from, to] : exact) {
        pair_paths.push_back(git_diff_get_delta(plain.get(), from)->old_file.path);
        pair_paths.push_back(git_diff_get_delta(plain.get(), to)->new_file.path);
    }
    const bool content_decides = no_attributes_for(repo, pair_paths);
    if (content_decides) {
        for (auto [from, to] : exact) {
            auto f = moved_file_record(repo, git_diff_get_delta(plain.get(), from)->old_file,
                                       git_diff_get_delta(plain.get(), to)->new_file);
            if (!f) return std::move(f).error();
            records.push_back(SortableFile{GIT_DELTA_RENAMED, std::move(*f)});
        }
    }
    constexpr size_t kBatch = 48;
    for (size_t first = 0; !content_decides && first < exact.size(); first += kBatch) {
        const size_t last = std::min(exact.size(), first + kBatch);
        std::vector<const char*> paths;
        std::unordered_set<std::string> wanted;  // "old\0new"
        for (size_t k = first; k < last; ++k) {
            const char* from = git_diff_get_delta(plain.get(), exact[k].first)->old_file.path;
            const char* to = git_diff_get_delta(plain.get(), exact[k].second)->new_file.path;
            paths.push_back(from);
            paths.push_back(to);
            wanted.insert(std::string(from) + '\0' + to);
        }
        auto batch = diff_trees_at(repo, parent_tree, tree, paths);
        if (!batch) return std::move(batch).error();
        git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
        find.flags = GIT_DIFF_FIND_RENAMES | GIT_DIFF_FIND_EXACT_MATCH_ONLY;
        find.rename_limit = SIZE_MAX;
        TW_GIT2_TRY(git_diff_find_similar(batch->get(), &find));
        size_t found = 0;
        Status st = add_records(batch->get(), records, [&](const git_diff_delta& d) {
            bool take = d.status == GIT_DELTA_RENAMED && d.old_file.path != nullptr && d.new_file.path != nullptr &&
                        wanted.count(std::string(d.old_file.path) + '\0' + d.new_file.path) > 0;
            found += take;
            return take;
        });
        if (!st) return std::move(st).error();
        if (found != last - first) {
            TW_GIT2_TRY(git_diff_find_similar(plain.get(), nullptr));
            return diff_changed_files(plain.get());
        }
    }
    // The rest through the similarity search.
    if (!rest.empty()) {
        auto diff = diff_trees_at(repo, parent_tree, tree, rest);
        if (!diff) return std::move(diff).error();
        TW_GIT2_TRY(git_diff_find_similar(diff->get(), nullptr));
        // A literal path also matches what lies below it, and the other
        // side of a link or submodule that took a left-over file's place
        // (already listed above); only the files that were left over count.
        Status st = add_records(diff->get(), records, [&](const git_diff_delta& d) {
            auto in_rest = [&](const char* p) { return p != nullptr && rest_paths.count(p) > 0; };
            if (d.status == GIT_DELTA_RENAMED) return in_rest(d.old_file.path) && in_rest(d.new_file.path);
            if (is_source(d)) return in_rest(d.old_file.path);
            return is_target(d) && in_rest(d.new_file.path);
        });
        if (!st) return std::move(st).error();
    }
    std::stable_sort(records.begin(), records.end(), [](const SortableFile& a, const SortableFile& b) {
        int c = a.file.path.compare(b.file.path);
        return c != 0 ? c < 0 : a.status < b.status;
    });
    std::vector<ChangedFile> out;
    out.reserve(records.size());
    for (auto& r : records) out.push_back(std::move(r.file));
    return out;
}

Result<std::vector<ChangedFile>> compare_changed_files(git_repository* repo, const git_oid& from, const git_oid& to) {
    auto diff = diff_commits(repo, from, to, nullptr);
    if (!diff) return std::move(diff).error();
    return diff_changed_files(diff->get());
}

}  // namespace tw
