// Whole-file staging, unstaging and discarding, commits, file contents as data
// URLs and ignore patterns.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "core/session.hpp"

namespace tw {

namespace {

// A command taking the repository path and one file path.
template <class Op>
void set_file_command(App& app, const char* name, Op op) {
    app.set_handler(name, [op](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto file = a.string("file");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path),
                        [op, file = std::move(file)](Session& s) { return (s.*op)(file); });
    });
}

// A command taking only the repository path.
template <class Op>
void set_repo_command(App& app, const char* name, Op op) {
    app.set_handler(name, [op](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path), [op](Session& s) { return (s.*op)(); });
    });
}

}  // namespace

void register_worktree_commands(App& app) {
    set_file_command(app, "stage_file", &Session::stage_file);
    set_file_command(app, "unstage_file", &Session::unstage_file);
    set_file_command(app, "discard_file", &Session::discard_file);
    set_repo_command(app, "stage_all", &Session::stage_all);
    set_repo_command(app, "unstage_all", &Session::unstage_all);
    set_repo_command(app, "discard_all", &Session::discard_all);

    app.set_handler("create_commit", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto message = a.string("message");
        auto amend = a.boolean("amend");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path), [message = std::move(message), amend](Session& s) {
            return s.create_commit(message, amend);
        });
    });

    app.set_handler("get_file_blob_base64", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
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
        session_command(app, req, std::move(path),
                        [pattern = std::move(pattern)](Session& s) { return s.add_to_gitignore(pattern); });
    });
}

}  // namespace tw
