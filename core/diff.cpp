/*
 * Turns libgit2 diffs into plain values: the hunks and lines of one file, or a list of changed
 * files with line counts. A diff comes from the index or working tree, from a commit against its
 * first parent, or from two commits, and then goes to diff_to_file_diff or diff_changed_files. A
 * caller's path is normalised by repo_file_path before it limits a diff or is matched against a
 * delta. Both converters use the same helpers for status, paths, submodules and LFS pointers, so
 * those rules have one home.
 */
#include "core/diff.hpp"

#include "core/lfs.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

// With these set, lines that differ only in whitespace, at the end or inside, are not reported as
// changed.
constexpr uint32_t kIgnoreWhitespaceFlags =
    GIT_DIFF_IGNORE_WHITESPACE | GIT_DIFF_IGNORE_WHITESPACE_CHANGE | GIT_DIFF_IGNORE_WHITESPACE_EOL;
// All three matter for new files: without them an untracked file is left out, a new directory is
// one entry instead of its files, and no content lines are produced.
constexpr uint32_t kUntrackedFlags =
    GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS | GIT_DIFF_SHOW_UNTRACKED_CONTENT;

// The page's kinds of change; the statuses that are no change answer nothing.
std::optional<DeltaKind> delta_kind(git_delta_t status) {
    switch (status) {
        case GIT_DELTA_ADDED:
        // A file the index does not know yet is shown like one newly added.
        case GIT_DELTA_UNTRACKED: return DeltaKind::Added;
        case GIT_DELTA_MODIFIED: return DeltaKind::Modified;
        case GIT_DELTA_DELETED: return DeltaKind::Deleted;
        case GIT_DELTA_RENAMED: return DeltaKind::Renamed;
        case GIT_DELTA_COPIED: return DeltaKind::Copied;
        case GIT_DELTA_TYPECHANGE: return DeltaKind::TypeChange;
        // Unmodified, ignored, unreadable and conflicted deltas end here; diff_changed_files skips
        // them and find_file_delta reports the file as not changed.
        default: return std::nullopt;
    }
}

// Git paths are bytes in no fixed encoding, so this text is for display; find_file_delta matches
// on the raw path instead.
std::string path_text(const char* path) { return path != nullptr ? utf8_lossy(path) : std::string(); }

// For the other kinds libgit2 usually repeats the same path on both sides, so an old path is given
// only where it can tell the reader something.
std::optional<std::string> old_path_of(const git_diff_delta& delta, DeltaKind kind) {
    if ((kind == DeltaKind::Renamed || kind == DeltaKind::Copied) && delta.old_file.path != nullptr)
        return path_text(delta.old_file.path);
    return std::nullopt;
}

// A submodule is stored as an entry with commit mode. Either side may have it: only the new one
// when it is added, only the old one when it is removed.
bool is_gitlink(const git_diff_delta& delta) {
    return delta.new_file.mode == GIT_FILEMODE_COMMIT || delta.old_file.mode == GIT_FILEMODE_COMMIT;
}

// libgit2 settles the binary flag when it loads the contents, so the delta is read through a built
// patch and not straight from the diff.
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

// A line's text for the page: lossy UTF-8, every trailing CR and LF removed.
std::string line_text(const git_diff_line& line) {
    // The content is not NUL-terminated; its length must be passed or the text would run on into
    // the following lines.
    std::string text = utf8_lossy(std::string_view(line.content, line.content_len));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // "a\r\n" and "a\n" both give "a", so a change of line ends alone shows as two equal texts.
    return text;
}

std::optional<uint32_t> line_number(int n) {
    // libgit2 gives -1 for the side a line is absent from: an added line has no old number.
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
    // Null options mean libgit2's defaults, which follow the repository's rename setting. Without
    // this step a rename stays a deletion plus an addition.
    TW_GIT2_TRY(git_diff_find_similar(diff.get(), nullptr));
    return diff;
}

}  // namespace

