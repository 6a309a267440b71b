/*
 * Reads the process arguments into a launch mode and looks for a git beside the program, keeping
 * no state between calls.
 */
#include "app/launch.hpp"

#include <sys/stat.h>

namespace tw {

LaunchMode parse_launch(const std::vector<std::string>& argv) {
    LaunchMode mode;
    if (argv.size() >= 2 && argv[1] == kCredentialHelperSwitch) {
        mode.credential_helper = true;
        if (argv.size() >= 3) mode.operation = argv[2];
        return mode;
    }
    for (size_t i = 1; i < argv.size(); ++i)
        if (argv[i] == kAutomationSwitch) mode.automation = true;
    return mode;
}

std::optional<std::string> bundled_git(const std::string& resource_dir) {
    if (resource_dir.empty()) return std::nullopt;
    std::string path = resource_dir + (resource_dir.back() == '/' ? "" : "/") + "git/cmd/git";
    struct stat st {};
    // lstat does not follow a link, so a symbolic link counts as present even when its target is
    // gone.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return path;
}

}  // namespace tw
