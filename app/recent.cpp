/*
 * Reads, cleans and rewrites the stored list of recent repositories. Recording, removing and
 * pinning each pass a small lambda to change_recent_repos, which loads the file, normalizes the
 * list, runs the lambda and saves the result. Saving does not normalize, so a new path or a
 * flipped pin reaches disk as the lambda left it, and the next load makes the path canonical and
 * moves pinned entries up.
 */
#include "app/recent.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>

#include "core/base/path.hpp"

namespace tw {

void write_json(std::string& out, const RecentRepo& v) {
    JsonObject o(out);
    o.field("path", v.path);
    o.field("name", v.name);
    o.field("lastOpened", v.last_opened);
    o.field("pinned", v.pinned);
}

JsonRead<RecentRepo> JsonReader<RecentRepo>::read(const Json& v, JsonSource src) {
    // Built once, on the first call. The keys must match those in write_json, or saved entries
    // would not read back.
    static const auto spec = RecordSpec<RecentRepo>("RecentRepo")
                                 .field("path", &RecentRepo::path)
                                 .field("name", &RecentRepo::name)
                                 .field("lastOpened", &RecentRepo::last_opened)
                                 .defaulted("pinned", &RecentRepo::pinned);
    return spec.read(v, src);
}

bool same_repo_path(std::string_view a, std::string_view b) { return normalize_repo_path(a) == normalize_repo_path(b); }

std::vector<RecentRepo> normalize_recent_repos(std::vector<RecentRepo> list) {
    std::vector<RecentRepo> kept;
    kept.reserve(list.size());
    for (auto& entry : list) {
        entry.path = normalize_repo_path(entry.path);
        // The path is already canonical here, so plain equality finds repeats.
        bool repeated = std::any_of(kept.begin(), kept.end(),
                                    [&](const RecentRepo& earlier) { return earlier.path == entry.path; });
        if (!repeated) kept.push_back(std::move(entry));
    }
    // Stable, so each group keeps its order: a, b (pinned), c, a becomes b, a, c.
    std::stable_partition(kept.begin(), kept.end(), [](const RecentRepo& e) { return e.pinned; });
    return kept;
}

Result<std::vector<RecentRepo>> load_recent_repos(const ConfigDir& dir) {
    auto path = recent_repos_file_path(dir);
    if (!path) return std::vector<RecentRepo>{};
    auto loaded = load_json_with_recovery(*path, std::vector<RecentRepo>{});
    // The caller gets the load error here, whereas change_recent_repos reports it and goes on.
    if (!loaded) return std::move(loaded).error();
    return normalize_recent_repos(std::move(loaded).value());
}

Status save_recent_repos(const ConfigDir& dir, const std::vector<RecentRepo>& list) {
    auto path = recent_repos_file_path(dir);
    if (!path) return CoreError::message(std::string(kNoConfigDirText));
    return save_json_atomic(*path, list);
}

namespace {

// One load-change-save sequence under the file's lock. A load that fails is
// reported and the change starts from an empty list.
Status change_recent_repos(const ConfigDir& dir, const std::function<void(std::vector<RecentRepo>&)>& change) {
    auto path = recent_repos_file_path(dir);
    // Declared outside the branch so that it is held until the save has returned. The mutex is not
    // recursive, so `change` must not call another function that takes this lock.
    std::unique_lock<std::mutex> lock;
    if (path) lock = std::unique_lock(persist_lock(*path));

    std::vector<RecentRepo> list;
    if (path) {
        auto loaded = load_json_with_recovery(*path, std::vector<RecentRepo>{});
        if (loaded) {
            list = std::move(loaded).value();
        } else {
            report_load_error(loaded.error());
        }
    }
    list = normalize_recent_repos(std::move(list));
    // Without a config path the change still runs, on an empty list, and the save then returns the
    // error.
    change(list);
    return save_recent_repos(dir, list);
}

// A clock set before 1970 gives 0, never a negative time.
int64_t now_seconds() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds > 0 ? static_cast<int64_t>(seconds) : 0;
}

}  // namespace

// "/src/app/./" loses its slash, then "/.", and gives "app".
std::string recent_repo_name(const std::string& path) {
    std::string_view rest(path);
    // Trailing separators and "." components name the same folder.
    for (;;) {
        while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
        if (rest == ".") break;
        if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "/.") {
            rest.remove_suffix(2);
            continue;
        }
        break;
    }
    auto slash = rest.rfind('/');
    std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return path;
    return std::string(last);
}

Status record_recent_repo(const ConfigDir& dir, const std::string& path) {
    return change_recent_repos(dir, [&](std::vector<RecentRepo>& list) {
        // The pin must be read before the erase below drops the old entry.
        bool pinned = false;
        for (const auto& entry : list) {
            if (same_repo_path(entry.path, path)) {
                pinned = entry.pinned;
                break;
            }
        }
        std::erase_if(list, [&](const RecentRepo& e) { return same_repo_path(e.path, path); });
        list.insert(list.begin(), RecentRepo{path, recent_repo_name(path), now_seconds(), pinned});
        // The cut takes the tail, where the loaded list's unpinned entries stand after its pinned
        // ones.
        if (list.size() > kMaxRecentRepos) list.resize(kMaxRecentRepos);
    });
}

Status record_recent_repo(const std::string& path) { return record_recent_repo(app_config_dir(), path); }

Status remove_recent_repo_entry(const ConfigDir& dir, const std::string& path) {
    return change_recent_repos(dir, [&](std::vector<RecentRepo>& list) {
        std::erase_if(list, [&](const RecentRepo& e) { return same_repo_path(e.path, path); });
    });
}

Status toggle_recent_pin(const ConfigDir& dir, const std::string& path) {
    return change_recent_repos(dir, [&](std::vector<RecentRepo>& list) {
        for (auto& entry : list) {
            // Only the flag changes; the entry keeps its place until the next load sorts it.
            if (same_repo_path(entry.path, path)) entry.pinned = !entry.pinned;
        }
    });
}

}  // namespace tw
