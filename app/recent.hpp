// The recently opened repositories, in "recent-repos.json": at most 15
// entries, pinned ones listed first. Every change loads the file, changes the
// list and saves it whole under the file's lock, so a change from the main
// thread and one from open_repo's worker never overwrite each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/persist.hpp"
#include "core/base/error.hpp"
#include "core/base/json_parse.hpp"

namespace tw {

inline constexpr size_t kMaxRecentRepos = 15;

struct RecentRepo {
    std::string path;         // as recorded; canonical again after every load
    std::string name;         // the path's last component
    int64_t last_opened = 0;  // seconds since the Unix epoch
    bool pinned = false;
};

void write_json(std::string& out, const RecentRepo& v);

template <>
struct JsonReader<RecentRepo> {
    static JsonRead<RecentRepo> read(const Json& v, JsonSource src);
};

// Whether two recorded paths name one repository: equal canonical texts
// (normalize_repo_path), byte for byte. Paths on this system are
// case-sensitive, so letter case is never ignored.
bool same_repo_path(std::string_view a, std::string_view b);

// Canonical paths, the first entry of each repository kept, pinned entries
// first (a stable sort).
std::vector<RecentRepo> normalize_recent_repos(std::vector<RecentRepo> list);

// The cleaned-up list; empty without a folder or a file. Nothing is written.
Result<std::vector<RecentRepo>> load_recent_repos(const ConfigDir& dir);

Status save_recent_repos(const ConfigDir& dir, const std::vector<RecentRepo>& list);

// Puts `path` first with the current time, keeping its pin, and cuts the list
// to 15 entries.
Status record_recent_repo(const ConfigDir& dir, const std::string& path);
Status record_recent_repo(const std::string& path);

// Removes every entry of `path`; saves also when none matched.
Status remove_recent_repo_entry(const ConfigDir& dir, const std::string& path);

// Flips the pin of every entry of `path`; saves also when none matched.
Status toggle_recent_pin(const ConfigDir& dir, const std::string& path);

// The name shown for a path: its last component, or the whole path when it
// has none ("/", "..", "").
std::string recent_repo_name(const std::string& path);

}  // namespace tw
