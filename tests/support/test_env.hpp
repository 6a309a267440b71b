// Test support shared by every suite: each test binary runs in an isolated
// environment (its own HOME and XDG_CONFIG_HOME, no system git configuration,
// a fixed identity and dates, C.UTF-8), and fixture repositories are made with
// the git CLI in temporary folders.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/formats/routes.hpp"
#include "core/base/git2.hpp"
#include "core/session/session.hpp"

// Skips a test of what only the own readers of git's formats do (their
// narrowing, the reads they save, the texts they collect on the way) when
// the suites run with those readers off (core/formats/routes.hpp).
#define TW_SKIP_WITHOUT_OWN_READERS() \
    if (::tw::libgit2_routes_only()) GTEST_SKIP() << "the own readers of git's formats are off"

namespace tw::test {

namespace fs = std::filesystem;

// The temporary root of this test binary (removed at exit).
const fs::path& test_root();

// A new empty folder under the test root.
fs::path make_temp_dir(const std::string& hint = "dir");

// Runs a command (argument vector, no shell) in `cwd`; returns its standard
// output. Fails the current test (and throws) when it exits non-zero.
std::string sh(const fs::path& cwd, const std::vector<std::string>& argv, const std::string& input = {});

// Like sh, but returns the exit code and puts output and error in the out-params.
int sh_status(const fs::path& cwd, const std::vector<std::string>& argv, std::string* out = nullptr,
              std::string* err = nullptr, const std::string& input = {});

void write_file(const fs::path& path, const std::string& bytes);
std::string read_file(const fs::path& path);

// Damage done to a repository's binary files in place, for the tests of how
// they are refused or passed over.
// The pack index of the repository at `repo` whose pack holds `hex` (the
// only pack index when `hex` is empty); fails the test when there is none.
fs::path pack_index_of(const fs::path& repo, const std::string& hex = {});
// Writes `bytes` over the file's own from `offset` on.
void overwrite(const fs::path& file, size_t offset, const std::string& bytes);
// `v` as four bytes, the most significant first, as git's binary files keep it.
std::string be32_bytes(uint32_t v);
// Where the version 2 pack index `idx` keeps the 4-byte offset of object
// `hex`; fails the test when it does not list it.
size_t pack_offset_position(const fs::path& idx, const std::string& hex);

// Every entry below `dir`, one line each in path order: the relative path, its
// kind, and a file's bytes or a link's target. Two equal listings mean
// nothing below `dir` was created, removed or changed.
std::string tree_listing(const fs::path& dir);

// A repository made with the git CLI.
class TestRepo {
public:
    // A new non-bare repository with its initial branch named `branch`.
    explicit TestRepo(const std::string& branch = "main");
    // A new bare repository.
    static TestRepo bare(const std::string& branch = "main");
    // Clones `source` (path or URL) into a new folder.
    static TestRepo clone_of(const std::string& source);

    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

    // git -C <repo> args...; returns trimmed standard output.
    std::string git(const std::vector<std::string>& args, const std::string& input = {}) const;
    int git_status(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) const;

    void write(const std::string& rel, const std::string& bytes) const;
    std::string read(const std::string& rel) const;
    void remove(const std::string& rel) const;

    // Writes the files, stages everything and commits; returns the new commit id.
    std::string commit(const std::string& message,
                       const std::vector<std::pair<std::string, std::string>>& files = {});
    std::string head() const;
    void branch(const std::string& name, const std::string& start = "HEAD") const;
    void checkout(const std::string& name) const;
    // Makes two branches edit `file` differently and merges, leaving a conflict.
    void make_merge_conflict(const std::string& file = "conflict.txt");

private:
    TestRepo(fs::path path, bool) : path_(std::move(path)) {}
    fs::path path_;
    int counter_ = 0;
};

// A session on the repository at `path`; throws (failing the test) when it
// cannot be opened.
Session open_ok(const fs::path& path);

// "<ok>" for a success, else the error's display text: one comparable value.
template <class R>
std::string error_of(const R& result) {
    return result ? std::string("<ok>") : result.error().display();
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// For calls that must never block: runs `call` on a thread of its own and
// waits a generous while (no speed is measured). Answers whether it returned
// in that time. When it did not, `unstick` runs (opening the other end of a
// named pipe, say) and the call gets the same time again; a call that is
// still stuck then cannot be stopped, so the test binary ends with a failure.
bool returns_in_time(const std::function<void()>& call, const std::function<void()>& unstick = {});

// A shell snippet for a helper git starts (an alias, a textconv) that keeps
// it running for a long while: it appends its process id to `pid_file` and
// sleeps, so a test can see it has started and later that it was ended.
std::string lingering_helper(const fs::path& pid_file);

// Waits (a generous while) until `pid_file` names a process and answers its
// id, or -1.
int wait_for_pid(const fs::path& pid_file);

// Waits (a generous while) until process `pid` has ended (a zombie counts as
// ended); answers whether it did.
bool process_ends(int pid);

// Opens both ends of the named pipe at `path` for a moment, so that a reader
// or a writer waiting in open() goes on (a reader then reads what a waiting
// writer wrote, or nothing).
void release_pipe(const fs::path& path);

// Runs `call` in a child process whose private memory may not pass 1 GiB
// (so that a call trusting a file's claim fails there, not on the machine),
// and answers the child's peak resident size in KiB; nothing when `call`
// answered false, threw or crashed. For bounds on memory well under what
// trusting a file's word would take. Under AddressSanitizer the call runs
// without the limit and the answer is 0: its shadow memory makes sizes
// meaningless there.
std::optional<long> peak_kib_in_child(const std::function<bool()>& call);

// A libgit2 handle on the repository at `path`; fails the current test when it
// cannot be opened (the handle is then empty).
RepoPtr open_git2(const fs::path& path);

// The commits HEAD reaches in libgit2's own walk, topological and by time
// (libgit2 reads everything first), as hex ids.
std::vector<std::string> libgit2_head_walk(git_repository* repo);

// An object of a repository's packs, as git's verify-pack lists it.
struct PackedObject {
    std::string id;
    std::string type;  // "commit", "tree", ...
    bool delta = false;  // stored as a delta of another object
    std::string pack;    // the path of its pack's index
};
std::vector<PackedObject> packed_objects(const TestRepo& repo);

}  // namespace tw::test
