// One step of an interactive-rebase plan as the page sends it.
#pragma once

#include <optional>
#include <string>

namespace tw {

struct RebaseStep {
    std::string action;  // "pick", "reword", "edit", "squash", "fixup" or "drop"
    std::string id;      // commit id text, 1 to 40 hexadecimal digits, passed to git as sent
    std::optional<std::string> message;
};

}  // namespace tw
