// The credential mode of a repository and the account tokens in the vault.
// The token commands are synchronous and answer inside the handler; no token
// ever reaches an answer, an error text or a log line.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/credential_helper.hpp"
#include "app/handler.hpp"
#include "core/session.hpp"
#include "core/vault.hpp"

namespace tw {
namespace {

Answer answer_of_vault(const VaultStatus& status) {
    return status ? Answer::json("null") : Answer::error(status.error().text);
}

}  // namespace

void register_credential_commands(App& app) {
    app.set_handler("credential_mode", path_only([](Session& s) -> Result<std::string> {
                        auto vault = s.credential_mode();
                        if (!vault) return std::move(vault).error();
                        return std::string(*vault ? "vault" : "default");
                    }));

    app.set_handler("set_credential_mode", [](App& app, IpcRequest& req) {
        ArgReader a(req);
        auto path = a.path("path");
        auto vault = a.boolean("vault");
        if (!a.ok()) return req.responder->reject(a.error());
        // The program's own path is read before any work is queued: without
        // it there is nothing to write, and the configuration stays untouched.
        std::optional<std::string> program_entry;
        if (vault) {
            auto command = credential_helper_command();
            if (!command) return req.responder->reject(command.error().display());
            program_entry = std::move(command).value();
        }
        session_command(app, req, std::move(path),
                        [program_entry](Session& s) { return s.set_credential_mode(program_entry); });
    });

    app.set_handler("set_account_token", [](App&, IpcRequest& req) {
        ArgReader a(req);
        auto host = a.string("host");
        auto username = a.string("username");
        auto token = a.string("token");
        if (!a.ok()) return req.responder->reject(a.error());
        send_answer(*req.responder, answer_of_vault(set_account_token(host, username, token)));
    });

    app.set_handler("has_account_token", [](App&, IpcRequest& req) {
        ArgReader a(req);
        auto host = a.string("host");
        auto username = a.string("username");
        if (!a.ok()) return req.responder->reject(a.error());
        send_answer(*req.responder, Answer::json(has_account_token(host, username) ? "true" : "false"));
    });

    app.set_handler("delete_account_token", [](App&, IpcRequest& req) {
        ArgReader a(req);
        auto host = a.string("host");
        auto username = a.string("username");
        if (!a.ok()) return req.responder->reject(a.error());
        send_answer(*req.responder, answer_of_vault(delete_account_token(host, username)));
    });
}

}  // namespace tw
