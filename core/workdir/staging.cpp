#include "core/workdir/staging.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/index_lock.hpp"
#include "core/base/regular_file.hpp"
#include "core/workdir/status.hpp"
#include "core/base/text.hpp"

namespace tw {

namespace {

std::string quoted(std::string_view file) { return "`" + utf8_lossy(file) + "`"; }

// The working directory with its trailing "/", or NoWorkdir.
Result<std::string> workdir_of(git_repository* repo) {
    const char* dir = git_repository_workdir(repo);
    if (dir == nullptr) return CoreError::no_workdir();
    std::string out(dir);
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

// The link itself counts: a dangling symbolic link is there. Only "no such
// entry" means gone; any other failure leaves the question to libgit2, which
// then reports its own error instead of a deletion being staged by mistake.
bool entry_exists(const std::string& abs) {
    struct stat st;
    if (lstat(abs.c_str(), &st) == 0) return true;
    return errno != ENOENT && errno != ENOTDIR;
}

// A regular file or a symbolic link (never followed): what discarding an
// untracked path may delete.
bool is_deletable_file(const std::string& abs) {
    struct stat st;
    if (lstat(abs.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
}

// A named pipe, a device or a socket has no content to stage, and libgit2
// would open it to read one: a pipe without a writer would hold the
// repository forever.
Status check_stageable(const std::string& abs, const std::string& rel) {
    struct stat st;
    if (lstat(abs.c_str(), &st) != 0) return {};  // libgit2 reports it
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) return {};
    return CoreError::message("cannot stage " + quoted(rel) + ": " + not_regular_file_text(st.st_mode));
}

// Stages the working state of one checked path: its content, or its deletion.
Status add_or_remove(git_index* index, const std::string& workdir, const std::string& rel) {
    if (entry_exists(workdir + rel)) {
        if (Status st = check_stageable(workdir + rel, rel); !st) return st;
        TW_GIT2_TRY(git_index_add_bypath(index, rel.c_str()));
    } else {
        TW_GIT2_TRY(git_index_remove_bypath(index, rel.c_str()));
    }
    return {};
}

// A forced checkout follows a symbolic link that took a tracked file's place
// and writes the file's content into the link's target, which may lie outside
// the working tree. Such a link is the unstaged change being discarded: it is
// removed (never its target) before the checkout writes the file.
Status remove_link_in_place_of_file(const std::string& abs) {
    struct stat st;
    if (lstat(abs.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
    if (unlink(abs.c_str()) != 0)
        return CoreError::git_text("failed to delete " + utf8_lossy(abs) + ": " + os_error_text(errno));
    return {};
}

// A forced checkout of `index`, of the one path `only` (matched literally) or
// of everything.
Status checkout_index_forced(git_repository* repo, git_index* index, const std::string* only) {
    git_checkout_options opts;
    TW_GIT2_TRY(git_checkout_options_init(&opts, GIT_CHECKOUT_OPTIONS_VERSION));
    opts.checkout_strategy = GIT_CHECKOUT_FORCE;
    // Measured against the index itself, not HEAD: a file that HEAD has and
    // the index lacks (a staged deletion still on disk) is not the index's to
    // remove.
    opts.baseline_index = index;
    char* path = nullptr;
    if (only != nullptr) {
        path = const_cast<char*>(only->c_str());
        opts.paths.strings = &path;
        opts.paths.count = 1;
        opts.checkout_strategy |= GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
    }
    TW_GIT2_TRY(git_checkout_index(repo, index, &opts));
    return {};
}

// A checked path that the working tree may be touched through.
Result<std::string> checked_worktree_path(const std::string& workdir, std::string_view file) {
    auto rel = check_index_path(file);
    if (!rel) return std::move(rel).error();
    if (Status st = check_no_symlinked_parent(workdir, *rel, file); !st) return std::move(st).error();
    return std::move(*rel);
}

}  // namespace

Result<IndexPtr> open_fresh_index(git_repository* repo) {
    git_index* raw = nullptr;
    TW_GIT2_TRY(git_repository_index(&raw, repo));
    IndexPtr index(raw);
    TW_GIT2_TRY(git_index_read(index.get(), /*force=*/1));
    return index;
}

Result<std::string> check_index_path(std::string_view file) {
    if (file.find('\0') != std::string_view::npos)
        return CoreError::git_text("data contained a nul byte that could not be represented as a string");
    if (file.empty()) return CoreError::git_text("repo path should not be empty");
    if (file.front() == '/') return CoreError::git_text("repo path " + quoted(file) + " should be relative");

    size_t start = 0;
    bool first = true;
    while (start <= file.size()) {
        size_t end = file.find('/', start);
        if (end == std::string_view::npos) end = file.size();
        std::string_view part = file.substr(start, end - start);
        if (first && part == ".") return CoreError::git_text("repo path " + quoted(file) + " should not start with `.`");
        if (part == "..") {
            return CoreError::git_text("repo path " + quoted(file) +
                                       (first ? " should not start with `..`" : " should not contain `..`"));
        }
        // Git refuses this name in any letter case; writing there would reach
        // the repository's own files.
        if (part.size() == 4 && part[0] == '.' && (part[1] | 0x20) == 'g' && (part[2] | 0x20) == 'i' &&
            (part[3] | 0x20) == 't')
            return CoreError::git_text("repo path " + quoted(file) + " should not be inside `.git`");
        first = false;
        start = end + 1;
    }
    return std::string(file);
}

Status check_no_symlinked_parent(std::string_view workdir, std::string_view rel, std::string_view file) {
    std::string base(workdir);
    if (base.empty() || base.back() != '/') base += '/';
    for (size_t slash = rel.find('/'); slash != std::string_view::npos; slash = rel.find('/', slash + 1)) {
        std::string parent = base + std::string(rel.substr(0, slash));
        struct stat st;
        if (lstat(parent.c_str(), &st) != 0) return {};  // nothing exists beyond a missing folder
        if (S_ISLNK(st.st_mode))
            return CoreError::git_text("repo path " + quoted(file) + " is beyond a symbolic link");
    }
    return {};
}

Status stage_path(git_repository* repo, std::string_view file) {
    auto workdir = workdir_of(repo);
    if (!workdir) return std::move(workdir).error();
    auto rel = checked_worktree_path(*workdir, file);
    if (!rel) return std::move(rel).error();
    return with_locked_index(repo, [&](git_index* index) -> Status {
        if (Status st = add_or_remove(index, *workdir, *rel); !st) return st;
        TW_GIT2_TRY(git_index_write(index));
        return {};
    });
}

Status unstage_path(git_repository* repo, std::string_view file) {
    if (auto dir = require_workdir(repo); !dir) return std::move(dir).error();
    auto rel = check_index_path(file);
    if (!rel) return std::move(rel).error();

    git_reference* head_raw = nullptr;
    bool has_head = git_repository_head(&head_raw, repo) == 0;
    ReferencePtr head(head_raw);
    if (!has_head) git_error_clear();  // an unborn branch, usually: the entry simply leaves the index

    TreePtr tree;
    if (has_head) {
        git_object* commit = nullptr;
        TW_GIT2_TRY(git_reference_peel(&commit, head.get(), GIT_OBJECT_COMMIT));
        ObjectPtr commit_obj(commit);
        git_tree* tree_raw = nullptr;
        TW_GIT2_TRY(git_commit_tree(&tree_raw, reinterpret_cast<git_commit*>(commit_obj.get())));
        tree.reset(tree_raw);
    }

    // HEAD's entry for exactly this path, when it holds a file or a submodule
    // there; looked up directly rather than through a pathspec, which would
    // read the name as a pattern.
    TreeEntryPtr entry;
    if (tree) {
        git_tree_entry* raw = nullptr;
        int rc = git_tree_entry_bypath(&raw, tree.get(), rel->c_str());
        if (rc == GIT_ENOTFOUND) {
            git_error_clear();
        } else {
            TW_GIT2_TRY(rc);
            entry.reset(raw);
            git_object_t type = git_tree_entry_type(entry.get());
            if (type != GIT_OBJECT_BLOB && type != GIT_OBJECT_COMMIT) entry.reset();
        }
    }

    return with_locked_index(repo, [&](git_index* index) -> Status {
        if (entry) {
            git_index_entry ie{};
            ie.mode = git_tree_entry_filemode(entry.get());
            git_oid_cpy(&ie.id, git_tree_entry_id(entry.get()));
            ie.path = rel->c_str();
            TW_GIT2_TRY(git_index_add(index, &ie));
        } else {
            TW_GIT2_TRY(git_index_remove_bypath(index, rel->c_str()));
        }
        TW_GIT2_TRY(git_index_write(index));
        return {};
    });
}

Status stage_all_changes(git_repository* repo) {
    auto workdir = workdir_of(repo);
    if (!workdir) return std::move(workdir).error();
    return with_locked_index(repo, [&](git_index* index) -> Status {
        auto entries = list_status(repo);
        if (!entries) return std::move(entries).error();
        for (const StatusEntry& e : *entries) {
            if (!e.unstaged && !e.is_conflicted) continue;
            auto rel = check_index_path(e.path);
            if (!rel) return std::move(rel).error();
            if (Status st = add_or_remove(index, *workdir, *rel); !st) return st;
        }
        TW_GIT2_TRY(git_index_write(index));
        return {};
    });
}

Status unstage_all_changes(git_repository* repo) {
    if (auto dir = require_workdir(repo); !dir) return std::move(dir).error();
    git_reference* head_raw = nullptr;
    if (git_repository_head(&head_raw, repo) < 0) {
        git_error_clear();
        return with_locked_index(repo, [&](git_index* index) -> Status {
            TW_GIT2_TRY(git_index_clear(index));
            TW_GIT2_TRY(git_index_write(index));
            return {};
        });
    }
    ReferencePtr head(head_raw);
    git_object* commit = nullptr;
    TW_GIT2_TRY(git_reference_peel(&commit, head.get(), GIT_OBJECT_COMMIT));
    ObjectPtr commit_obj(commit);
    return with_locked_index(repo, [&](git_index*) -> Status {
        TW_GIT2_TRY(git_reset(repo, commit_obj.get(), GIT_RESET_MIXED, nullptr));
        return {};
    });
}

Status discard_path(git_repository* repo, std::string_view file) {
    auto workdir = workdir_of(repo);
    if (!workdir) return std::move(workdir).error();
    auto rel = checked_worktree_path(*workdir, file);
    if (!rel) return std::move(rel).error();
    // The checkout refreshes the index's entry for the restored file.
    return with_locked_index(repo, [&](git_index* index) -> Status {
        unsigned flags = 0;
        TW_GIT2_TRY(git_status_file(&flags, repo, rel->c_str()));
        if (flags & GIT_STATUS_WT_NEW) {
            std::string abs = *workdir + *rel;
            if (is_deletable_file(abs) && unlink(abs.c_str()) != 0)
                return CoreError::git_text("failed to delete " + utf8_lossy(file) + ": " + os_error_text(errno));
            return {};
        }
        if (flags & GIT_STATUS_WT_TYPECHANGE) {
            if (Status st = remove_link_in_place_of_file(*workdir + *rel); !st) return st;
        }
        return checkout_index_forced(repo, index, &*rel);
    });
}

Status discard_all_changes(git_repository* repo) {
    auto workdir = workdir_of(repo);
    if (!workdir) return std::move(workdir).error();
    return with_locked_index(repo, [&](git_index* index) -> Status {
        auto entries = list_status(repo);
        if (!entries) return std::move(entries).error();
        for (const StatusEntry& e : *entries) {
            if (e.unstaged == DeltaKind::TypeChange) {
                if (Status st = remove_link_in_place_of_file(*workdir + e.path); !st) return st;
            }
            if (e.unstaged != DeltaKind::Added || e.staged) continue;
            std::string abs = *workdir + e.path;
            if (is_deletable_file(abs) && unlink(abs.c_str()) != 0)
                return CoreError::message("failed to delete " + e.path + ": " + os_error_text(errno));
        }
        return checkout_index_forced(repo, index, nullptr);
    });
}

}  // namespace tw
