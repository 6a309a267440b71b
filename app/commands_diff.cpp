// File diffs, changed-file lists and hunk or line staging.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "core/session.hpp"

namespace tw {

namespace {

// stage_hunk, unstage_hunk and discard_hunk share their arguments.
template <class Method>
App::Handler hunk_command(Method method) {
    return [method](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto file = a.string("file");
        auto hunk = a.u64("hunk");
        auto lines = a.opt_u32_list("lines");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path),
                        [=](Session& s) { return (s.*method)(file, hunk, lines); });
    };
}

}  // namespace

void register_diff_commands(App& app) {
    app.set_handler("workdir_file_diff", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto file = a.string("file");
        auto staged = a.boolean("staged");
        auto ignore_ws = a.opt_bool("ignoreWhitespace");
        if (!a.ok()) return req.responder->reject(a.error());
        file_diff_command(app, req, std::move(path), [=](Session& s) {
            return s.workdir_file_diff(file, staged, ignore_ws.value_or(false));
        });
    });

    app.set_handler("file_diff", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto id = a.string("id");
        auto file = a.string("file");
        auto ignore_ws = a.opt_bool("ignoreWhitespace");
        if (!a.ok()) return req.responder->reject(a.error());
        file_diff_command(app, req, std::move(path),
                          [=](Session& s) { return s.file_diff(id, file, ignore_ws.value_or(false)); });
    });

    app.set_handler("compare_commits_file_diff", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto from = a.string("from");
        auto to = a.string("to");
        auto file = a.string("file");
        auto ignore_ws = a.opt_bool("ignoreWhitespace");
        if (!a.ok()) return req.responder->reject(a.error());
        file_diff_command(app, req, std::move(path), [=](Session& s) {
            return s.compare_commits_file_diff(from, to, file, ignore_ws.value_or(false));
        });
    });

    // The texts of lines of a large diff answered in pages; no repository
    // lock is needed, the texts are kept apart from any session.
    app.set_handler("file_diff_lines", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto handle = a.u64("handle");
        auto start = a.u64("start");
        auto count = a.u64("count");
        if (!a.ok()) return req.responder->reject(a.error());
        send_answer(*req.responder, answer_of(app.state()->diff_pages.lines(handle, start, count)));
    });

    app.set_handler("compare_commits_files", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto from = a.string("from");
        auto to = a.string("to");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path), [=](Session& s) { return s.compare_commits_files(from, to); });
    });

    app.set_handler("commit_files", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto id = a.string("id");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path), [=](Session& s) { return s.commit_files(id); });
    });

    app.set_handler("stage_hunk", hunk_command(&Session::stage_hunk));
    app.set_handler("unstage_hunk", hunk_command(&Session::unstage_hunk));
    app.set_handler("discard_hunk", hunk_command(&Session::discard_hunk));
}

}  // namespace tw
