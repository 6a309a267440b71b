// Records shared by several modules and their JSON forms (keys in declaration
// order). Module-specific records live with their module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.hpp"

namespace tw {

// A new enumerator also needs a case in to_string; without one it is written as "modified".
enum class DeltaKind { Added, Modified, Deleted, Renamed, Copied, TypeChange };
enum class DiffLineKind { Context, Addition, Deletion };
enum class RepoChangeKind { Worktree, Repository };
enum class GraphScope { All, Current, Local };

const char* to_string(DeltaKind kind);
const char* to_string(DiffLineKind kind);
const char* to_string(RepoChangeKind kind);
const char* to_string(GraphScope scope);

// A scoped enum does not convert to a number or text by itself, so these overloads are what lets
// an enum be passed as a field value. Each forwards the name from to_string to the writer for
// text.
inline void write_json(std::string& out, DeltaKind v) { write_json(out, to_string(v)); }
inline void write_json(std::string& out, DiffLineKind v) { write_json(out, to_string(v)); }
inline void write_json(std::string& out, RepoChangeKind v) { write_json(out, to_string(v)); }
inline void write_json(std::string& out, GraphScope v) { write_json(out, to_string(v)); }

// An LFS pointer file's object id and size.
struct LfsPointer {
    std::string oid;
    uint64_t size = 0;
};
void write_json(std::string& out, const LfsPointer& v);

// Both numbers are optional because an added line has no place in the old file and a deleted line
// has none in the new one.
struct DiffLine {
    DiffLineKind kind = DiffLineKind::Context;
    std::optional<uint32_t> old_lineno;
    std::optional<uint32_t> new_lineno;
    std::string content;
};
void write_json(std::string& out, const DiffLine& v);

// Holds its lines by value, so a copy of a hunk copies the text of every line; move large ones.
struct DiffHunk {
    std::string header;
    std::vector<DiffLine> lines;
};
void write_json(std::string& out, const DiffHunk& v);

// One file's change with its full text. Members stand in the order in which the keys are written,
// so a new member belongs at the same place in the writer: before hunks means in
// write_file_diff_head.
struct FileDiff {
    std::string path;
    std::optional<std::string> old_path;
    DeltaKind status = DeltaKind::Modified;
    bool is_binary = false;
    bool is_submodule = false;
    // One pointer per side, so a file that becomes an LFS pointer, or stops being one, can carry
    // just one of them.
    std::optional<LfsPointer> lfs_old;
    std::optional<LfsPointer> lfs_new;
    std::vector<DiffHunk> hunks;
};
void write_json(std::string& out, const FileDiff& v);
// A FileDiff's fields before its hunks, for the forms that carry them too.
void write_file_diff_head(JsonObject& o, const FileDiff& v);

// The change without its hunks: line counts stand in for the text, and a single flag for the two
// LFS pointers.
struct ChangedFile {
    DeltaKind status = DeltaKind::Modified;
    std::string path;
    std::optional<std::string> old_path;
    // Zero is also the starting value, so the number alone cannot tell "no lines added" from "not
    // counted".
    uint32_t additions = 0;
    uint32_t deletions = 0;
    bool is_binary = false;
    bool is_submodule = false;
    bool is_lfs = false;
};
void write_json(std::string& out, const ChangedFile& v);

struct StatusEntry {
    std::string path;
    std::optional<std::string> old_path;
    // Index and working tree are independent: a file can be Added on the staged side and Modified
    // on the unstaged one. An empty optional means no change is recorded on that side.
    std::optional<DeltaKind> staged;
    std::optional<DeltaKind> unstaged;
    bool is_conflicted = false;
    bool is_submodule = false;
};
void write_json(std::string& out, const StatusEntry& v);

struct RepoInfo {
    std::string path;
    std::string head;
    bool is_detached = false;
    bool is_empty = false;
    bool is_merging = false;
    std::optional<std::string> merge_message;
    std::optional<std::string> op_in_progress;
};
void write_json(std::string& out, const RepoInfo& v);

struct CommitSummary {
    std::string id;
    std::string short_id;
    std::string summary;
    std::string author_name;
    std::string author_email;
    int64_t time = 0;
    // Empty for a root commit, and more than one id for a merge.
    std::vector<std::string> parent_ids;
};
void write_json(std::string& out, const CommitSummary& v);

struct OpProgressPayload {
    std::string path;
    std::string op;
    std::string line;
};
void write_json(std::string& out, const OpProgressPayload& v);

struct RepoChangedPayload {
    std::string path;
    RepoChangeKind kind = RepoChangeKind::Worktree;
};
void write_json(std::string& out, const RepoChangedPayload& v);

}  // namespace tw