// Brings a path to the form git stores, with single slashes and no "." parts: "./src//a.txt"
// becomes "src/a.txt". Anything that could not name a file inside the repository this way is an
// error.
Result<std::string> repo_file_path(std::string_view file) {
    // Checked first because the path is later handed over as a C string, which would end at the
    // NUL.
    if (file.find('\0') != std::string_view::npos) return CoreError::message("file path contains a NUL byte");
    if (file.empty()) return CoreError::message("file path is empty");
    if (file.front() == '/')
        return CoreError::message("file path must be relative to the repository: " + utf8_lossy(file));
    std::string out;
    out.reserve(file.size());
    size_t start = 0;
    // The bound includes the end itself: for "a/" the second round starts at 2, finds an empty
    // part and drops it, then start becomes 3 and the loop ends.
    while (start <= file.size()) {
        size_t end = file.find('/', start);
        if (end == std::string_view::npos) end = file.size();
        std::string_view part = file.substr(start, end - start);
        // Refused, not resolved, and only as a whole part: "a..b" is an ordinary name.
        if (part == "..") return CoreError::message("file path must not contain \"..\": " + utf8_lossy(file));
        if (!part.empty() && part != ".") {
            if (!out.empty()) out += '/';
            out += part;
        }
        start = end + 1;
    }
    // Reached by input such as "." or "./", whose parts were all dropped.
    if (out.empty()) return CoreError::message("file path names no file: " + utf8_lossy(file));
    return out;
}

// The text is copied into path_ because git_diff_options holds only pointers. With no path the
// pathspec stays empty and the diff covers every file.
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

// The copied opts_ still points into `other`, and a short string's characters move along with the
// object, so both pointers must be set anew. The source is left with an empty pathspec.
DiffOptions::DiffOptions(DiffOptions&& other) noexcept : opts_(other.opts_), path_(std::move(other.path_)) {
    if (other.path_ptr_ != nullptr) point_at_path();
    other.path_ptr_ = nullptr;
    other.opts_.pathspec = {nullptr, 0};
}

// Builds a chain within this object: the pathspec points to path_ptr_, which points to path_'s
// characters. It must run again whenever path_ changes or the object moves.
void DiffOptions::point_at_path() {
    path_ptr_ = path_.data();
    opts_.pathspec.strings = &path_ptr_;
    opts_.pathspec.count = 1;
}

DiffOptions build_diff_options(std::optional<std::string_view> path, bool ignore_whitespace) {
    return DiffOptions(path, ignore_whitespace);
}

// The new path wins, so a renamed file is shown under its present name.
std::string delta_display_path(const git_diff_delta& delta) {
    if (delta.new_file.path != nullptr) return path_text(delta.new_file.path);
    return path_text(delta.old_file.path);
}

// Rebuilds each side's text from the hunks, with context lines going to both, and parses each as
// an LFS pointer. A pointer is about three lines, so the default context brings in its unchanged
// lines too. A ninth line on either side ends the scan with no pointers, which keeps large diffs
// cheap.
LfsSides lfs_pointers_of_patch(git_patch* patch) {
    constexpr size_t kMaxLines = 8;
    std::vector<std::string> old_lines, new_lines;
    size_t hunks = git_patch_num_hunks(patch);
    for (size_t h = 0; h < hunks; ++h) {
        const git_diff_hunk* hunk = nullptr;
        size_t count = 0;
        if (git_patch_get_hunk(&hunk, &count, patch, h) < 0) {
            // Pointer detection is optional, so a failed read is skipped and its stored libgit2
            // error cleared rather than returned.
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
                // The old side takes a copy first; the move on the next line empties the text.
                old_lines.push_back(text);
                new_lines.push_back(std::move(text));
            }
            if (old_lines.size() > kMaxLines || new_lines.size() > kMaxLines) return {};
        }
    }
    return {parse_lfs_pointer(old_lines), parse_lfs_pointer(new_lines)};
}

