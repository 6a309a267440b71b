#include "core/workdir/status.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <git2/sys/repository.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <string_view>
#include <thread>

#include "core/base/git2.hpp"
#include "core/workdir/status_scan.hpp"
#include "core/base/text.hpp"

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

// One side of the status: HEAD against the index, or the index against the
// working directory.
// With `paths`, only those files and folders (taken literally) are looked at.
Result<StatusListPtr> status_side(git_repository* repo, git_status_show_t show,
                                  const std::vector<std::string>* paths = nullptr) {
    git_status_options opts;
    TW_GIT2_TRY(git_status_options_init(&opts, GIT_STATUS_OPTIONS_VERSION));
    // The index was read once before the sides start; they share it.
    opts.flags = kStatusFlags | GIT_STATUS_OPT_NO_REFRESH;
    opts.show = show;
    std::vector<char*> strings;
    if (paths != nullptr) {
        for (const std::string& p : *paths) strings.push_back(const_cast<char*>(p.c_str()));
        opts.flags |= GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH;
        opts.pathspec.strings = strings.data();
        opts.pathspec.count = strings.size();
    }
    git_status_list* list_raw = nullptr;
    TW_GIT2_TRY(git_status_list_new(&list_raw, repo, &opts));
    return StatusListPtr(list_raw);
}

// Another handle on the same repository; nothing when it cannot be had.
RepoPtr second_handle(git_repository* repo) {
    const char* workdir = git_repository_workdir(repo);
    if (workdir == nullptr) return nullptr;
    git_repository* raw = nullptr;
    if (git_repository_open_ext(&raw, workdir, GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) < 0) {
        git_error_clear();
        return nullptr;
    }
    RepoPtr other(raw);
    if (std::string_view(git_repository_path(raw)) != git_repository_path(repo)) return nullptr;
    return other;
}

// Reads HEAD's trees into the handle's object cache, so that comparing HEAD
// with the index later finds them there; runs while the index is parsed.
void read_head_trees(git_repository* repo) {
    git_object* raw = nullptr;
    if (git_revparse_single(&raw, repo, "HEAD^{tree}") < 0) {
        git_error_clear();
        return;
    }
    ObjectPtr tree(raw);
    auto visit = [](const char*, const git_tree_entry*, void*) { return 0; };
    if (git_tree_walk(reinterpret_cast<git_tree*>(raw), GIT_TREEWALK_PRE, visit, nullptr) < 0) git_error_clear();
}

// Handles on the same repository for the parts of a status that run side by
// side, all given the session's own index (parsed once; libgit2 only reads it
// while computing a status). Handle 0 is for HEAD against the index and runs
// beside handle 1, the session's own. When a handle cannot be had everything
// runs on the session's handle, one part after the other.
class SharedIndexHandles {
public:
    // `first`, when given, is a handle already opened for HEAD's side.
    SharedIndexHandles(git_repository* repo, git_index* index, size_t pieces, RepoPtr first)
        : repo_(repo), index_(index) {
        for (size_t k = 0; k < pieces; ++k) {
            RepoPtr other = k == 0 && first ? std::move(first) : second_handle(repo);
            if (!other) break;
            git_repository_set_index(other.get(), index);
            extra_.push_back(std::move(other));
        }
        if (extra_.size() < pieces) release();
    }
    ~SharedIndexHandles() { release(); }
    SharedIndexHandles(const SharedIndexHandles&) = delete;
    SharedIndexHandles& operator=(const SharedIndexHandles&) = delete;

    bool parallel() const { return !extra_.empty(); }
    // 0: HEAD against the index; k >= 1: piece k - 1 of the work tree.
    git_repository* get(size_t k) const {
        if (!parallel() || k == 1) return repo_;
        return extra_[k == 0 ? 0 : k - 1].get();
    }

private:
    // The index belongs to the session's repository again (handing it to the
    // other handles made each its owner in turn).
    void release() {
        if (extra_.empty()) return;
        for (RepoPtr& other : extra_) git_repository_set_index(other.get(), nullptr);
        extra_.clear();
        git_repository_set_index(repo_, nullptr);
        git_repository_set_index(repo_, index_);
    }
    git_repository* repo_;
    git_index* index_;
    std::vector<RepoPtr> extra_;
};

