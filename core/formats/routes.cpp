/*
 * Caches one environment lookup for the whole process.
 */
#include "core/formats/routes.hpp"

#include <cstdlib>
#include <cstring>

namespace tw {

bool libgit2_routes_only() {
    static const bool only = [] {
        const char* v = std::getenv(kLibgit2RoutesVariable);
        // Unset, empty, "0" or "true" all give false.
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    return only;
}

}  // namespace tw
