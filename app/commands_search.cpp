// Graph pages, which start the background reading of the search texts, and
// the code search: git searches with the session's lock released (a search
// can take minutes; the repository's other commands go on meanwhile), and a
// newer search of the repository stops this one. A blank query thus stops the
// running search and answers nothing.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "app/registry.hpp"
#include "core/history/file_history.hpp"
#include "core/history/search.hpp"
#include "core/session/session.hpp"

namespace tw {

Result<std::vector<CommitSummary>> cached_file_history(Session& s, std::string_view file, uint64_t limit) {
    return walk_file_history(s.raw(), file, limit, s.history_cache.get());
}

void run_graph_page(App& app, IpcRequest& req, const CommandRow& row) {
    ArgReader a(req);
    auto path = a.path(row.key(0));
    auto start = a.u32(row.key(1));
    auto count = a.u32(row.key(2));
    if (!a.ok()) return req.responder->reject(a.error());
    run_blocking(app, req.responder, [state = app.state(), path = std::move(path), start, count] {
        auto shared = get_session(*state, path);
        if (!shared) return Answer::error(shared.error().display());
        bool indexed = false;
        Answer answer = [&] {
            auto session = shared->lock();
            auto page = session->graph_page(start, count);
            indexed = session->graph && session->graph->search_index;
            return answer_of(page);
        }();
        // The graph is on screen: its search texts are read behind it, for
        // the first search.
        if (answer.ok && !indexed) state->search_texts.want(*shared);
        return answer;
    });
}

void run_search_code(App& app, IpcRequest& req, const CommandRow& row) {
    ArgReader a(req);
    auto path = a.path(row.key(0));
    auto mode = a.opt_string(row.key(1));
    auto query = a.string(row.key(2));
    auto limit = a.u32(row.key(3));
    if (!a.ok()) return req.responder->reject(a.error());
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
}

}  // namespace tw
