// The application's own files (settings, open tabs, recent repositories) in
// the per-user configuration folder, saved so that a crash never leaves a
// half-written file and loaded with recovery from the previous version.
//
// Saving writes the whole record, pretty-printed, to a new temporary file next
// to the target, flushes it to the disk, copies the current target (when not
// empty) to the backup "<stem>.bak", renames the temporary file over the
// target and flushes the folder. Loading falls back to the backup when the
// target cannot be read or parsed, and to the record's default when neither
// exists; each recovery is one line on standard error.
//
// Nothing here holds state in memory: every load reads the disk and every save
// writes the whole file. Callers that load, change and save one file take its
// lock (persist_lock) around the whole sequence, so updates from the main
// thread and from workers are never lost.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.hpp"
#include "core/base/json.hpp"
#include "core/base/json_parse.hpp"

namespace tw {

// The configuration folder, when one can be determined.
using ConfigDir = std::optional<std::string>;

inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::string_view kTabsFileName = "tabs.json";
inline constexpr std::string_view kRecentReposFileName = "recent-repos.json";

// The text of every operation that needs a folder and has none.
inline constexpr std::string_view kNoConfigDirText = "unable to determine app config directory";

// The user's configuration folder of the application: $XDG_CONFIG_HOME (when
// set and absolute), else $HOME/.config, else the account's home from the
// password database + "/.config"; then "/com.tarnwick.app". None when no home
// can be found. Forms the path only; the first save creates the folder.
ConfigDir app_config_dir();

// `dir` joined with `file_name`; none without a folder.
std::optional<std::string> config_file_path(const ConfigDir& dir, std::string_view file_name);
inline std::optional<std::string> settings_file_path(const ConfigDir& dir) {
    return config_file_path(dir, kSettingsFileName);
}
inline std::optional<std::string> tabs_file_path(const ConfigDir& dir) { return config_file_path(dir, kTabsFileName); }
inline std::optional<std::string> recent_repos_file_path(const ConfigDir& dir) {
    return config_file_path(dir, kRecentReposFileName);
}

// The companion paths: the extension (after the last "." of the file name)
// replaced by "bak", or by "tmp." and a number.
std::string backup_path_of(const std::string& path);
std::string temp_path_of(const std::string& path, uint64_t number);

// Nanoseconds since the Unix epoch; 0 when the clock reads earlier.
uint64_t epoch_nanos();

// The lock of one file path, for a load-change-save sequence or a save. The
// same path always gives the same mutex.
std::mutex& persist_lock(const std::string& path);

// Compact JSON (as core/base/json.hpp writes it) laid out with two spaces per
// level, every member and element on its own line, ": " after keys, empty
// containers as "[]"/"{}", no final line break.
std::string pretty_json(std::string_view compact);

// Writes `json_text` (already in its file form) crash-safely to `path`.
// Errors: "failed to create directory {}: {}", "failed to write temp file {}: {}",
// "failed to atomically replace {}: {}". Writes nothing on standard error.
Status save_text_atomic(const std::string& path, std::string_view json_text);

// Saves a record in its pretty file form.
template <class T>
Status save_json_atomic(const std::string& path, const T& record) {
    return save_text_atomic(path, pretty_json(to_json(record)));
}

// One diagnostic line on standard error (the line break is added). Never fails.
void report_line(std::string_view line);

// "Persistence load error: {}" for a caller that goes on with a default.
void report_load_error(const CoreError& error);

namespace persist_detail {
// Tries to parse a text as the record; gives the reader's error text on failure.
using TryParse = std::function<std::optional<std::string>(std::string_view text)>;
// The recovery protocol over a parse function. Gives: kept the default (no
// file, no usable backup), parsed (the last successful parse holds the
// record), or an error.
enum class LoadOutcome { Default, Parsed };
Result<LoadOutcome> load_with_recovery(const std::string& path, const TryParse& parse);
}  // namespace persist_detail

// Loads the record stored at `path`: the file; else its backup (with a line on
// standard error); else, only when the file is missing, `default_value`.
// Errors: "failed to read {} and backup unavailable: {}" and
// "failed to parse {} and backup unavailable: {}".
template <class T>
Result<T> load_json_with_recovery(const std::string& path, T default_value) {
    std::optional<T> parsed;
    auto outcome = persist_detail::load_with_recovery(path, [&](std::string_view text) -> std::optional<std::string> {
        auto r = parse_json_as<T>(text);
        if (!r) return r.error().display();
        parsed = std::move(r).value();
        return std::nullopt;
    });
    if (!outcome) return std::move(outcome).error();
    if (*outcome == persist_detail::LoadOutcome::Parsed) return std::move(*parsed);
    return default_value;
}

}  // namespace tw
