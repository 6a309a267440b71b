/*
 * Installs the handlers of four command groups on the App passed in.
 */
#include "app/commands.hpp"

namespace tw {

void install_command_handlers(App& app) {
    register_file_commands(app);
    register_settings_commands(app);
    register_watcher_commands(app);
    register_external_tool_commands(app);
}

}  // namespace tw
