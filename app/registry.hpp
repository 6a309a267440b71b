// The command table: one row per command, naming it, its argument keys in the
// order they are read, how it runs and what it does to its session's caches.
// The App installs each row's handler; a name outside the table is answered
// as unknown. Rows are made with the makers of app/command_row.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/session/session.hpp"

namespace tw {

class App;
struct IpcRequest;

// Sync: the handler runs on the calling (window) thread and must not block.
// Async: the handler runs on a runtime worker.
enum class CommandKind : uint8_t { Sync, Async };

// How a command holds its repository's session: locked for the whole work;
// locked only while the work is prepared, and released for the work itself
// (other commands on the repository go on meanwhile); or no session at all.
enum class LockMode : uint8_t { Held, Released, None };

struct CommandRow;
// Reads the arguments by the row's keys and runs or starts the work.
using RowHandler = void (*)(App&, IpcRequest&, const CommandRow&);

inline constexpr size_t kMaxCommandKeys = 9;

struct CommandRow {
    std::string_view name;
    CommandKind kind = CommandKind::Async;
    LockMode lock = LockMode::Held;
    Effects effects;
    // The argument keys, "path" first for a repository command.
    std::array<std::string_view, kMaxCommandKeys> key_slots{};
    uint8_t key_count = 0;
    RowHandler run = nullptr;

    constexpr std::span<const std::string_view> keys() const { return {key_slots.data(), key_count}; }
    constexpr std::string_view key(size_t i) const { return key_slots[i]; }
};

// Every command, grouped by topic.
std::span<const CommandRow> command_table();

// The row of exactly this name (byte for byte), or null.
const CommandRow* find_command(std::string_view name);

// The rows as a JSON array of {"name", "keys", "kind", "lock", "effects",
// "installed"}, "installed" answered by `installed(name)`.
std::string command_table_json(const std::function<bool(std::string_view)>& installed);

}  // namespace tw
