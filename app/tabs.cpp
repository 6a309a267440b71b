/*
 * Loads and saves the record of open tabs. Loading normalizes each stored path, drops what is not
 * a directory now and later repeats, then matches the active path against the tabs left; saving
 * does no such cleanup and writes under the lock taken for the file's path.
 */
#include "app/tabs.hpp"

#include <filesystem>
#include <system_error>

#include "app/recent.hpp"
#include "core/base/path.hpp"

namespace tw {

void write_json(std::string& out, const OpenTabs& v) {
    JsonObject o(out);
    o.field("tabs", v.tabs);
    o.field("active", v.active);
}

JsonRead<OpenTabs> JsonReader<OpenTabs>::read(const Json& v, JsonSource src) {
    static const auto spec = RecordSpec<OpenTabs>("OpenTabs")
                                 .defaulted("tabs", &OpenTabs::tabs)
                                 .field("active", &OpenTabs::active);
    return spec.read(v, src);
}

namespace {

bool is_existing_directory(const std::string& path) {
    // With an error code, a lookup that fails does not throw and counts as no directory.
    std::error_code ec;
    return std::filesystem::is_directory(path, ec) && !ec;
}

}  // namespace

Result<OpenTabs> load_open_tabs(const ConfigDir& dir) {
    auto path = tabs_file_path(dir);
    if (!path) return OpenTabs{};
    auto stored = load_json_with_recovery(*path, OpenTabs{});
    if (!stored) return std::move(stored).error();

    OpenTabs kept;
    for (const auto& tab : stored->tabs) {
        std::string canonical = normalize_repo_path(tab);
        if (!is_existing_directory(canonical)) continue;
        bool repeated = false;
        // The first occurrence keeps its place: A, B, A loads as A, B.
        for (const auto& earlier : kept.tabs) repeated = repeated || same_repo_path(earlier, canonical);
        if (!repeated) kept.tabs.push_back(std::move(canonical));
    }
    if (stored->active) {
        std::string active = normalize_repo_path(*stored->active);
        for (const auto& tab : kept.tabs) {
            if (same_repo_path(tab, active)) {
                kept.active = std::move(active);
                // active has been moved from, so the loop must not compare it again.
                break;
            }
        }
    }
    return kept;
}

Status write_open_tabs(const ConfigDir& dir, const OpenTabs& tabs) {
    auto path = tabs_file_path(dir);
    // Loading treats this case as an empty record, but here it is an error, so the caller learns
    // that nothing was saved.
    if (!path) return CoreError::message(std::string(kNoConfigDirText));
    std::lock_guard lock(persist_lock(*path));
    return save_json_atomic(*path, tabs);
}

}  // namespace tw
