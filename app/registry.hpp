// The fixed table of IPC command names and their kinds. A name is dispatched
// only once a handler is installed for it; until then it is answered like any
// unknown name.
#pragma once

#include <span>
#include <string_view>

namespace tw {

enum class CommandKind { Sync, Async };

struct CommandInfo {
    std::string_view name;
    CommandKind kind;
};

// Every application command, grouped by topic.
std::span<const CommandInfo> command_table();

// The entry for exactly this name (byte for byte), or null.
const CommandInfo* find_command(std::string_view name);

}  // namespace tw
