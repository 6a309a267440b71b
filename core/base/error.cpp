/*
 * Builds the core's errors and turns them into text. Each factory fixes the kind and fills only
 * the payload that kind uses; libgit2 failures also keep their class and code in a record.
 * display() then picks the wording by kind, while the two name tables serve diagnostics and take
 * no part in it.
 */
#include "core/base/error.hpp"

#include <git2.h>

#include "core/base/text.hpp"

namespace tw {

CoreError CoreError::not_a_repository(std::string path) {
    CoreError e(Kind::NotARepository);
    e.text_ = std::move(path);
    return e;
}
CoreError CoreError::file_not_changed(std::string file) {
    CoreError e(Kind::FileNotChanged);
    e.text_ = std::move(file);
    return e;
}
CoreError CoreError::no_workdir() { return CoreError(Kind::NoWorkdir); }
CoreError CoreError::cannot_delete_current_branch() { return CoreError(Kind::CannotDeleteCurrentBranch); }
// Only the index is stored, so text() stays empty for this kind; display() builds the wording,
// such as "stash@{2}" for index 2.
CoreError CoreError::stash_not_found(uint64_t index) {
    CoreError e(Kind::StashNotFound);
    e.stash_index_ = index;
    return e;
}
CoreError CoreError::message(std::string text) {
    CoreError e(Kind::Message);
    e.text_ = std::move(text);
    return e;
}
CoreError CoreError::git(GitErrorRecord record) {
    CoreError e(Kind::Git);
    // The message is copied before the record is moved from, so text() and git_record() both hold
    // it.
    e.text_ = record.message;
    e.git_ = std::move(record);
    return e;
}
CoreError CoreError::git_text(std::string text) { return git({std::move(text), 0, -1}); }

// Everything needed is copied out of libgit2's last error before git_error_clear, because that
// record belongs to libgit2 and does not outlast the clear. Clearing keeps a later failure that
// sets no message from picking up this one. With no message available, a fixed text and class 0
// stand in, and the code is kept either way.
CoreError CoreError::from_libgit2(int code) {
    GitErrorRecord rec;
    rec.code = code;
    const git_error* last = git_error_last();
    if (last != nullptr && last->message != nullptr) {
        rec.message = utf8_lossy(last->message);
        rec.klass = last->klass;
    } else {
        rec.message = "an unknown git error occurred";
        rec.klass = 0;
    }
    git_error_clear();
    return git(std::move(rec));
}

// The table is indexed by class minus one, so its order must follow libgit2's numbering: 1 gives
// "NoMemory" and 34 gives "Http". Class 0, which git_text uses, has no name. A new entry also
// needs the upper bound raised.
const char* git_error_class_name(int32_t klass) {
    static const char* const names[] = {
        "NoMemory", "Os", "Invalid", "Reference", "Zlib", "Repository", "Config",
        "Regex", "Odb", "Index", "Object", "Net", "Tag", "Tree", "Indexer", "Ssl",
        "Submodule", "Thread", "Stash", "Checkout", "FetchHead", "Merge", "Ssh",
        "Filter", "Revert", "Callback", "CherryPick", "Describe", "Rebase",
        "Filesystem", "Patch", "Worktree", "Sha1", "Http"};
    if (klass < 1 || klass > 34) return nullptr;
    return names[klass - 1];
}

// The generic -1 that git_text records carry falls to the default and gives null, as do the
// unlisted numbers between -24 and -33.
const char* git_error_code_name(int32_t code) {
    switch (code) {
        case -3: return "NotFound";
        case -4: return "Exists";
        case -5: return "Ambiguous";
        case -6: return "BufSize";
        case -7: return "User";
        case -8: return "BareRepo";
        case -9: return "UnbornBranch";
        case -10: return "Unmerged";
        case -11: return "NotFastForward";
        case -12: return "InvalidSpec";
        case -13: return "Conflict";
        case -14: return "Locked";
        case -15: return "Modified";
        case -16: return "Auth";
        case -17: return "Certificate";
        case -18: return "Applied";
        case -19: return "Peel";
        case -20: return "Eof";
        case -21: return "Invalid";
        case -22: return "Uncommitted";
        case -23: return "Directory";
        case -24: return "MergeConflict";
        case -33: return "HashsumMismatch";
        case -34: return "IndexDirty";
        case -35: return "ApplyFail";
        case -36: return "Owner";
        case -37: return "Timeout";
        default: return nullptr;
    }
}

std::string CoreError::display() const {
    switch (kind_) {
        case Kind::NotARepository: return "not a git repository: " + text_;
        case Kind::FileNotChanged: return "file not changed in this commit: " + text_;
        case Kind::NoWorkdir: return "this repository has no working directory";
        case Kind::CannotDeleteCurrentBranch: return "cannot delete the current branch";
        case Kind::StashNotFound: return "stash entry not found: stash@{" + std::to_string(stash_index_) + "}";
        case Kind::Message: return text_;
        // libgit2's class and code are for programs (kind() and git()); a
        // person reads the message alone.
        case Kind::Git: return git_.message;
    }
    // Reached only if kind_ holds none of the listed values, as each case above returns.
    return text_;
}

}  // namespace tw
