// Settings, open tabs and recent repositories, kept in the program's own
// configuration folder; they touch no repository.
#include "app/commands.hpp"
#include "app/persist.hpp"
#include "app/recent.hpp"
#include "app/settings.hpp"
#include "app/tabs.hpp"

namespace tw {

Result<Settings> saved_settings() { return load_settings(app_config_dir()); }
Status save_settings(const Settings& settings) { return write_settings(app_config_dir(), settings); }
Result<OpenTabs> saved_open_tabs() { return load_open_tabs(app_config_dir()); }
Status save_open_tabs(const OpenTabs& tabs) { return write_open_tabs(app_config_dir(), tabs); }
Result<std::vector<RecentRepo>> saved_recent_repos() { return load_recent_repos(app_config_dir()); }
Status forget_recent_repo(const std::string& path) { return remove_recent_repo_entry(app_config_dir(), path); }
Status toggle_pin_recent(const std::string& path) { return toggle_recent_pin(app_config_dir(), path); }

}  // namespace tw
