// The credential mode of a repository and the account tokens in the vault.
// The token commands answer on the calling thread; no token ever reaches an
// answer, an error text or a log line.
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/credential_helper.hpp"
#include "app/handler.hpp"
#include "app/registry.hpp"
#include "core/remotes/identity.hpp"
#include "core/session/session.hpp"
#include "core/remotes/vault.hpp"

namespace tw {
namespace {

// The vault's own text (it never holds the token) as the command's error.
Status status_of_vault(const VaultStatus& status) {
    if (status) return {};
    return CoreError::message(status.error().text);
}

}  // namespace

Result<std::string> credential_mode_name(git_repository* repo) {
    auto vault = identity::credential_mode(repo);
    if (!vault) return std::move(vault).error();
    return std::string(*vault ? "vault" : "default");
}

void run_set_credential_mode(App& app, IpcRequest& req, const CommandRow& row) {
    ArgReader a(req);
    auto path = a.path(row.key(0));
    auto vault = a.boolean(row.key(1));
    if (!a.ok()) return req.responder->reject(a.error());
    // The program's own path is read before any work is queued: without it
    // there is nothing to write, and the configuration stays untouched.
    std::optional<std::string> program_entry;
    if (vault) {
        auto command = credential_helper_command();
        if (!command) return req.responder->reject(command.error().display());
        program_entry = std::move(command).value();
    }
    session_command(app, req, std::move(path), [program_entry](Session& s) {
        return identity::set_credential_mode(s.raw(), program_entry);
    });
}

Status store_account_token(std::string_view host, std::string_view username, std::string_view token) {
    return status_of_vault(set_account_token(host, username, token));
}

Status forget_account_token(std::string_view host, std::string_view username) {
    return status_of_vault(delete_account_token(host, username));
}

}  // namespace tw
