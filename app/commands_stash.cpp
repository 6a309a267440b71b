// Stash entries: listing, saving, applying, popping and dropping them, and the
// files and diffs one entry holds. Every entry is named by its position in the
// stash list.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "core/session.hpp"

namespace tw {

namespace {

// stash_apply, stash_pop and stash_drop: the repository path and a position.
template <class Method>
App::Handler index_command(Method method) {
    return [method](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto index = a.u32("index");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path), [=](Session& s) { return (s.*method)(index); });
    };
}

}  // namespace

void register_stash_commands(App& app) {
    app.set_handler("stashes", path_only([](Session& s) { return s.stashes(); }));

    app.set_handler("stash_save", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        StashSaveOptions options;
        options.message = a.opt_string("message");
        options.include_untracked = a.opt_bool("includeUntracked").value_or(true);
        options.keep_index = a.opt_bool("keepIndex").value_or(false);
        auto paths = a.opt_string_list("paths").value_or(std::vector<std::string>{});
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path), [options, paths](Session& s) {
            // An empty list saves everything, like no list at all.
            return paths.empty() ? s.stash_save(options) : s.stash_push(options, paths);
        });
    });

    app.set_handler("stash_apply", index_command(&Session::stash_apply));
    app.set_handler("stash_pop", index_command(&Session::stash_pop));
    app.set_handler("stash_drop", index_command(&Session::stash_drop));

    app.set_handler("stash_files", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto index = a.u32("index");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path), [index](Session& s) { return s.stash_files(index); });
    });

    app.set_handler("stash_file_diff", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto index = a.u32("index");
        auto file = a.string("file");
        auto ignore_whitespace = a.opt_bool("ignoreWhitespace").value_or(false);
        if (!a.ok()) return req.responder->reject(a.error());
        file_diff_command(app, req, std::move(path), [index, file, ignore_whitespace](Session& s) {
            return s.stash_file_diff(index, file, ignore_whitespace);
        });
    });
}

}  // namespace tw