// Staged compares HEAD's tree with the index; otherwise the index is compared with the working
// tree. The path should already be normalised, since it becomes the pathspec as it is.
Result<DiffPtr> workdir_diff(git_repository* repo, const std::string& path, bool staged, bool ignore_whitespace) {
    // Pick up what git or another program wrote to the index since the last read.
    git_index* raw_index = nullptr;
    if (git_repository_index(&raw_index, repo) == 0) {
        IndexPtr index(raw_index);
        // The 1 forces a reload and drops unsaved changes to the in-memory index. A failure is not
        // fatal: the diff goes on with the index at hand.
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
        // A null tree counts as empty, and the null index means the repository's own, the one
        // re-read above.
        TW_GIT2_TRY(git_diff_tree_to_index(&raw_diff, repo, tree.get(), nullptr, opts.get()));
    } else {
        opts.get()->flags |= kUntrackedFlags;
        TW_GIT2_TRY(git_diff_index_to_workdir(&raw_diff, repo, nullptr, opts.get()));
    }
    return DiffPtr(raw_diff);
}

// Matches either side's path, so a renamed file is also found by its former name. A returned
// position always has a status that delta_kind maps; callers rely on this.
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

// A merge is compared with its first parent only. A root commit has none, so parent_tree stays
// null and all its files appear as added. `opts` may be null for the defaults.
Result<DiffPtr> diff_commit_to_parent(git_repository* repo, git_commit* commit, const git_diff_options* opts) {
    git_tree* raw_tree = nullptr;
    TW_GIT2_TRY(git_commit_tree(&raw_tree, commit));
    TreePtr tree(raw_tree);
    TreePtr parent_tree;
    if (git_commit_parentcount(commit) > 0) {
        git_commit* raw_parent = nullptr;
        TW_GIT2_TRY(git_commit_parent(&raw_parent, commit, 0));
        CommitPtr parent(raw_parent);
        raw_tree = nullptr;
        TW_GIT2_TRY(git_commit_tree(&raw_tree, parent.get()));
        parent_tree.reset(raw_tree);
    }
    git_diff* raw_diff = nullptr;
    TW_GIT2_TRY(git_diff_tree_to_tree(&raw_diff, repo, parent_tree.get(), tree.get(), opts));
    DiffPtr diff(raw_diff);
    TW_GIT2_TRY(git_diff_find_similar(diff.get(), nullptr));
    return diff;
}

