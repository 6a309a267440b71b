/*
 * Turns the shared records into the JSON text that leaves the program. Each struct writer opens a
 * JsonObject on the caller's string and chains one field call per key, so the order of the calls
 * is the order of the keys. Nested values go through their own write_json overloads: a FileDiff
 * brings in its hunks, a hunk its lines, and a line its kind, which the header's enum overloads
 * spell by way of to_string. The spellings and keys here are therefore a contract with whatever
 * reads the JSON.
 */
#include "core/base/records.hpp"

namespace tw {

const char* to_string(DeltaKind kind) {
    switch (kind) {
        case DeltaKind::Added: return "added";
        case DeltaKind::Modified: return "modified";
        case DeltaKind::Deleted: return "deleted";
        case DeltaKind::Renamed: return "renamed";
        case DeltaKind::Copied: return "copied";
        case DeltaKind::TypeChange: return "typeChange";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer. The
    // switch has no default, so a compiler that checks enum switches can point out a newly added
    // kind that lacks a case.
    return "modified";
}

const char* to_string(DiffLineKind kind) {
    switch (kind) {
        case DiffLineKind::Context: return "context";
        case DiffLineKind::Addition: return "addition";
        case DiffLineKind::Deletion: return "deletion";
    }
    return "context";
}

const char* to_string(RepoChangeKind kind) {
    // There is no switch to extend here: a third enumerator would come out as "worktree" until
    // this test is changed.
    return kind == RepoChangeKind::Repository ? "repository" : "worktree";
}

const char* to_string(GraphScope scope) {
    switch (scope) {
        case GraphScope::All: return "all";
        case GraphScope::Current: return "current";
        case GraphScope::Local: return "local";
    }
    return "all";
}

void write_json(std::string& out, const LfsPointer& v) {
    JsonObject o(out);
    o.field("oid", v.oid).field("size", v.size);
}

void write_json(std::string& out, const DiffLine& v) {
    JsonObject o(out);
    o.field("kind", v.kind).field("oldLineno", v.old_lineno).field("newLineno", v.new_lineno).field("content", v.content);
}

void write_json(std::string& out, const DiffHunk& v) {
    JsonObject o(out);
    o.field("header", v.header).field("lines", v.lines);
}

// Takes an object that is already open instead of the output string, so a caller can go on adding
// keys to the same object after these.
void write_file_diff_head(JsonObject& o, const FileDiff& v) {
    o.field("path", v.path)
        .field("oldPath", v.old_path)
        .field("status", v.status)
        .field("isBinary", v.is_binary)
        .field("isSubmodule", v.is_submodule)
        .field("lfsOld", v.lfs_old)
        .field("lfsNew", v.lfs_new);
}

void write_json(std::string& out, const FileDiff& v) {
    JsonObject o(out);
    // The head goes first so that "hunks" stays the last key, as in the struct.
    write_file_diff_head(o, v);
    o.field("hunks", v.hunks);
}

void write_json(std::string& out, const ChangedFile& v) {
    JsonObject o(out);
    // Here "status" comes before "path", the reverse of FileDiff's form, because each writer
    // follows its own struct's order.
    o.field("status", v.status)
        .field("path", v.path)
        .field("oldPath", v.old_path)
        .field("additions", v.additions)
        .field("deletions", v.deletions)
        .field("isBinary", v.is_binary)
        .field("isSubmodule", v.is_submodule)
        .field("isLfs", v.is_lfs);
}

void write_json(std::string& out, const StatusEntry& v) {
    JsonObject o(out);
    // The two sides are written separately, so a file changed in both the index and the working
    // tree keeps both kinds.
    o.field("path", v.path)
        .field("oldPath", v.old_path)
        .field("staged", v.staged)
        .field("unstaged", v.unstaged)
        .field("isConflicted", v.is_conflicted)
        .field("isSubmodule", v.is_submodule);
}

void write_json(std::string& out, const RepoInfo& v) {
    JsonObject o(out);
    o.field("path", v.path)
        .field("head", v.head)
        .field("isDetached", v.is_detached)
        .field("isEmpty", v.is_empty)
        .field("isMerging", v.is_merging)
        .field("mergeMessage", v.merge_message)
        .field("opInProgress", v.op_in_progress);
}

void write_json(std::string& out, const CommitSummary& v) {
    JsonObject o(out);
    o.field("id", v.id)
        .field("shortId", v.short_id)
        .field("summary", v.summary)
        .field("authorName", v.author_name)
        .field("authorEmail", v.author_email)
        .field("time", v.time)
        .field("parentIds", v.parent_ids);
}

void write_json(std::string& out, const OpProgressPayload& v) {
    JsonObject o(out);
    o.field("path", v.path).field("op", v.op).field("line", v.line);
}

void write_json(std::string& out, const RepoChangedPayload& v) {
    JsonObject o(out);
    o.field("path", v.path).field("kind", v.kind);
}

}  // namespace tw
