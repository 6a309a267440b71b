#include "app/app.hpp"

#include "app/handler.hpp"
#include "app/registry.hpp"
#include "app/state.hpp"
#include "core/base/records.hpp"

namespace tw {

App::App(std::shared_ptr<EventEmitter> events, unsigned blocking_threads)
    : state_(std::make_shared<AppState>()),
      events_(std::move(events)),
      runtime_(std::make_unique<Runtime>(2, blocking_threads)),
      handlers_(command_table().size()) {
    // A row without a body stays unserved, which the registry's test reports.
    for (const CommandRow& row : command_table()) {
        if (row.run) set_handler(row.name, [&row](App& app, IpcRequest& req) { row.run(app, req, row); });
    }
}

App::~App() { shutdown(); }

void App::shutdown() {
    // First: it may hold a session's lock that a queued command waits for.
    state_->search_texts.stop();
    runtime_->shutdown();
    // After the runtime: no watch_repo can start another watcher now. Before
    // the emitter goes: the watch threads emit through it.
    state_->watchers.stop_all();
}

void App::set_handler(std::string_view name, Handler handler) {
    const CommandRow* info = find_command(name);
    if (info == nullptr) return;  // only names of the command table are served
    handlers_[static_cast<size_t>(info - command_table().data())] = std::move(handler);
}

const App::Handler* App::handler(std::string_view name) const {
    const CommandRow* info = find_command(name);
    if (info == nullptr) return nullptr;
    const Handler& h = handlers_[static_cast<size_t>(info - command_table().data())];
    return h ? &h : nullptr;
}

void emit_op_progress(App& app, const std::string& path, const std::string& op, std::string_view line) {
    try {
        app.events().emit("op-progress", to_json(OpProgressPayload{path, op, std::string(line)}));
    } catch (...) {
        // A lost progress line must not disturb the operation.
    }
}

ProgressSink make_op_progress_sink(App& app, std::string path, std::string op) {
    return [&app, path = std::move(path), op = std::move(op)](std::string_view line) {
        emit_op_progress(app, path, op, line);
    };
}

void send_answer(IpcResponder& responder, const Answer& answer) {
    if (answer.ok) {
        responder.resolve(answer.text);
    } else {
        responder.reject(answer.text);
    }
}

void run_blocking(App& app, std::shared_ptr<IpcResponder> responder, std::function<Answer()> body) {
    app.runtime().spawn_blocking(std::move(body), [responder = std::move(responder)](Answer answer) {
        send_answer(*responder, answer);
    });
}

}  // namespace tw
