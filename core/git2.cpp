#include "core/git2.hpp"

#include <mutex>

namespace tw {

void ensure_libgit2() {
    static std::once_flag once;
    std::call_once(once, [] { git_libgit2_init(); });
}

Result<git_oid> parse_object_id(std::string_view text) {
    git_oid oid;
    TW_GIT2_TRY(git_oid_fromstrn(&oid, text.data(), text.size()));
    return oid;
}

std::string oid_hex(const git_oid& oid) {
    char buf[GIT_OID_HEXSZ + 1];
    git_oid_tostr(buf, sizeof buf, &oid);
    return std::string(buf, GIT_OID_HEXSZ);
}

}  // namespace tw
