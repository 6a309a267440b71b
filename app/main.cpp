// The program's entry: the credential-helper mode that git starts (answered
// before anything else, with no display needed), or the window.
#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/credential_helper.hpp"
#include "app/ipc.hpp"
#include "app/launch.hpp"
#include "app/persist.hpp"
#include "app/prepare.hpp"
#include "app/restart.hpp"
#include "app/shell/shell.hpp"
#include "app/trace.hpp"
#include "core/base/git_runner.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    tw::LaunchMode mode = tw::parse_launch(args);
    if (mode.credential_helper) return tw::credential_helper_get(mode.operation);
    tw::trace::mark("main");
    tw::choose_rasterizer();

    // A git shipped beside the executable serves every git run of the process.
    if (auto exe = tw::current_executable()) {
        std::string dir = exe->substr(0, exe->rfind('/'));
        if (auto git = tw::bundled_git(dir.empty() ? "/" : dir)) tw::set_git_path(*git);
    }

    // The page's events go through the window, which outlives the application.
    std::shared_ptr<tw::EventEmitter> events(&tw::page_events(), [](tw::EventEmitter*) {});
    tw::App app(events);
    app.on_restart = [] { tw::restart_app(); };
    tw::prepare_restored_tab(app, tw::app_config_dir());

    tw::ShellOptions options;
    options.automation = mode.automation;
    options.commands = [&app](tw::IpcRequest request) { return tw::invoke_handler(app, std::move(request)); };
    int status = tw::run_shell(std::move(options));
    app.shutdown();
    return status;
}
