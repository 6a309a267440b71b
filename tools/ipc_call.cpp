// Runs one IPC command through the same registry and handlers as the window,
// on the real back end:
//   tarnwick-ipc COMMAND [JSON]
// prints the answer's JSON on standard output and exits 0, or the error text on
// standard error and exits 1. Events emitted meanwhile go to standard error as
// "event NAME PAYLOAD" lines.
//   tarnwick-ipc --commands
// prints the command table as JSON: each row's name, argument keys, kind,
// lock mode, effects and whether a handler is installed for it.
//   tarnwick-ipc --menu
// prints the window menu's items as JSON: submenu, id, text and shortcut hint.
#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/ipc.hpp"
#include "app/menu.hpp"
#include "app/registry.hpp"

namespace {

// One line on `out`, flushed. Standard I/O rather than iostreams: the
// iostreams' set-up (eight streams and their locale) would run at every start.
void put_line(std::FILE* out, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

class StderrEmitter : public tw::EventEmitter {
public:
    void emit(std::string_view event, std::string payload_json) override {
        std::string line = "event ";
        line.append(event).append(" ").append(payload_json);
        std::lock_guard lock(mutex_);
        put_line(stderr, line);
    }

private:
    std::mutex mutex_;
};

class PromiseResponder : public tw::IpcResponder {
public:
    void resolve(std::string json) override { set(true, std::move(json)); }
    void reject(std::string error) override { set(false, std::move(error)); }
    std::future<std::pair<bool, std::string>> future() { return promise_.get_future(); }

private:
    void set(bool ok, std::string text) {
        std::lock_guard lock(mutex_);
        if (answered_) return;
        answered_ = true;
        promise_.set_value({ok, std::move(text)});
    }
    std::mutex mutex_;
    bool answered_ = false;
    std::promise<std::pair<bool, std::string>> promise_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        put_line(stderr, std::string("usage: ") + argv[0] + " COMMAND [JSON-ARGUMENTS]");
        return 2;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--menu") {
        put_line(stdout, tw::menu_items_json());
        return 0;
    }
    auto emitter = std::make_shared<StderrEmitter>();
    tw::App app(emitter);
    if (argc == 2 && std::string_view(argv[1]) == "--commands") {
        put_line(stdout, tw::command_table_json([&](std::string_view name) { return app.handler(name) != nullptr; }));
        app.shutdown();
        return 0;
    }
    app.runtime().run_blocking_on_caller();
    auto responder = std::make_shared<PromiseResponder>();
    auto answer = responder->future();
    tw::IpcRequest request{argv[1], argc == 3 ? argv[2] : "{}", responder};
    // This thread only waits for the answer, so it runs the handler itself
    // (and the handler's blocking work); a handler that throws (a worker
    // would drop it) must not leave it waiting.
    try {
        if (!tw::invoke_handler(app, std::move(request), tw::HandlerThread::Caller))
            responder->reject(tw::not_found_text(argv[1]));
    } catch (const std::exception& e) {
        responder->reject(e.what());
    }
    auto [ok, text] = answer.get();
    app.shutdown();
    put_line(ok ? stdout : stderr, text);
    return ok ? 0 : 1;
}