// Below this many index entries the work tree is scanned in one piece: a
// second handle reads the whole index again, which only pays off for large
// trees.
constexpr size_t kSplitFrom = 20000;
// Below this many the two sides run one after the other on the session's
// handle: opening a second one costs more than it saves.
constexpr size_t kSideBySideFrom = 2000;
// Threads for the quick look at the work tree: like git's own status, reading
// folders and file data on several cores pays off from a few thousand files.
constexpr size_t kLookThreads = 8;

// The names directly inside `dir` ("" for the top) in the working directory
// and in the index, each weighted by the index entries under it (at least 1).
// Together they cover everything the work-tree scan of `dir` can meet.
// Nothing when `dir` is a file or a symbolic link in the working directory:
// then the name itself is what libgit2 must look at (an untracked file where
// tracked ones were), and a link is never followed out of the work tree.
std::vector<WorkTreePart> parts_inside(const std::string& workdir, const std::string& dir,
                                       const std::vector<std::string_view>& index_paths) {
    DIR* d = nullptr;
    if (dir.empty()) {
        d = opendir(workdir.c_str());
    } else {
        const int fd = open((workdir + dir).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno != ENOENT) return {};
        if (fd >= 0 && (d = fdopendir(fd)) == nullptr) close(fd);
    }
    std::map<std::string, size_t> weights;
    const std::string prefix = dir.empty() ? std::string() : dir + "/";
    auto it = std::lower_bound(index_paths.begin(), index_paths.end(), std::string_view(prefix));
    for (; it != index_paths.end() && it->starts_with(prefix); ++it) {
        std::string_view rest = it->substr(prefix.size());
        ++weights[prefix + std::string(rest.substr(0, rest.find('/')))];
    }
    if (d != nullptr) {
        while (const dirent* e = readdir(d)) {
            std::string_view name = e->d_name;
            if (name == "." || name == ".." || (dir.empty() && name == ".git")) continue;
            weights.try_emplace(prefix + std::string(name), 0);
        }
        closedir(d);
    }
    std::vector<WorkTreePart> out;
    out.reserve(weights.size());
    for (auto& [path, weight] : weights) out.push_back({path, std::max<size_t>(weight, 1)});
    return out;
}

}  // namespace

std::vector<std::vector<std::string>> split_work_tree(
    const std::function<std::vector<WorkTreePart>(const std::string&)>& inside, size_t total, size_t count) {
    std::vector<WorkTreePart> parts = inside("");
    // Open the heaviest folder while it alone holds more than a share.
    for (int opened = 0; opened < 64 && count > 1; ++opened) {
        auto heaviest = std::max_element(parts.begin(), parts.end(),
                                         [](const auto& a, const auto& b) { return a.weight < b.weight; });
        if (heaviest == parts.end() || heaviest->weight <= total / count || heaviest->weight < 2) break;
        std::vector<WorkTreePart> children = inside(heaviest->path);
        if (children.size() < 2) break;
        parts.erase(heaviest);
        parts.insert(parts.end(), children.begin(), children.end());
    }
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.weight > b.weight; });
    std::vector<std::vector<std::string>> buckets(std::max<size_t>(count, 1));
    std::vector<size_t> loads(buckets.size(), 0);
    for (WorkTreePart& part : parts) {
        size_t lightest = std::min_element(loads.begin(), loads.end()) - loads.begin();
        loads[lightest] += part.weight;
        buckets[lightest].push_back(std::move(part.path));
    }
    std::erase_if(buckets, [](const auto& b) { return b.empty(); });
    for (auto& b : buckets) std::sort(b.begin(), b.end());
    return buckets;
}

