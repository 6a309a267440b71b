#include "app/prepare.hpp"

#include "app/app.hpp"
#include "app/handler.hpp"
#include "app/recent.hpp"
#include "app/settings.hpp"
#include "app/state.hpp"
#include "app/tabs.hpp"
#include "app/trace.hpp"

namespace tw {

std::optional<std::string> restored_tab_path(const ConfigDir& dir) {
    if (!load_settings_or_default(dir).auto_open_last) return std::nullopt;
    auto tabs = load_open_tabs(dir);
    if (tabs && !tabs->tabs.empty()) return tabs->active ? *tabs->active : tabs->tabs.front();
    // Unreadable tabs count as none, as the page counts them.
    auto recent = load_recent_repos(dir);
    if (recent && !recent->empty()) return recent->front().path;
    return std::nullopt;
}

void prepare_restored_tab(App& app, const ConfigDir& dir) {
    // The few small files are read on the pool too: the window's thread goes
    // straight on to GTK. Opening the session also starts libgit2 there.
    app.runtime().spawn_blocking(
        [state = app.state(), dir]() -> Answer {
            auto path = restored_tab_path(dir);
            if (!path) return Answer::json("null");
            trace::mark("prepare start");
            auto shared = get_session(*state, *path);
            if (!shared) return Answer::error(shared.error().display());
            trace::mark("prepare repository opened");
            auto session = shared->lock();
            // A command of the page that came first has already built it.
            if (session->graph) return Answer::json("null");
            Status built = session->prepare_graph();
            trace::mark("prepare graph built");
            return built ? Answer::json("null") : Answer::error(built.error().display());
        },
        [](Answer) {});
}

}  // namespace tw
