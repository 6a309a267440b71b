// How the executable was asked to run: the credential-helper mode that git
// starts (no window, no display needed) or the window.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tw {

inline constexpr const char* kCredentialHelperSwitch = "credential-helper";
// Allows a WebDriver client to drive the window; never enabled otherwise.
inline constexpr const char* kAutomationSwitch = "--automation";

struct LaunchMode {
    bool credential_helper = false;
    // The credential operation ("get", ...); empty when none was given.
    std::string operation;
    // Normal mode: started with --automation.
    bool automation = false;
};

// Reads the process arguments (program name first, never inspected). Only an
// exact, case-sensitive "credential-helper" as the first argument selects the
// helper mode; the argument after it is the operation and any further ones are
// ignored.
LaunchMode parse_launch(const std::vector<std::string>& argv);

// A git shipped with the program: "<resource dir>/git/cmd/git" when anything
// exists at that path. The resource directory is the executable's folder.
std::optional<std::string> bundled_git(const std::string& resource_dir);

}  // namespace tw
