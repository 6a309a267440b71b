#include "core/git2.hpp"

#include <dlfcn.h>
#include <libssh2.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/x509_crt.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Set on the thread that initialises libgit2, while it does.
thread_local bool initialising_libgit2 = false;

// The definition that the one in this program hides (mbedTLS's own).
template <class F>
F next_definition(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using EntropySource = int (*)(void*, unsigned char*, size_t);

// libgit2's HTTPS random generator and its entropy pool, which are set up at
// the generator's first draw instead of during libgit2's initialisation.
struct DeferredGenerator {
    std::mutex mutex;
    mbedtls_entropy_context* pool = nullptr;  // zeroed until set up
    std::atomic<mbedtls_ctr_drbg_context*> generator = nullptr;
    EntropySource source = nullptr;
    bool set_up = false;
    int error = 0;  // why setting up failed
};

DeferredGenerator& deferred_generator() {
    static DeferredGenerator g;
    return g;
}

int no_entropy(void*, unsigned char*, size_t) { return MBEDTLS_ERR_ENTROPY_SOURCE_FAILED; }

// Sets up the deferred pool and seeds the generator from it, as libgit2's
// initialisation would have done; the first draw's caller pays for it.
int set_up_generator(DeferredGenerator& g) {
    using Init = void (*)(void*);
    using Seed = int (*)(mbedtls_ctr_drbg_context*, EntropySource, void*, const unsigned char*, size_t);
    static const auto pool_init = next_definition<Init>("mbedtls_entropy_init");
    static const auto generator_init = next_definition<Init>("mbedtls_ctr_drbg_init");
    static const auto generator_free = next_definition<Init>("mbedtls_ctr_drbg_free");
    static const auto seed = next_definition<Seed>("mbedtls_ctr_drbg_seed");
    if (pool_init == nullptr || generator_init == nullptr || generator_free == nullptr || seed == nullptr)
        return MBEDTLS_ERR_CTR_DRBG_ENTROPY_SOURCE_FAILED;
    mbedtls_ctr_drbg_context* generator = g.generator.load();
    generator_free(generator);  // back to the state libgit2 seeded it in
    generator_init(generator);
    pool_init(g.pool);
    return seed(generator, g.source, g.pool, nullptr, 0);
}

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
extern "C" __attribute__((visibility("default"))) int mbedtls_x509_crt_parse_file(mbedtls_x509_crt* chain,
                                                                                  const char* path) {
    if (initialising_libgit2) return MBEDTLS_ERR_X509_FILE_IO_ERROR;
    using Parse = int (*)(mbedtls_x509_crt*, const char*);
    static const auto parse = next_definition<Parse>("mbedtls_x509_crt_parse_file");
    return parse != nullptr ? parse(chain, path) : MBEDTLS_ERR_X509_FILE_IO_ERROR;
}

// The same initialisation also sets up the entropy pool of libgit2's HTTPS
// random generator and seeds it: a few hundred microseconds (mbedTLS's
// timing-based source gathers its state then), again for a transport nothing
// here uses. The functions below move that work to the generator's
// first draw. Until then the generator is closed: a draw that reached
// mbedTLS without passing through mbedtls_ctr_drbg_random below would have
// to reseed from a source that always fails, and so would fail too rather
// than give bytes from an unseeded state; the pool is zeroed, so drawing from
// it fails (no lock, no sources) and freeing it does nothing. The four
// functions below forward every other call to mbedTLS; the record of the
// deferred pair ends when libgit2 frees the generator (its shutdown).
extern "C" __attribute__((visibility("default"))) void mbedtls_entropy_init(mbedtls_entropy_context* pool) {
    DeferredGenerator& g = deferred_generator();
    if (initialising_libgit2) {
        std::lock_guard lock(g.mutex);
        if (g.pool == nullptr) {
            std::memset(pool, 0, sizeof *pool);
            g.pool = pool;
            return;
        }
    }
    static const auto init = next_definition<void (*)(mbedtls_entropy_context*)>("mbedtls_entropy_init");
    if (init != nullptr) init(pool);
}

extern "C" __attribute__((visibility("default"))) int mbedtls_ctr_drbg_seed(mbedtls_ctr_drbg_context* generator,
                                                                            EntropySource source, void* pool,
                                                                            const unsigned char* custom,
                                                                            size_t custom_len) {
    using Seed = int (*)(mbedtls_ctr_drbg_context*, EntropySource, void*, const unsigned char*, size_t);
    static const auto seed = next_definition<Seed>("mbedtls_ctr_drbg_seed");
    if (seed == nullptr) return MBEDTLS_ERR_CTR_DRBG_ENTROPY_SOURCE_FAILED;
    DeferredGenerator& g = deferred_generator();
    if (initialising_libgit2 && custom == nullptr && custom_len == 0) {
        std::lock_guard lock(g.mutex);
        if (g.pool != nullptr && pool == g.pool && g.generator.load() == nullptr) {
            // Fails (its source does), leaving the generator keyed, with
            // that source, and reseeding before every draw.
            (void)seed(generator, no_entropy, nullptr, nullptr, 0);
            generator->prediction_resistance = MBEDTLS_CTR_DRBG_PR_ON;
            g.generator = generator;
            g.source = source;
            return 0;
        }
    }
    return seed(generator, source, pool, custom, custom_len);
}

extern "C" __attribute__((visibility("default"))) int mbedtls_ctr_drbg_random(void* generator, unsigned char* out,
                                                                              size_t len) {
    static const auto draw = next_definition<int (*)(void*, unsigned char*, size_t)>("mbedtls_ctr_drbg_random");
    if (draw == nullptr) return MBEDTLS_ERR_CTR_DRBG_ENTROPY_SOURCE_FAILED;
    DeferredGenerator& g = deferred_generator();
    if (generator != nullptr && generator == g.generator.load()) {
        std::lock_guard lock(g.mutex);
        if (!g.set_up) {
            g.error = set_up_generator(g);
            g.set_up = true;
        }
        if (g.error != 0) return g.error;
    }
    return draw(generator, out, len);
}

extern "C" __attribute__((visibility("default"))) void mbedtls_ctr_drbg_free(mbedtls_ctr_drbg_context* generator) {
    DeferredGenerator& g = deferred_generator();
    if (generator != nullptr && generator == g.generator.load()) {
        std::lock_guard lock(g.mutex);
        g.generator = nullptr;
        g.pool = nullptr;
        g.source = nullptr;
        g.set_up = false;
        g.error = 0;
    }
    static const auto release = next_definition<void (*)(mbedtls_ctr_drbg_context*)>("mbedtls_ctr_drbg_free");
    if (release != nullptr) release(generator);
}

namespace tw {

void ensure_libgit2() {
    static std::once_flag once;
    std::call_once(once, [] {
        // libgit2 initialises libssh2 for its SSH transport, and libssh2 then
        // has OpenSSL load and register its built-in engines and their error
        // texts: a tenth of a one-command run. Nothing here uses that
        // transport (network work goes through git), and OpenSSL 3
        // initialises itself at its first use anyway. Initialised first
        // without that step, libssh2 takes libgit2's later call as a repeat.
        // Looked up rather than linked: libssh2 is only there when libgit2
        // brought it.
        using Ssh2Init = decltype(&libssh2_init);
        if (auto ssh2_init = reinterpret_cast<Ssh2Init>(dlsym(RTLD_DEFAULT, "libssh2_init")))
            ssh2_init(LIBSSH2_INIT_NO_CRYPTO);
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