namespace {

// What one path collects from the two sides.
struct PathStatus {
    unsigned bits = 0;
    const git_diff_delta* staged = nullptr;    // HEAD to index
    const git_diff_delta* unstaged = nullptr;  // index to working directory
};

// Joins HEAD against the index (`staged`, when compared) and the pieces of
// the index against the work tree into one list sorted by path bytes.
std::vector<StatusEntry> join_sides(const git_status_list* staged, const std::vector<const git_status_list*>& workdir) {
    // Keyed by the index path: the new side of HEAD to index, the old side of
    // index to working directory (the same path for an untracked file).
    std::map<std::string_view, PathStatus> paths;
    for (size_t i = 0, n = staged != nullptr ? git_status_list_entrycount(const_cast<git_status_list*>(staged)) : 0;
         i < n; ++i) {
        const git_status_entry* e = git_status_byindex(const_cast<git_status_list*>(staged), i);
        if (e == nullptr || e->head_to_index == nullptr) continue;
        PathStatus& p = paths[e->head_to_index->new_file.path];
        p.bits |= e->status;
        p.staged = e->head_to_index;
    }
    for (const git_status_list* side : workdir) {
        auto* list = const_cast<git_status_list*>(side);
        for (size_t i = 0, n = git_status_list_entrycount(list); i < n; ++i) {
            const git_status_entry* e = git_status_byindex(list, i);
            if (e == nullptr || e->index_to_workdir == nullptr) continue;
            PathStatus& p = paths[e->index_to_workdir->old_file.path];
            p.bits |= e->status;
            p.unstaged = e->index_to_workdir;
        }
    }

    std::vector<StatusEntry> entries;
    entries.reserve(paths.size());
    for (const auto& [key, p] : paths) {
        StatusEntry entry;
        entry.staged = index_kind(p.bits);
        entry.unstaged = worktree_kind(p.bits);
        entry.is_conflicted = (p.bits & GIT_STATUS_CONFLICTED) != 0;
        if (!entry.staged && !entry.unstaged && !entry.is_conflicted) continue;
        entry.path = path_text(p.staged != nullptr ? p.staged->new_file.path : p.unstaged->new_file.path);
        if (entry.staged == DeltaKind::Renamed) entry.old_path = path_text(p.staged->old_file.path);
        entry.is_submodule = is_gitlink(p.staged) || is_gitlink(p.unstaged);
        entries.push_back(std::move(entry));
    }

    // Plain byte order: libgit2's own order may fold case.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const StatusEntry& a, const StatusEntry& b) { return a.path < b.path; });
    return entries;
}

// libgit2 compares only the paths the quick look could not vouch for, against
// a small index holding just their entries, on two handles of its own (the
// session's handle and index stay as they are). Nothing when the look cannot
// be used for this repository.
std::optional<Result<std::vector<StatusEntry>>> narrowed_status(git_repository* repo, const std::string& workdir,
                                                                const std::string& index_path) {
    // With names compared case-insensitively, paths would match differently.
    git_config* config_raw = nullptr;
    if (git_repository_config_snapshot(&config_raw, repo) < 0) {
        git_error_clear();
        return std::nullopt;
    }
    ConfigPtr config(config_raw);
    int ignore_case = 0;
    if (git_config_get_bool(&ignore_case, config.get(), "core.ignorecase") < 0) git_error_clear();
    if (ignore_case) return std::nullopt;

    // Declared first, so that the small index (and the file it was read
    // from) outlives the handles using it.
    std::optional<NarrowedStatus> narrowed;
    RepoPtr head = second_handle(repo);
    RepoPtr work = second_handle(repo);
    if (!head || !work) return std::nullopt;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    narrowed = narrow_status(head.get(), workdir, index_path, std::min<unsigned>(kLookThreads, cores));
    if (!narrowed) return std::nullopt;
    git_repository_set_index(head.get(), narrowed->index.get());
    git_repository_set_index(work.get(), narrowed->index.get());

    std::optional<Result<StatusListPtr>> staged_side, workdir_side;
    {
        std::thread beside;
        if (!narrowed->staged.empty())
            beside = std::thread(
                [&] { staged_side = status_side(head.get(), GIT_STATUS_SHOW_INDEX_ONLY, &narrowed->staged); });
        if (!narrowed->unstaged.empty())
            workdir_side = status_side(work.get(), GIT_STATUS_SHOW_WORKDIR_ONLY, &narrowed->unstaged);
        if (beside.joinable()) beside.join();
    }
    if (staged_side && !*staged_side) return std::move(*staged_side).error();
    if (workdir_side && !*workdir_side) return std::move(*workdir_side).error();
    std::vector<const git_status_list*> workdir_lists;
    if (workdir_side) workdir_lists.push_back((*workdir_side)->get());
    return join_sides(staged_side ? (*staged_side)->get() : nullptr, workdir_lists);
}

}  // namespace

