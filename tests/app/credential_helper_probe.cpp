// The program's entry as git meets it in the credential-helper mode, without
// the window: the same start switch and the same helper.
#include <string>
#include <vector>

#include "app/credential_helper.hpp"
#include "app/launch.hpp"

int main(int argc, char** argv) {
    tw::LaunchMode mode = tw::parse_launch(std::vector<std::string>(argv, argv + argc));
    if (mode.credential_helper) return tw::credential_helper_get(mode.operation);
    return 2;
}
