// The working tree's adapters: the status list, file diffs by object id and
// the paged line texts of large diffs.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "app/registry.hpp"
#include "app/state.hpp"

namespace tw {

Result<std::vector<StatusEntry>> working_tree_status(git_repository* repo) { return list_status(repo); }

Result<FileDiff> workdir_file_diff(git_repository* repo, std::string_view file, bool staged,
                                   std::optional<bool> ignore_whitespace) {
    // An absent flag becomes false here, so the core function gets a plain bool; only an explicit
    // true ignores whitespace.
    return diff_workdir_file(repo, file, staged, ignore_whitespace.value_or(false));
}

Result<FileDiff> commit_file_diff_by_id(git_repository* repo, std::string_view id, std::string_view file,
                                        std::optional<bool> ignore_whitespace) {
    // The id is dereferenced only after this check. On failure the parser's own error is moved out
    // and becomes the command's error, and the repository is not touched.
    auto oid = parse_object_id(id);
    if (!oid) return std::move(oid).error();
    return commit_file_diff(repo, *oid, file, ignore_whitespace.value_or(false));
}

Result<FileDiff> compare_file_diff_by_id(git_repository* repo, std::string_view from, std::string_view to,
                                         std::string_view file, std::optional<bool> ignore_whitespace) {
    // The ids are parsed one after the other, so when both are malformed the error returned is the
    // one for "from".
    auto from_oid = parse_object_id(from);
    if (!from_oid) return std::move(from_oid).error();
    auto to_oid = parse_object_id(to);
    if (!to_oid) return std::move(to_oid).error();
    return compare_file_diff(repo, *from_oid, *to_oid, file, ignore_whitespace.value_or(false));
}

Result<std::vector<ChangedFile>> compare_changed_files_by_id(git_repository* repo, std::string_view from,
                                                             std::string_view to) {
    // Same parsing order as compare_file_diff_by_id, so a bad pair of ids gives the same error for
    // the file list as for a single file's diff.
    auto from_oid = parse_object_id(from);
    if (!from_oid) return std::move(from_oid).error();
    auto to_oid = parse_object_id(to);
    if (!to_oid) return std::move(to_oid).error();
    return compare_changed_files(repo, *from_oid, *to_oid);
}

Result<std::vector<ChangedFile>> commit_changed_files_by_id(git_repository* repo, std::string_view id) {
    auto oid = parse_object_id(id);
    if (!oid) return std::move(oid).error();
    return commit_changed_files(repo, *oid);
}

// The keys are taken by position, so the command's row must list them as handle, start, count. All
// three are read as u64, so two swapped keys would still parse and ask for the wrong lines.
void run_file_diff_lines(App& app, IpcRequest& req, const CommandRow& row) {
    ArgReader a(req);
    auto handle = a.u64(row.key(0));
    auto start = a.u64(row.key(1));
    auto count = a.u64(row.key(2));
    if (!a.ok()) return req.responder->reject(a.error());
    // Answered within this call from the pages held in the app's state, without going through
    // session_command.
    send_answer(*req.responder, answer_of(app.state()->diff_pages.lines(handle, start, count)));
}

}  // namespace tw