Result<FileDiff> diff_to_file_diff(git_diff* diff, std::string_view file) {
    auto path = repo_file_path(file);
    if (!path) return std::move(path).error();
    auto index = find_file_delta(diff, *path);
    if (!index) return std::move(index).error();
    // The delta belongs to `diff`, which must outlive its use here.
    const git_diff_delta& delta = *git_diff_get_delta(diff, *index);

    FileDiff out;
    // Never empty, because find_file_delta has refused unmapped statuses.
    out.status = *delta_kind(delta.status);
    out.path = delta_display_path(delta);
    out.old_path = old_path_of(delta, out.status);
    out.is_submodule = is_gitlink(delta);

    git_patch* raw_patch = nullptr;
    TW_GIT2_TRY(git_patch_from_diff(&raw_patch, diff, *index));
    PatchPtr patch(raw_patch);
    // libgit2 can succeed yet give no patch for content it does not diff as text; the file is then
    // shown as binary without hunks.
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
        // The raw header ends in a line feed, as in "@@ -1,3 +1,4 @@\n", which the trim removes.
        dh.header = trim_unicode(utf8_lossy(std::string_view(hunk->header, hunk->header_len)));
        // An upper bound, since the count includes markers skipped below.
        dh.lines.reserve(count);
        for (size_t l = 0; l < count; ++l) {
            const git_diff_line* line = nullptr;
            TW_GIT2_TRY(git_patch_get_line_in_hunk(&line, patch.get(), h, l));
            if (is_marker_origin(line->origin)) continue;
            DiffLine& dl = dh.lines.emplace_back();
            // Markers are already gone, so whatever is neither added nor deleted is context.
            dl.kind = line->origin == GIT_DIFF_LINE_ADDITION   ? DiffLineKind::Addition
                      : line->origin == GIT_DIFF_LINE_DELETION ? DiffLineKind::Deletion
                                                               : DiffLineKind::Context;
            dl.old_lineno = line_number(line->old_lineno);
            dl.new_lineno = line_number(line->new_lineno);
            dl.content = line_text(*line);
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

// The commit is looked up before the path is checked, so an unknown commit is the error reported
// when both are bad.
Result<FileDiff> commit_file_diff(git_repository* repo, const git_oid& commit, std::string_view file,
                                  bool ignore_whitespace) {
    git_commit* raw = nullptr;
    TW_GIT2_TRY(git_commit_lookup(&raw, repo, &commit));
    CommitPtr owned(raw);
    auto path = repo_file_path(file);
    if (!path) return std::move(path).error();
    // Kept as a named local because the pathspec points into it while the diff is built.
    DiffOptions opts(*path, ignore_whitespace);
    auto diff = diff_commit_to_parent(repo, owned.get(), opts.get());
    if (!diff) return std::move(diff).error();
    return diff_to_file_diff(diff->get(), *path);
}

// Here the path is checked first, before either commit is looked up. The two trees are compared
// directly, without a merge base.
Result<FileDiff> compare_file_diff(git_repository* repo, const git_oid& from, const git_oid& to,
                                   std::string_view file, bool ignore_whitespace) {
    auto path = repo_file_path(file);
    if (!path) return std::move(path).error();
    DiffOptions opts(*path, ignore_whitespace);
    auto diff = diff_commits(repo, from, to, opts.get());
    if (!diff) return std::move(diff).error();
    return diff_to_file_diff(diff->get(), *path);
}

// Keeps the diff's order and builds one patch per change. A patch that fails to build fails the
// whole list.
Result<std::vector<ChangedFile>> diff_changed_files(git_diff* diff) {
    // Counts above this on either side rule out a pointer file without reading it.
    constexpr size_t kLfsScanLimit = 4;
    std::vector<ChangedFile> out;
    size_t n = git_diff_num_deltas(diff);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const git_diff_delta& delta = *git_diff_get_delta(diff, i);
        auto kind = delta_kind(delta.status);
        if (!kind) continue;
        git_patch* raw_patch = nullptr;
        TW_GIT2_TRY(git_patch_from_diff(&raw_patch, diff, i));
        PatchPtr patch(raw_patch);

        ChangedFile f;
        f.status = *kind;
        f.path = delta_display_path(delta);
        f.old_path = old_path_of(delta, *kind);
        f.is_submodule = is_gitlink(delta);
        // No line counts are taken for binary files, and they are not scanned for pointers.
        if (!patch || is_binary_delta(patch.get())) {
            f.is_binary = true;
        } else {
            size_t context = 0, additions = 0, deletions = 0;
            TW_GIT2_TRY(git_patch_line_stats(&context, &additions, &deletions, patch.get()));
            f.additions = static_cast<uint32_t>(additions);
            f.deletions = static_cast<uint32_t>(deletions);
            // A pointer with a new hash and size counts 2 additions and 2 deletions, so it is
            // scanned; a 500-line edit is not.
            if (additions <= kLfsScanLimit && deletions <= kLfsScanLimit) {
                LfsSides lfs = lfs_pointers_of_patch(patch.get());
                f.is_lfs = lfs.old_side.has_value() || lfs.new_side.has_value();
            }
        }
        out.push_back(std::move(f));
    }
    return out;
}

// Null options set no path limit, so the list covers the whole commit.
Result<std::vector<ChangedFile>> commit_changed_files(git_repository* repo, const git_oid& commit) {
    git_commit* raw = nullptr;
    TW_GIT2_TRY(git_commit_lookup(&raw, repo, &commit));
    CommitPtr owned(raw);
    auto diff = diff_commit_to_parent(repo, owned.get(), nullptr);
    if (!diff) return std::move(diff).error();
    return diff_changed_files(diff->get());
}

Result<std::vector<ChangedFile>> compare_changed_files(git_repository* repo, const git_oid& from, const git_oid& to) {
    auto diff = diff_commits(repo, from, to, nullptr);
    if (!diff) return std::move(diff).error();
    return diff_changed_files(diff->get());
}

}  // namespace tw
