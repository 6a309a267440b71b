// The application object every command sees: the shared state (sessions,
// watchers), the runtime that runs handlers and blocking work, the event
// emitter towards the page, and the installed command handlers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc.hpp"
#include "app/runtime.hpp"
#include "core/base/git_runner.hpp"

namespace tw {

struct AppState;

class App {
public:
    using Handler = std::function<void(App&, IpcRequest&)>;

    // Installs the handler of every row of the command table.
    explicit App(std::shared_ptr<EventEmitter> events, unsigned blocking_threads = 0);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const std::shared_ptr<AppState>& state() const { return state_; }
    Runtime& runtime() { return *runtime_; }
    EventEmitter& events() { return *events_; }

    // Replaces the handler of a command of the command table (tests stand in
    // their own bodies this way); a name outside the table is ignored.
    void set_handler(std::string_view name, Handler handler);
    const Handler* handler(std::string_view name) const;

    // Called by restart_app; the shell sets it. Unset, restart does nothing.
    std::function<void()> on_restart;

    // Stops the runtime (queued tasks answer "cancelled"), then every repository
    // watcher, before the state goes.
    void shutdown();

private:
    std::shared_ptr<AppState> state_;
    std::shared_ptr<EventEmitter> events_;
    std::unique_ptr<Runtime> runtime_;
    // By position in the command table; empty where no handler is installed.
    std::vector<Handler> handlers_;
};

// The progress sink of a network command: each line becomes one "op-progress"
// event with `path` exactly as the page sent it.
void emit_op_progress(App& app, const std::string& path, const std::string& op, std::string_view line);
ProgressSink make_op_progress_sink(App& app, std::string path, std::string op);

}  // namespace tw
