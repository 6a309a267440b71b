#include "core/status.hpp"

#include <algorithm>

#include "core/git2.hpp"
#include "core/text.hpp"

namespace tw {

namespace {

// Untracked files one by one (also inside untracked folders), no ignored
// files, renames between HEAD and the index only. Nothing else: in particular
// no index update, so a status read never writes the index.
constexpr unsigned kStatusFlags =
    GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS | GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX;
static_assert(kStatusFlags == 145);

std::optional<DeltaKind> index_kind(unsigned bits) {
    if (bits & GIT_STATUS_INDEX_NEW) return DeltaKind::Added;
    if (bits & GIT_STATUS_INDEX_MODIFIED) return DeltaKind::Modified;
    if (bits & GIT_STATUS_INDEX_DELETED) return DeltaKind::Deleted;
    if (bits & GIT_STATUS_INDEX_RENAMED) return DeltaKind::Renamed;
    if (bits & GIT_STATUS_INDEX_TYPECHANGE) return DeltaKind::TypeChange;
    return std::nullopt;
}

// The renamed bit is tested before the type-change bit on this side.
std::optional<DeltaKind> worktree_kind(unsigned bits) {
    if (bits & GIT_STATUS_WT_NEW) return DeltaKind::Added;
    if (bits & GIT_STATUS_WT_MODIFIED) return DeltaKind::Modified;
    if (bits & GIT_STATUS_WT_DELETED) return DeltaKind::Deleted;
    if (bits & GIT_STATUS_WT_RENAMED) return DeltaKind::Renamed;
    if (bits & GIT_STATUS_WT_TYPECHANGE) return DeltaKind::TypeChange;
    return std::nullopt;
}

bool is_gitlink(const git_diff_delta* delta) {
    return delta != nullptr &&
           (delta->new_file.mode == GIT_FILEMODE_COMMIT || delta->old_file.mode == GIT_FILEMODE_COMMIT);
}

std::string path_text(const char* path) { return path != nullptr ? utf8_lossy(path) : std::string(); }

}  // namespace

Result<std::vector<StatusEntry>> list_status(git_repository* repo) {
    // Changes made by git or other programs since the last read must be seen;
    // a bare repository has no index file to read and fails below with
    // libgit2's own refusal.
    if (!git_repository_is_bare(repo)) {
        git_index* index_raw = nullptr;
        TW_GIT2_TRY(git_repository_index(&index_raw, repo));
        IndexPtr index(index_raw);
        TW_GIT2_TRY(git_index_read(index.get(), /*force=*/1));
    }

    git_status_options opts;
    TW_GIT2_TRY(git_status_options_init(&opts, GIT_STATUS_OPTIONS_VERSION));
    opts.flags = kStatusFlags;

    git_status_list* list_raw = nullptr;
    TW_GIT2_TRY(git_status_list_new(&list_raw, repo, &opts));
    StatusListPtr list(list_raw);

    size_t count = git_status_list_entrycount(list.get());
    std::vector<StatusEntry> entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const git_status_entry* e = git_status_byindex(list.get(), i);
        if (e == nullptr) continue;
        unsigned bits = e->status;
        StatusEntry entry;
        entry.staged = index_kind(bits);
        entry.unstaged = worktree_kind(bits);
        entry.is_conflicted = (bits & GIT_STATUS_CONFLICTED) != 0;
        if (!entry.staged && !entry.unstaged && !entry.is_conflicted) continue;

        const git_diff_delta* staged = e->head_to_index;
        const git_diff_delta* unstaged = e->index_to_workdir;
        entry.path = path_text(staged != nullptr ? staged->new_file.path
                                                 : (unstaged != nullptr ? unstaged->new_file.path : nullptr));
        if (entry.staged == DeltaKind::Renamed && staged != nullptr) entry.old_path = path_text(staged->old_file.path);
        entry.is_submodule = is_gitlink(staged) || is_gitlink(unstaged);
        entries.push_back(std::move(entry));
    }

    // Plain byte order: libgit2's own order may fold case.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const StatusEntry& a, const StatusEntry& b) { return a.path < b.path; });
    return entries;
}

}  // namespace tw
