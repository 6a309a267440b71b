/*
 * Makes Ed25519 key pairs with libsodium and lays out keys and signatures as minisign text.
 * minisign_sign signs twice with the same secret key: first the data or its hash, then that
 * signature followed by the trusted comment, which binds the comment to the data. The key id goes
 * into both the public key and the signature, so the two can be matched.
 */
#include "tests/support/minisign_signer.hpp"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "app/minisign.hpp"

namespace tw::test {

namespace {

std::string bytes_of(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

}  // namespace

std::string base64(std::string_view bytes) {
    // The macro counts the terminating NUL: 3 input bytes need 4 characters plus 1, so out is 5
    // long until the resize below cuts it to 4.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

MinisignKeyPair MinisignKeyPair::generate() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    MinisignKeyPair k;
    crypto_sign_keypair(k.public_key.data(), k.secret_key.data());
    randombytes_buf(k.key_id.data(), k.key_id.size());
    return k;
}

std::string MinisignKeyPair::public_key_file() const {
    return "untrusted comment: minisign public key " + minisign::key_id_text(key_id) + "\n" +
           base64("Ed" + bytes_of(key_id.data(), 8) + bytes_of(public_key.data(), 32)) + "\n";
}

// Encodes the whole file text, comment line and newlines included, so the key inside it is base64
// twice over.
std::string MinisignKeyPair::public_key_setting() const { return base64(public_key_file()); }

std::string minisign_sign(const MinisignKeyPair& key, std::string_view data, const SignOptions& options) {
    std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
    const unsigned char* message = reinterpret_cast<const unsigned char*>(data.data());
    unsigned long long length = data.size();
    if (options.prehashed) {
        crypto_generichash(digest.data(), digest.size(), message, length, nullptr, 0);
        // message now points into digest, which therefore has to live until the signing call
        // below.
        message = digest.data();
        length = digest.size();
    }
    std::array<uint8_t, 64> sig{};
    crypto_sign_detached(sig.data(), nullptr, message, length, key.secret_key.data());
    std::string global_message = bytes_of(sig.data(), sig.size()) + options.trusted_comment;
    std::array<uint8_t, 64> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), key.secret_key.data());
    // The two-letter tag records what was signed: ED for the 64-byte hash, Ed for the data itself.
    // Tag, key id and signature make 2 + 8 + 64 = 74 bytes before encoding.
    return "untrusted comment: signature from minisign secret key\n" +
           base64(std::string(options.prehashed ? "ED" : "Ed") + bytes_of(key.key_id.data(), 8) +
                  bytes_of(sig.data(), sig.size())) +
           "\ntrusted comment: " + options.trusted_comment + "\n" + base64(bytes_of(global.data(), global.size())) +
           "\n";
}

}  // namespace tw::test
