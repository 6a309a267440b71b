#include "app/ipc.hpp"

namespace tw {

std::string not_found_text(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

// No command is registered yet; the dispatcher arrives with the command registry.
bool invoke_handler(App&, IpcRequest) { return false; }

}  // namespace tw
