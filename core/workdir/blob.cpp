/*
 * Reads one file of a repository as raw bytes, or as a data URL that a page can show directly. The
 * path is checked first, and then the source picks the work tree, the index or a revision. Results
 * have three outcomes: an error, an empty optional when there is no such file to show, and the
 * bytes, which may themselves be empty. Index and revision reads both end in blob_bytes, while
 * work tree reads go through resolved paths to keep links from leading outside.
 */
#include "core/workdir/blob.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <utility>

#include "core/base/git2.hpp"
#include "core/base/regular_file.hpp"
#include "core/workdir/staging.hpp"

namespace tw {

namespace {

struct MediaType {
    std::string_view extension;
    std::string_view type;
};

constexpr MediaType kMediaTypes[] = {
    {"png", "image/png"},   {"jpg", "image/jpeg"},     {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
    {"svg", "image/svg+xml"}, {"bmp", "image/bmp"},    {"ico", "image/x-icon"}, {"webp", "image/webp"},
    {"avif", "image/avif"},
};

constexpr std::string_view kOctetStream = "application/octet-stream";

// The canonical form of an existing path; nothing when it cannot be resolved.
std::optional<std::string> real_path(const std::string& path) {
    // With a null buffer realpath allocates the result, so it is copied and then freed here.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string out(resolved);
    free(resolved);
    return out;
}

// Expects resolved paths without a trailing slash. The character after the prefix must be a slash:
// "/a/bc" is not under "/a/b", but "/a/b/c" is. A folder is not under itself, which is why the
// caller compares for equality separately.
bool is_under(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The working-tree file, read only when it resolves (links followed) to a
// place inside the working directory and outside the git directory.
std::optional<std::string> read_worktree_file(git_repository* repo, const std::string& rel) {
    const char* workdir = git_repository_workdir(repo);
    // A bare repository has no working directory and so no file to offer.
    if (workdir == nullptr) return std::nullopt;
    auto root = real_path(workdir);
    auto target = real_path(std::string(workdir) + "/" + rel);
    // Both sides are resolved, since a work tree that is itself reached through a link would
    // otherwise never match its own files.
    if (!root || !target || !is_under(*target, *root)) return std::nullopt;
    // If the git directory can't be resolved, the file is refused, because it can't be shown to
    // lie outside.
    if (auto gitdir = real_path(git_repository_path(repo)); !gitdir || *target == *gitdir || is_under(*target, *gitdir))
        return std::nullopt;
    // Pictures are shown at any size: no limit beyond what memory allows.
    auto bytes = read_regular_file(*target, SIZE_MAX);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

Result<std::optional<std::string>> blob_bytes(git_repository* repo, const git_oid& id) {
    git_blob* raw = nullptr;
    TW_GIT2_TRY(git_blob_lookup(&raw, repo, &id));
    BlobPtr blob(raw);
    const char* data = static_cast<const char*>(git_blob_rawcontent(blob.get()));
    auto size = static_cast<size_t>(git_blob_rawsize(blob.get()));
    // The content belongs to the blob, which is released on return, so the result must be a copy.
    return std::optional<std::string>(std::string(data != nullptr ? data : "", data != nullptr ? size : 0));
}

Result<std::optional<std::string>> read_index_file(git_repository* repo, const std::string& rel) {
    auto index = open_fresh_index(repo);
    if (!index) return std::move(index).error();
    // Stage 0 only: a path in conflict has just higher stages and yields an empty result. The
    // entry points into the index, which therefore has to stay alive until blob_bytes is done.
    const git_index_entry* entry = git_index_get_bypath(index->get(), rel.c_str(), 0);
    if (entry == nullptr) return std::optional<std::string>();
    return blob_bytes(repo, entry->id);
}

Result<std::optional<std::string>> read_revision_file(git_repository* repo, const std::string& revision,
                                                      const std::string& rel) {
    // c_str() would end at the first NUL, so "HEAD" followed by NUL and more text would silently
    // be read as "HEAD".
    if (revision.find('\0') != std::string::npos)
        return CoreError::git_text("data contained a nul byte that could not be represented as a string");
    git_object* raw = nullptr;
    TW_GIT2_TRY(git_revparse_single(&raw, repo, revision.c_str()));
    ObjectPtr object(raw);
    git_object* commit_raw = nullptr;
    // Peeling lets an annotated tag serve as a revision; something that leads to no commit, such
    // as a bare tree, is an error.
    TW_GIT2_TRY(git_object_peel(&commit_raw, object.get(), GIT_OBJECT_COMMIT));
    ObjectPtr commit(commit_raw);
    git_tree* tree_raw = nullptr;
    TW_GIT2_TRY(git_commit_tree(&tree_raw, reinterpret_cast<git_commit*>(commit.get())));
    TreePtr tree(tree_raw);
    git_tree_entry* entry_raw = nullptr;
    int rc = git_tree_entry_bypath(&entry_raw, tree.get(), rel.c_str());
    // Handled before the general check so that a path absent from the commit gives an empty
    // result, not an error. The stored libgit2 message is cleared so it can't be taken for a later
    // failure.
    if (rc == GIT_ENOTFOUND) {
        git_error_clear();
        return std::optional<std::string>();
    }
    TW_GIT2_TRY(rc);
    TreeEntryPtr entry(entry_raw);
    return blob_bytes(repo, *git_tree_entry_id(entry.get()));
}

}  // namespace

std::string media_type_for(std::string_view path) {
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    // A dot at the start marks a hidden file, not an extension: ".png" gets the fallback, while
    // "a/b.PNG" goes on with "PNG" and ends as image/png.
    if (dot == std::string_view::npos || dot == 0 || name == "..") return std::string(kOctetStream);
    std::string ext(name.substr(dot + 1));
    // Every known extension is ASCII, and no other character lower-cases
    // into an ASCII letter of one, so ASCII folding decides the same.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const MediaType& m : kMediaTypes)
        if (m.extension == ext) return std::string(m.type);
    return std::string(kOctetStream);
}

std::string data_url(std::string_view path, std::string_view bytes) {
    return "data:" + media_type_for(path) + ";base64," + base64_encode(bytes);
}

Result<std::optional<std::string>> read_file_blob(git_repository* repo, const std::optional<std::string>& source,
                                                  std::string_view file) {
    // A path that is not plainly inside the repository names no file there.
    auto rel = check_index_path(file);
    if (!rel) return std::optional<std::string>();
    if (!source) return read_worktree_file(repo, *rel);
    // Compared before the revision branch, so this value is never parsed as a revision name.
    if (*source == kIndexSource) return read_index_file(repo, *rel);
    return read_revision_file(repo, *source, *rel);
}

Result<std::optional<std::string>> file_blob_data_url(git_repository* repo, const std::optional<std::string>& source,
                                                      std::string_view file) {
    auto bytes = read_file_blob(repo, source, file);
    if (!bytes) return std::move(bytes).error();
    // The outer check above was for an error; this one passes a missing file on as empty. A file
    // of zero bytes still gets a URL.
    if (!*bytes) return std::optional<std::string>();
    return std::optional<std::string>(data_url(file, **bytes));
}

}  // namespace tw
