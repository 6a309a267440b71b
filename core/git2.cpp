#include "core/git2.hpp"

#include <dlfcn.h>

#include <mutex>

namespace {

// Set on the thread that initialises libgit2, while it does.
thread_local bool initialising_libgit2 = false;

// mbedTLS's "file could not be read".
constexpr int kCertificateFileUnread = -0x2900;

}  // namespace

// libgit2 built on mbedTLS (Debian's) parses the whole system certificate
// bundle while it initialises: about 14 ms, most of a one-command run, paid
// by every process. The bundle only serves libgit2's own HTTPS transport,
// and nothing here uses it: fetch, push, clone and remote listing go through
// git, hosting requests through libcurl. So the parse libgit2 asks for during
// its initialisation is declined, as if the bundle could not be read: libgit2
// then has no trusted roots and would refuse any HTTPS server rather than
// trust one. Every other call (GIT_OPT_SET_SSL_CERT_LOCATIONS later on) goes
// to mbedTLS as usual. Defined in the program, this function comes before
// mbedTLS's own in the dynamic linker's search; where libgit2 does not use
// mbedTLS it is simply never called.
extern "C" __attribute__((visibility("default"))) int mbedtls_x509_crt_parse_file(void* chain, const char* path) {
    if (initialising_libgit2) return kCertificateFileUnread;
    using Parse = int (*)(void*, const char*);
    static const Parse parse = reinterpret_cast<Parse>(dlsym(RTLD_NEXT, "mbedtls_x509_crt_parse_file"));
    return parse != nullptr ? parse(chain, path) : kCertificateFileUnread;
}

namespace tw {

void ensure_libgit2() {
    static std::once_flag once;
    std::call_once(once, [] {
        initialising_libgit2 = true;
        git_libgit2_init();
        initialising_libgit2 = false;
        // The declined parse left its text behind; no call failed.
        git_error_clear();
    });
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
