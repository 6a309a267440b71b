#include "app/ipc.hpp"

#include "app/app.hpp"
#include "app/registry.hpp"

namespace tw {

std::string not_found_text(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

bool invoke_handler(App& app, IpcRequest request, HandlerThread where) {
    const CommandRow* info = find_command(request.command);
    if (info == nullptr) return false;
    const App::Handler* handler = app.handler(info->name);
    if (handler == nullptr) return false;  // a command of the table that is not built
    if (info->kind == CommandKind::Sync || where == HandlerThread::Caller) {
        (*handler)(app, request);
        return true;
    }
    // Asynchronous: return at once; the handler reads its arguments on a worker.
    app.runtime().spawn([&app, handler, request = std::move(request)]() mutable { (*handler)(app, request); });
    return true;
}

}  // namespace tw
