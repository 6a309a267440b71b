/*
 * Opens repositories, reads their own configuration level, and converts object ids and directory
 * names for code that calls libgit2 or starts git. open_repository resolves the start path and the
 * git directories, compares them, and consults the local configuration to decide whether to open
 * again as bare. The handle it yields then settles what require_workdir and git_run_dir answer,
 * since both ask libgit2 for the work tree.
 */
#include "core/base/git2.hpp"

#include <cstdlib>
#include <mutex>
#include <string>

#include "core/base/path.hpp"

namespace tw {

void ensure_libgit2() {
    static std::once_flag once;
    std::call_once(once, [] { git_libgit2_init(); });
}

Result<git_oid> parse_object_id(std::string_view text) {
    git_oid oid;
    TW_GIT2_TRY(git_oid_fromstrn(&oid, text.data(), text.size()));
    return oid;
}

std::string oid_hex(const git_oid& oid) {
    char buf[GIT_OID_HEXSZ + 1];
    // The buffer has room for the digits and the NUL that git_oid_tostr writes; the string takes
    // only the digits.
    git_oid_tostr(buf, sizeof buf, &oid);
    return std::string(buf, GIT_OID_HEXSZ);
}

namespace {

// The resolved form of `path` ending in "/", or "" when it cannot be resolved.
std::string resolved_dir(const char* path) {
    if (path == nullptr) return {};
    char* real = ::realpath(path, nullptr);
    if (real == nullptr) return {};
    std::string out(real);
    std::free(real);
    // realpath leaves no trailing slash except on the root, so "/" stays as it is.
    if (out.back() != '/') out.push_back('/');
    return out;
}

// Both sides end in "/", so "/a/x.git/" holds itself and "/a/x.git/refs/" but not "/a/x.git2/". An
// empty directory would be a prefix of everything and is refused.
bool lies_in(const std::string& path, const std::string& dir) {
    return !dir.empty() && path.compare(0, dir.size(), dir) == 0;
}

// True when the repository's own configuration sets core.worktree (git reads
// it from there only).
bool names_own_worktree(git_repository* repo) {
    ConfigPtr local = local_config_snapshot(repo);
    if (!local) return false;
    git_config_entry* entry = nullptr;
    if (git_config_get_entry(&entry, local.get(), "core.worktree") < 0) {
        git_error_clear();
        return false;
    }
    git_config_entry_free(entry);
    return true;
}

}  // namespace

Result<std::string> require_workdir(git_repository* repo) {
    const char* dir = git_repository_workdir(repo);
    if (dir == nullptr) return CoreError::no_workdir();
    return normalize_repo_path(dir);
}

std::string git_run_dir(git_repository* repo) {
    const char* dir = git_repository_workdir(repo);
    if (dir == nullptr) dir = git_repository_path(repo);
    std::string path = dir != nullptr ? dir : "";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The root keeps its single slash; with neither directory known the result is empty.
    return path;
}

ConfigPtr local_config_snapshot(git_repository* repo) {
    git_config* raw = nullptr;
    if (git_repository_config_snapshot(&raw, repo) < 0) {
        git_error_clear();
        return nullptr;
    }
    ConfigPtr all(raw);
    git_config* local_raw = nullptr;
    if (git_config_open_level(&local_raw, all.get(), GIT_CONFIG_LEVEL_LOCAL) < 0) {
        git_error_clear();
        return nullptr;
    }
    return ConfigPtr(local_raw);
}

int open_repository(git_repository** out, const char* start, unsigned flags) {
    git_repository* raw = nullptr;
    if (int rc = git_repository_open_ext(&raw, start, flags, nullptr); rc < 0) return rc;
    RepoPtr repo(raw);
    if (git_repository_workdir(raw) != nullptr) {
        const std::string from = resolved_dir(start);
        // For a linked worktree the two directories differ, so a start inside either one counts.
        const bool as_itself = lies_in(from, resolved_dir(git_repository_path(raw))) ||
                               lies_in(from, resolved_dir(git_repository_commondir(raw)));
        if (as_itself && !names_own_worktree(raw)) {
            // Opened again without a work tree; the configuration on disk
            // stays as it is (git_repository_set_bare would rewrite it).
            const std::string git_dir = git_repository_path(raw);
            // git_repository_path points into the handle, so the path is copied before the handle
            // is freed. NO_SEARCH then opens exactly that directory, without walking up to a
            // parent.
            repo.reset();
            return git_repository_open_ext(out, git_dir.c_str(),
                                           GIT_REPOSITORY_OPEN_NO_SEARCH | GIT_REPOSITORY_OPEN_BARE, nullptr);
        }
    }
    *out = repo.release();
    return 0;
}

}  // namespace tw
