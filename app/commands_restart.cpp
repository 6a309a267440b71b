// The restart: no answer, the process ends and a new instance starts.
#include "app/app.hpp"
#include "app/commands.hpp"

namespace tw {

void run_restart_app(App& app, IpcRequest&, const CommandRow&) {
    if (app.on_restart) app.on_restart();
}

}  // namespace tw
