// Minisign signatures, verified with libsodium. A public-key file is two
// lines: an untrusted comment, then base64 of "Ed" + key id (8 bytes) + the
// Ed25519 public key (32 bytes). A signature file is four lines: an untrusted
// comment; base64 of the algorithm ("Ed": the signature is over the file
// itself, "ED": over its BLAKE2b-512 hash) + key id + the 64-byte signature;
// "trusted comment: " + a text; base64 of the global signature, made over the
// file's signature followed by that text, so the text cannot be changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace tw::minisign {

using KeyId = std::array<uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;
    KeyId key_id{};
    std::array<uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<uint8_t, 64> global_signature{};
};

// The key id as minisign prints it: upper-case hex of the little-endian number.
std::string key_id_text(const KeyId& id);

Result<PublicKey> parse_public_key(std::string_view file_text);
Result<Signature> parse_signature(std::string_view file_text);

// Standard base64 (with padding) to bytes; none when the text is not base64.
Result<std::string> decode_base64(std::string_view text);

// Checks, in this order, that the signature was made with this key, that it
// is a signature of `data`, and that the trusted comment is the signed one.
Status verify(const PublicKey& key, const Signature& sig, std::string_view data);

}  // namespace tw::minisign
