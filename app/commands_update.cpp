// The update commands: the compiled-in updater settings, the check and the
// install, whose download reaches the page as "update-progress" events.
#include "app/app.hpp"
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "app/registry.hpp"

namespace tw {

namespace {

void emit_update_progress(App& app, std::string payload) {
    try {
        app.events().emit("update-progress", std::move(payload));
    } catch (...) {
        // A lost progress report must not disturb the download.
    }
}

}  // namespace

bool updates_built_in() { return updater_built_in(); }

Result<std::optional<UpdateOffer>> check_update() {
    auto config = release_updater_config();
    if (!config) return std::move(config).error();
    return check_for_update(*config);
}

void run_install_update(App& app, IpcRequest& req, const CommandRow& row) {
    ArgReader a(req);
    auto version = a.opt_string(row.key(0));
    if (!a.ok()) return req.responder->reject(a.error());
    run_blocking(app, req.responder, [&app, version = std::move(version)]() {
        auto config = release_updater_config();
        if (!config) return answer_of(Result<std::string>(std::move(config).error()));
        UpdateProgressSink sink;
        sink.started = [&app](uint64_t length) {
            emit_update_progress(app, R"({"event":"Started","contentLength":)" + std::to_string(length) + "}");
        };
        sink.progress = [&app](uint64_t chunk) {
            emit_update_progress(app, R"({"event":"Progress","chunkLength":)" + std::to_string(chunk) + "}");
        };
        sink.finished = [&app]() { emit_update_progress(app, R"({"event":"Finished"})"); };
        return answer_of(install_update(*config, version, sink));
    });
}

}  // namespace tw
