// Installing the handlers of every built command, one function per topic.
#pragma once

namespace tw {

class App;

void install_command_handlers(App& app);

void register_repository_commands(App& app);  // open_repo, clone_repo, status
void register_watcher_commands(App& app);     // watch_repo, unwatch_repo

}  // namespace tw