Result<std::vector<StatusEntry>> list_status(git_repository* repo, StatusRoute route) {
    // A bare repository has no index file to read and no working directory:
    // libgit2's own refusal is the answer.
    if (git_repository_is_bare(repo)) {
        auto list = status_side(repo, GIT_STATUS_SHOW_INDEX_AND_WORKDIR);
        if (!list) return std::move(list).error();
        return std::vector<StatusEntry>{};
    }
    const std::string index_path = std::string(git_repository_path(repo)) + "index";
    struct stat index_st;
    const bool large =
        stat(index_path.c_str(), &index_st) == 0 && static_cast<size_t>(index_st.st_size) >= kSideBySideFrom * 64;
    // A large index is not parsed by libgit2 at all when the quick look can
    // narrow the comparison down; the general way is the fallback.
    if (route == StatusRoute::Narrowed || (route == StatusRoute::Automatic && large)) {
        auto narrowed = narrowed_status(repo, git_repository_workdir(repo), index_path);
        if (route == StatusRoute::Narrowed) {
            if (!narrowed) return CoreError::message("the status of this repository cannot be narrowed down");
            return std::move(*narrowed);
        }
        if (narrowed && *narrowed) return std::move(*narrowed);
    }

    // Changes made by git or other programs since the last read must be seen;
    // an index file that did not change is not parsed again.
    // For a large index, HEAD's side gets its handle now and reads HEAD's
    // trees while this thread parses the index.
    RepoPtr head_handle;
    std::thread head_trees;
    if (large) {
        head_handle = second_handle(repo);
        if (head_handle) head_trees = std::thread(read_head_trees, head_handle.get());
    }
    struct JoinOnExit {
        std::thread& t;
        ~JoinOnExit() {
            if (t.joinable()) t.join();
        }
    } join_head_trees{head_trees};

    git_index* index_raw = nullptr;
    TW_GIT2_TRY(git_repository_index(&index_raw, repo));
    IndexPtr index(index_raw);
    TW_GIT2_TRY(git_index_read(index.get(), /*force=*/0));

    // A large work tree is scanned in parts, using the machine's cores the way
    // git's own status does.
    std::vector<std::vector<std::string>> pieces;
    const size_t indexed = git_index_entrycount(index.get());
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t count = std::min<size_t>(4, cores / 2);
    if (indexed >= kSplitFrom && count > 1) {
        std::vector<std::string_view> index_paths;
        index_paths.reserve(indexed);
        for (size_t i = 0; i < indexed; ++i) index_paths.emplace_back(git_index_get_byindex(index.get(), i)->path);
        std::sort(index_paths.begin(), index_paths.end());
        const std::string workdir = git_repository_workdir(repo);
        pieces = split_work_tree([&](const std::string& dir) { return parts_inside(workdir, dir, index_paths); },
                                 indexed, count);
        // A name libgit2 would read as a pattern cannot bound a piece.
        const bool literal = std::all_of(pieces.begin(), pieces.end(), [](const std::vector<std::string>& piece) {
            return std::all_of(piece.begin(), piece.end(), literal_pathspec);
        });
        if (!literal) pieces.clear();
    }
    if (pieces.empty()) pieces.emplace_back();  // one piece: the whole tree

    // The two sides are independent: HEAD against the index and each piece of
    // the work tree run side by side on handles of their own (sharing the one
    // index just read, which nobody changes meanwhile), and the entries are
    // joined by path afterwards, as libgit2 joins them itself.
    if (head_trees.joinable()) head_trees.join();
    SharedIndexHandles handles(repo, index.get(), indexed >= kSideBySideFrom ? pieces.size() : 0,
                               std::move(head_handle));
    Result<StatusListPtr> staged_side = CoreError::message({});
    std::vector<Result<StatusListPtr>> workdir_sides;
    for (size_t k = 0; k < pieces.size(); ++k) workdir_sides.emplace_back(CoreError::message({}));
    {
        std::vector<std::thread> beside;
        auto run_staged = [&] { staged_side = status_side(handles.get(0), GIT_STATUS_SHOW_INDEX_ONLY); };
        auto run_piece = [&](size_t k) {
            const std::vector<std::string>* paths = pieces[k].empty() ? nullptr : &pieces[k];
            workdir_sides[k] = status_side(handles.get(k + 1), GIT_STATUS_SHOW_WORKDIR_ONLY, paths);
        };
        if (handles.parallel()) {
            beside.emplace_back(run_staged);
            for (size_t k = 1; k < pieces.size(); ++k) beside.emplace_back(run_piece, k);
            run_piece(0);
            for (std::thread& t : beside) t.join();
        } else {
            run_staged();
            for (size_t k = 0; k < pieces.size(); ++k) run_piece(k);
        }
    }
    if (!staged_side) return std::move(staged_side).error();
    for (auto& side : workdir_sides)
        if (!side) return std::move(side).error();

    std::vector<const git_status_list*> workdir_lists;
    for (auto& side : workdir_sides) workdir_lists.push_back(side->get());
    return join_sides(staged_side->get(), workdir_lists);
}

}  // namespace tw
