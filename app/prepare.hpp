// Work begun for the window before the page asks for it. While GTK and the
// web view start (about half a second), the blocking pool opens the
// repository of the tab the page is about to restore and builds its commit
// graph, so that the page's first requests find both ready: the session is
// in the map, and the page's first build_graph takes the prepared graph
// (Session::prepare_graph says when it may).
#pragma once

#include <optional>
#include <string>

#include "app/persist.hpp"

namespace tw {

class App;

// The repository the page opens at start-up, as it chooses it: the saved
// active tab, else the first saved tab, else (no tab saved) the most recent
// repository; nothing when the settings turn reopening off or nothing is
// saved.
std::optional<std::string> restored_tab_path(const ConfigDir& dir);

// Starts opening that repository and building its graph on the blocking pool
// and returns at once; a failure only leaves the page to do the work itself.
void prepare_restored_tab(App& app, const ConfigDir& dir);

}  // namespace tw
