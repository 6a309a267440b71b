/*
 * Builds the canonical path in one copying pass, then trims its tail.
 */
#include "core/base/path.hpp"

namespace tw {

std::string normalize_repo_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        // The empty check must precede back(); "//a" gives "/a".
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace tw
