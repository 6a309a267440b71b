/*
 * Parses minisign key and signature files into fixed-size arrays and checks a signature against
 * data. Both parsers split the text into lines, check the line count and comment prefixes, decode
 * the base64 and check its exact length before copying any field. The verifier takes the parsed
 * structs and starts libsodium itself, so callers need no setup call. Failures come back as error
 * texts.
 */
#include "app/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "core/base/bytes.hpp"
#include "core/base/text.hpp"

namespace tw::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// Unlike the untrusted prefix, this one ends with a space: what follows it is kept as the signed
// text, to the byte.
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init returns 0 the first time, 1 when already started and -1 on failure. The result is
// kept, so a failed start is not tried again.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The lines of a key or signature file: "\n" or "\r\n" ends a line, and empty
// lines at the end (a final newline) are not lines.
std::vector<std::string_view> file_lines(std::string_view text) {
    // Only empty lines at the end are dropped; one in the middle still counts, so the parsers'
    // line counts reject it.
    std::vector<std::string_view> lines = split_lines(text);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Reads N bytes without looking at the size of `bytes`, so callers must check the length first.
template <size_t N>
void copy_into(std::array<uint8_t, N>& out, std::string_view bytes) {
    std::memcpy(out.data(), bytes.data(), N);
}

}  // namespace

std::string key_id_text(const KeyId& id) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Walks from the last byte to the first: the bytes 01 02 03 04 05 06 07 08 give
    // "0807060504030201".
    for (size_t i = id.size(); i-- > 0;) {
        out += hex[id[i] >> 4];
        out += hex[id[i] & 15];
    }
    return out;
}

Result<std::string> decode_base64(std::string_view text) {
    auto bytes = base64_decode(text);
    if (!bytes) return CoreError::message("not valid base64");
    return std::move(*bytes);
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
    auto lines = file_lines(file_text);
    if (lines.size() != 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted) {
        return CoreError::message("the public key is not a minisign public key (a comment line and a key line)");
    }
    auto bytes = decode_base64(lines[1]);
    // 2 bytes of algorithm, 8 of key id and 32 of key make 42.
    if (!bytes || bytes->size() != 42 || bytes->substr(0, 2) != "Ed") {
        return CoreError::message("the public key is not a minisign Ed25519 key");
    }
    PublicKey key;
    copy_into(key.key_id, bytes->substr(2, 8));
    copy_into(key.key, bytes->substr(10, 32));
    return key;
}

Result<Signature> parse_signature(std::string_view file_text) {
    auto lines = file_lines(file_text);
    if (lines.size() != 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
        lines[2].substr(0, kTrusted.size()) != kTrusted) {
        return CoreError::message("the signature is not a minisign signature (four lines with both comments)");
    }
    auto bytes = decode_base64(lines[1]);
    // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
    if (!bytes || bytes->size() != 74) return CoreError::message("the signature line of the signature is malformed");
    Signature sig;
    const std::string_view alg = std::string_view(*bytes).substr(0, 2);
    if (alg == "ED") {
        sig.prehashed = true;
    } else if (alg != "Ed") {
        return CoreError::message("the signature uses an algorithm other than Ed25519");
    }
    copy_into(sig.key_id, bytes->substr(2, 8));
    copy_into(sig.signature, bytes->substr(10, 64));
    sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    auto global = decode_base64(lines[3]);
    if (!global || global->size() != 64) return CoreError::message("the global signature of the signature is malformed");
    copy_into(sig.global_signature, *global);
    return sig;
}

Status verify(const PublicKey& key, const Signature& sig, std::string_view data) {
    if (!sodium_ready()) return CoreError::message("cannot start libsodium");
    // Compared before any hashing, so a wrong key is reported by both ids and not as a mismatch of
    // the file.
    if (sig.key_id != key.key_id) {
        return CoreError::message("the signature was made with key " + key_id_text(sig.key_id) + ", not with key " +
                                  key_id_text(key.key_id));
    }
    std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
    const unsigned char* message = reinterpret_cast<const unsigned char*>(data.data());
    unsigned long long length = data.size();
    // For a prehashed signature the signed message is the 64-byte unkeyed hash, so pointer and
    // length move to `digest`, which must outlive the check below.
    if (sig.prehashed) {
        crypto_generichash(digest.data(), digest.size(), message, length, nullptr, 0);
        message = digest.data();
        length = digest.size();
    }
    if (crypto_sign_verify_detached(sig.signature.data(), message, length, key.key.data()) != 0) {
        return CoreError::message("the signature does not match the file");
    }
    // The signed bytes are the 64 raw signature bytes and then the comment without its prefix,
    // with nothing between them.
    std::string global(sig.signature.begin(), sig.signature.end());
    global += sig.trusted_comment;
    if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                    global.size(), key.key.data()) != 0) {
        return CoreError::message("the trusted comment of the signature does not match its global signature");
    }
    return {};
}

}  // namespace tw::minisign
