// Whole-file staging, unstaging and discarding, commits, file contents as data
// URLs and ignore patterns.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "core/session.hpp"

namespace tw {

// Binds the working tree commands to Session calls: the whole-file and all-files actions go
// through the shared wrappers, while commits, file contents and ignore patterns read their own
// arguments. These three check the reader once after the last read, so an incomplete request is
// rejected before the session is touched.
void register_worktree_commands(App& app) {
    app.set_handler("stage_file", path_and_string("file", [](Session& s, const std::string& f) { return s.stage_file(f); }));
    app.set_handler("unstage_file", path_and_string("file", [](Session& s, const std::string& f) { return s.unstage_file(f); }));
    app.set_handler("discard_file", path_and_string("file", [](Session& s, const std::string& f) { return s.discard_file(f); }));
    app.set_handler("stage_all", path_only([](Session& s) { return s.stage_all(); }));
    app.set_handler("unstage_all", path_only([](Session& s) { return s.unstage_all(); }));
    app.set_handler("discard_all", path_only([](Session& s) { return s.discard_all(); }));

    app.set_handler("create_commit", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto message = a.string("message");
        auto amend = a.boolean("amend");
        if (!a.ok()) return req.responder->reject(a.error());
        // The message is moved into the closure after the check, as the handler has no further use
        // for it. The closure is not mutable, so create_commit receives it as a const string.
        session_command(app, req, std::move(path), [message = std::move(message), amend](Session& s) {
            return s.create_commit(message, amend);
        });
    });

    app.set_handler("get_file_blob_base64", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        // Stays optional up to file_blob_base64, which decides what a request without a commit
        // reads. The file's key below is "filePath", not the "file" used by the staging commands.
        auto commit_id = a.opt_string("commitId");
        auto file_path = a.string("filePath");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path),
                        [commit_id = std::move(commit_id), file_path = std::move(file_path)](Session& s) {
                            return s.file_blob_base64(commit_id, file_path);
                        });
    });

    app.set_handler("add_to_gitignore", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto pattern = a.string("pattern");
        if (!a.ok()) return req.responder->reject(a.error());
        // The pattern is passed on exactly as the page sent it; no trimming or check for an empty
        // text happens here.
        session_command(app, req, std::move(path),
                        [pattern = std::move(pattern)](Session& s) { return s.add_to_gitignore(pattern); });
    });
}

}  // namespace tw
