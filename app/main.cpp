// The program's entry: the credential-helper mode that git starts (answered
// before anything else, with no display needed), or the window.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/credential_helper.hpp"
#include "app/files.hpp"
#include "app/ipc.hpp"
#include "app/launch.hpp"
#include "app/restart.hpp"
#include "app/shell/shell.hpp"
#include "core/git_runner.hpp"
#include "core/json.hpp"

namespace {

// Reads one string argument the way every command does; answers the argument
// error and returns false when it is missing or not a string.
bool string_arg(tw::IpcRequest& request, const nlohmann::json& args, const char* key, std::string& out) {
    auto it = args.find(key);
    std::string reason;
    if (it == args.end()) {
        reason = "command " + request.command + " missing required key " + key;
    } else if (!it->is_string()) {
        reason = std::string("invalid type: ") + it->type_name() + ", expected a string";
    } else {
        out = it->get<std::string>();
        return true;
    }
    request.responder->reject("invalid args `" + std::string(key) + "` for command `" + request.command + "`: " + reason);
    return false;
}

// The plain file commands and the restart, answered here while the command
// registry has no handler for them; a registered handler always wins.
bool window_commands(tw::IpcRequest request) {
    const auto& name = request.command;
    if (name != "read_file_text" && name != "write_file_text" && name != "restart_app") return false;
    if (name == "restart_app") {
        tw::restart_app();
        return true;
    }
    nlohmann::json args = nlohmann::json::parse(request.args_json, nullptr, false);
    if (!args.is_object()) args = nlohmann::json::object();
    std::string path, content;
    if (!string_arg(request, args, "path", path)) return true;
    if (name == "read_file_text") {
        auto text = tw::read_file_text(path);
        text ? request.responder->resolve(tw::to_json(*text)) : request.responder->reject(text.error().display());
        return true;
    }
    if (!string_arg(request, args, "content", content)) return true;
    auto written = tw::write_file_text(path, content);
    written ? request.responder->resolve("null") : request.responder->reject(written.error().display());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    tw::LaunchMode mode = tw::parse_launch(args);
    if (mode.credential_helper) return tw::credential_helper_get(mode.operation);

    // A git shipped beside the executable serves every git run of the process.
    if (auto exe = tw::current_executable()) {
        std::string dir = exe->substr(0, exe->rfind('/'));
        if (auto git = tw::bundled_git(dir.empty() ? "/" : dir)) tw::set_git_path(*git);
    }

    // The page's events go through the window, which outlives the application.
    std::shared_ptr<tw::EventEmitter> events(&tw::page_events(), [](tw::EventEmitter*) {});
    tw::App app(events);
    app.on_restart = [] { tw::restart_app(); };

    tw::ShellOptions options;
    options.automation = mode.automation;
    options.commands = [&app](tw::IpcRequest request) {
        if (tw::invoke_handler(app, request)) return true;
        return window_commands(std::move(request));
    };
    int status = tw::run_shell(std::move(options));
    app.shutdown();
    return status;
}
