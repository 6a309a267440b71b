// Searches: commits of the graph by summary, author and id; commits by changed
// code; and the files of one commit whose change holds a text.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "core/search.hpp"
#include "core/session.hpp"

namespace tw {

void register_search_commands(App& app) {
    app.set_handler("search_commits", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto query = a.string("query");
        auto limit = a.u32("limit");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path),
                        [query, limit](Session& s) { return s.search_commits(query, limit); });
    });

    app.set_handler("search_code", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto mode = a.opt_string("mode");
        auto query = a.string("query");
        auto limit = a.u32("limit");
        if (!a.ok()) return req.responder->reject(a.error());
        // git searches with the session's lock released (a search can take
        // minutes; the repository's other commands go on meanwhile), and a
        // newer search of the repository stops this one. A blank query thus
        // stops the running search and answers nothing.
        run_blocking(app, req.responder, [state = app.state(), path = std::move(path), mode, query, limit] {
            auto shared = get_session(*state, path);
            if (!shared) return Answer::error(shared.error().display());
            const std::stop_token stop = shared->begin_code_search();
            auto dir = shared->lock()->code_search_dir();
            if (!dir) return Answer::error(dir.error().display());
            auto ids = search_code_ids(*dir, mode, query, limit, stop);
            if (!ids) return Answer::error(ids.error().display());
            return answer_of(shared->lock()->code_search_rows(*ids));
        });
    });

    app.set_handler("code_search_files", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto commit_id = a.string("commitId");
        auto query = a.string("query");
        if (!a.ok()) return req.responder->reject(a.error());
        session_command(app, req, std::move(path),
                        [commit_id, query](Session& s) { return s.code_search_files(commit_id, query); });
    });
}

}  // namespace tw
