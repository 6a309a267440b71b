// Minisign key pairs and signatures made at test time with libsodium, in the
// files' published form (app/minisign.hpp describes it), so the updater's
// tests sign their own releases.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tw::test {

struct MinisignKeyPair {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> public_key{};
    std::array<uint8_t, 64> secret_key{};

    static MinisignKeyPair generate();
    // The two-line public-key file, and base64 of it (the updater's setting).
    std::string public_key_file() const;
    std::string public_key_setting() const;
};

struct SignOptions {
    bool prehashed = true;
    std::string trusted_comment = "timestamp:1700000000\tfile:tarnwick";
};

// The four-line signature file of `data`.
std::string minisign_sign(const MinisignKeyPair& key, std::string_view data, const SignOptions& options = {});

std::string base64(std::string_view bytes);

}  // namespace tw::test
