// Owning handles for libgit2 objects, written once: each handle is freed by its
// own free function on every path, and a failing call is turned into a
// CoreError at once (copying libgit2's thread-local error out).
#pragma once

#include <git2.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace tw {

// Initialises libgit2 once for the process (thread-safe); every module that
// calls libgit2 without a Session calls it first.
void ensure_libgit2();

template <class T, void (*Free)(T*)>
struct Git2Deleter {
    void operator()(T* p) const {
        if (p != nullptr) Free(p);
    }
};

template <class T, void (*Free)(T*)>
using Git2Ptr = std::unique_ptr<T, Git2Deleter<T, Free>>;

using RepoPtr = Git2Ptr<git_repository, git_repository_free>;
using IndexPtr = Git2Ptr<git_index, git_index_free>;
using ReferencePtr = Git2Ptr<git_reference, git_reference_free>;
using CommitPtr = Git2Ptr<git_commit, git_commit_free>;
using TreePtr = Git2Ptr<git_tree, git_tree_free>;
using TreeEntryPtr = Git2Ptr<git_tree_entry, git_tree_entry_free>;
using BlobPtr = Git2Ptr<git_blob, git_blob_free>;
using ObjectPtr = Git2Ptr<git_object, git_object_free>;
using TagPtr = Git2Ptr<git_tag, git_tag_free>;
using DiffPtr = Git2Ptr<git_diff, git_diff_free>;
using PatchPtr = Git2Ptr<git_patch, git_patch_free>;
using StatusListPtr = Git2Ptr<git_status_list, git_status_list_free>;
using RevwalkPtr = Git2Ptr<git_revwalk, git_revwalk_free>;
using ConfigPtr = Git2Ptr<git_config, git_config_free>;
using RemotePtr = Git2Ptr<git_remote, git_remote_free>;
using BranchIteratorPtr = Git2Ptr<git_branch_iterator, git_branch_iterator_free>;
using ReferenceIteratorPtr = Git2Ptr<git_reference_iterator, git_reference_iterator_free>;
using SignaturePtr = Git2Ptr<git_signature, git_signature_free>;
using BlamePtr = Git2Ptr<git_blame, git_blame_free>;
using ReflogPtr = Git2Ptr<git_reflog, git_reflog_free>;
using SubmodulePtr = Git2Ptr<git_submodule, git_submodule_free>;
using WorktreePtr = Git2Ptr<git_worktree, git_worktree_free>;
using AnnotatedCommitPtr = Git2Ptr<git_annotated_commit, git_annotated_commit_free>;
using OdbPtr = Git2Ptr<git_odb, git_odb_free>;
using ConfigIteratorPtr = Git2Ptr<git_config_iterator, git_config_iterator_free>;
using DescribeResultPtr = Git2Ptr<git_describe_result, git_describe_result_free>;

// A libgit2 buffer freed on scope exit.
struct Git2Buf {
    git_buf buf = GIT_BUF_INIT;
    Git2Buf() = default;
    Git2Buf(const Git2Buf&) = delete;
    Git2Buf& operator=(const Git2Buf&) = delete;
    ~Git2Buf() { git_buf_dispose(&buf); }
    std::string str() const { return buf.ptr ? std::string(buf.ptr, buf.size) : std::string(); }
};

// A libgit2 string array freed on scope exit.
struct Git2StrArray {
    git_strarray arr{nullptr, 0};
    Git2StrArray() = default;
    Git2StrArray(const Git2StrArray&) = delete;
    Git2StrArray& operator=(const Git2StrArray&) = delete;
    ~Git2StrArray() { git_strarray_dispose(&arr); }
};

// Hex text of an object id (40 lower-case digits).
std::string oid_hex(const git_oid& oid);

// Parses an object id as libgit2 does (1 to 40 hex digits, either case; a short
// text stands for an id ending in zeros). No revision expression is resolved; a
// malformed id is libgit2's error.
Result<git_oid> parse_object_id(std::string_view text);

// git_repository_open_ext with git's rule for the work tree: a git directory
// reached as itself (`start` lies inside it, rather than in a folder whose
// ".git" leads to it) has no work tree unless its own configuration names one
// with core.worktree. libgit2 would give it the folder around it, which is
// nobody's work tree (a ".git" folder moved out and renamed "x.git"): commands
// would list, stage and delete the files beside it, the repository included.
// Answers libgit2's code; the handle is only set on success.
int open_repository(git_repository** out, const char* start, unsigned flags);

// The working directory without its trailing "/"; NoWorkdir, before anything
// is touched, for a repository without one (bare, or opened as itself above).
// Every command that reads or changes work-tree files starts here.
Result<std::string> require_workdir(git_repository* repo);

// The directory every git start for `repo` names with "-C": the working
// directory, else the git directory itself. A bare repository is then the
// repository git finds, also when it lies inside another repository's work
// tree (its parent folder would name that other repository).
std::string git_run_dir(git_repository* repo);

// The repository's own configuration file (its local level, not the user's
// or the system's), read as a snapshot; null when it is missing or unreadable.
ConfigPtr local_config_snapshot(git_repository* repo);

// Turns a libgit2 return code into a Status: below zero becomes CoreError::Git
// with libgit2's last error.
inline Status git2_check(int rc) {
    if (rc < 0) return CoreError::from_libgit2(rc);
    return {};
}

}  // namespace tw

// Returns the CoreError of a failing libgit2 call from the enclosing function,
// which must return a Result or Status.
#define TW_GIT2_TRY(call)                                    \
    do {                                                     \
        int tw_rc_ = (call);                                 \
        if (tw_rc_ < 0) return ::tw::CoreError::from_libgit2(tw_rc_); \
    } while (0)
