#include "app/commands.hpp"

namespace tw {

void install_command_handlers(App& app) {
    register_repository_commands(app);
    register_settings_commands(app);
    register_worktree_commands(app);
    register_watcher_commands(app);
}

}  // namespace tw
