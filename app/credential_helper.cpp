#include "app/credential_helper.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "app/restart.hpp"
#include "core/remotes/credential.hpp"
#include "core/base/text.hpp"

namespace tw {
namespace {

bool breaks_protocol_line(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Standard input to its end; none when reading fails.
std::optional<std::string> read_all_stdin() {
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n == 0) return text;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
}

void write_all_stdout(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

Result<std::string> credential_helper_command() {
    auto exe = current_executable();
    if (!exe) return std::move(exe).error();
    return program_entry_value(*exe);
}

std::string credential_helper_answer(std::string_view operation, std::string_view input) {
    if (operation != "get" || !is_valid_utf8(input)) return {};
    identity::CredentialRequest request = identity::parse_credential_request(input);
    if (!request.host || !request.username) return {};
    // A user name or token holding a line break would let the stored text add
    // lines of its own to git's view of the answer.
    if (breaks_protocol_line(*request.username)) return {};
    auto token = read_vault_token(vault_entry_or_none(*request.host, *request.username));
    if (!token || breaks_protocol_line(*token)) return {};
    return "username=" + *request.username + "\npassword=" + *token + "\n";
}

int credential_helper_get(std::string_view operation) {
    if (operation != "get") return 0;
    auto input = read_all_stdin();
    if (!input) return 0;
    std::string answer = credential_helper_answer(operation, *input);
    // Git may stop reading early; that must not turn into a signal exit.
    std::signal(SIGPIPE, SIG_IGN);
    write_all_stdout(answer);
    return 0;
}

std::optional<VaultEntry> account_vault_entry(const std::optional<Account>& account) {
    if (!account) return std::nullopt;
    return vault_entry_or_none(account->host, account->username);
}

}  // namespace tw
