// Settings, open tabs and recent repositories: synchronous commands that
// touch no repository and answer inside the handler.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/handler.hpp"
#include "app/recent.hpp"
#include "app/settings.hpp"
#include "app/tabs.hpp"

namespace tw {

void register_settings_commands(App& app) {
    app.set_handler("get_settings", [](App&, IpcRequest& req) {
        send_answer(*req.responder, answer_of(load_settings(app_config_dir())));
    });

    app.set_handler("save_settings", [](App&, IpcRequest& req) {
        ArgReader a(req);
        auto settings = a.record<Settings>("settings");
        if (!a.ok()) return req.responder->reject(a.error());
        send_answer(*req.responder, answer_of(write_settings(app_config_dir(), settings)));
    });

    app.set_handler("get_open_tabs", [](App&, IpcRequest& req) {
        send_answer(*req.responder, answer_of(load_open_tabs(app_config_dir())));
    });

    app.set_handler("save_open_tabs", [](App&, IpcRequest& req) {
        ArgReader a(req);
        auto tabs = a.record<OpenTabs>("tabs");
        if (!a.ok()) return req.responder->reject(a.error());
        send_answer(*req.responder, answer_of(write_open_tabs(app_config_dir(), tabs)));
    });

    app.set_handler("list_recent_repos", [](App&, IpcRequest& req) {
        send_answer(*req.responder, answer_of(load_recent_repos(app_config_dir())));
    });

    app.set_handler("remove_recent_repo", [](App&, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        if (!a.ok()) return req.responder->reject(a.error());
        send_answer(*req.responder, answer_of(remove_recent_repo_entry(app_config_dir(), path)));
    });

    app.set_handler("toggle_pin_recent", [](App&, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        if (!a.ok()) return req.responder->reject(a.error());
        send_answer(*req.responder, answer_of(toggle_recent_pin(app_config_dir(), path)));
    });
}

}  // namespace tw
