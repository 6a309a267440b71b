#include <cstdio>

#include "app/app_info.hpp"

int main() {
    // The window arrives with the application shell; until then the program
    // identifies itself.
    std::printf("%s %s\n", tw::kAppName, tw::app_version().c_str());
    return 0;
}
