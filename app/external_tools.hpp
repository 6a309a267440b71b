// Opening a folder or file of the user's in another program: the code editor,
// a terminal window, the file manager. Each starts one program without a shell
// and returns once it started; the program is never waited for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"

namespace tw {

// The editor used when none is configured.
inline constexpr const char* kDefaultEditor = "code";

// The words that start the editor on `path`: the editor command split into
// words as a shell would split them (quotes and backslashes, no expansion of
// any kind), then the path as one more word, unchanged. A blank or missing
// command is "code"; a command that cannot be split fails with its reason.
Result<std::vector<std::string>> editor_argv(const std::optional<std::string>& editor, const std::string& path);

// The terminals tried in order: the command named by $TERMINAL (split into
// words like the editor; skipped when unset, blank or unsplittable), then
// Debian's chosen terminal ("x-terminal-emulator"), then a few common
// terminals.
std::vector<std::vector<std::string>> terminal_candidates(const char* terminal_env);

// Starts the editor on `path`: null editor or blank means "code". Failure:
// "Failed to launch <editor>: <reason>".
Status open_in_editor(const std::optional<std::string>& editor, const std::string& path);

// Starts the first terminal of `terminal_candidates` that can be started, in
// the folder `path`. Failure: "Failed to open terminal: <reason>".
Status open_in_terminal(const std::string& path);

// Shows `path` selected in the file manager (org.freedesktop.FileManager1
// ShowItems on the session bus); without one, opens the folder (the path, or
// the folder holding it) with its default program. Failure: "Failed to open
// file manager: <reason>".
Status open_in_file_manager(const std::string& path);

}  // namespace tw
