// The IPC bridge's contract, independent of any window: a request carries a
// command name and a JSON object of arguments and is answered exactly once
// through its responder; events go to the page through an emitter. The shell
// implements both on the web view; tests and scripts/ipc-call implement them in
// memory.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tw {

// Answers one call exactly once. Implementations must accept an answer from any
// thread (the shell hands it to the main thread itself).
class IpcResponder {
public:
    virtual ~IpcResponder() = default;
    // A success: the JSON text of the result ("null" when there is none).
    virtual void resolve(std::string json) = 0;
    // A failure: the plain error text.
    virtual void reject(std::string error) = 0;
};

// Sends an event to the page. Thread-safe; the payload is JSON text passed to
// the page as a value.
class EventEmitter {
public:
    virtual ~EventEmitter() = default;
    virtual void emit(std::string_view event, std::string payload_json) = 0;
};

struct IpcRequest {
    std::string command;
    // The arguments: one JSON object as text.
    std::string args_json;
    std::shared_ptr<IpcResponder> responder;
};

class App;

// The single command handler: looks the name up in the registry and runs or
// starts the command. Returns false (and answers nothing) when the name is not
// registered; the caller then answers with not_found_text(name).
// An asynchronous command's handler runs on a runtime worker (the window's
// main thread must not wait), or with HandlerThread::Caller on the calling
// thread, for a caller with nothing else to do until the answer comes (the
// IPC tool), which then starts no worker thread at all.
enum class HandlerThread { Worker, Caller };
bool invoke_handler(App& app, IpcRequest request, HandlerThread where = HandlerThread::Worker);

std::string not_found_text(std::string_view command);

}  // namespace tw
