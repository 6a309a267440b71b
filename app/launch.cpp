#include "app/launch.hpp"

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

}  // namespace tw
