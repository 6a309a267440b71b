// The repository tabs of the last run, in "tabs.json": saved as the page sends
// them, cleaned up when read back (folders that are gone and repeated
// spellings of one repository are left out).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/persist.hpp"
#include "core/base/error.hpp"
#include "core/base/json_parse.hpp"

namespace tw {

struct OpenTabs {
    std::vector<std::string> tabs;      // repository paths in tab order
    std::optional<std::string> active;  // the selected tab's path
};

void write_json(std::string& out, const OpenTabs& v);

template <>
struct JsonReader<OpenTabs> {
    static JsonRead<OpenTabs> read(const Json& v, JsonSource src);
};

// The stored tabs in canonical form, without folders that no longer exist and
// without repeats; `active` is kept only when it names a kept tab. No folder:
// an empty record. The file is not rewritten.
Result<OpenTabs> load_open_tabs(const ConfigDir& dir);

// Saves the record exactly as given.
Status write_open_tabs(const ConfigDir& dir, const OpenTabs& tabs);

}  // namespace tw
