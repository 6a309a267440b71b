/*
 * Carries raw bytes through JSON as Base64 text. Writing encodes the bytes and hands the text to
 * the string writer; reading checks for a string and decodes it, turning a refusal into a read
 * error. Both directions share one alphabet, which sextet_of inverts by range tests.
 */
#include "core/base/bytes.hpp"

#include <cstdint>

#include "core/base/json.hpp"

namespace tw {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet_of(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

void write_json(std::string& out, const Bytes& bytes) { write_json(out, base64_encode(bytes.data)); }

JsonRead<Bytes> JsonReader<Bytes>::read(const Json& v, JsonSource) {
    if (!v.is_string()) return invalid_type(v, "a string");
    auto bytes = base64_decode(v.get_ref<const std::string&>());
    if (!bytes) return JsonReadError{"invalid value: " + describe_json_value(v) + ", expected Base64 text", &v, false};
    return Bytes{std::move(*bytes)};
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Going through uint8_t stops a byte of 0x80 or more from sign-extending into the bits of
        // its neighbours.
        uint32_t n = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                     uint32_t(uint8_t(bytes[i + 2]));
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    size_t rest = bytes.size() - i;
    // One or two bytes left over are padded with zero bits: the single byte "M" (77) gives sextets
    // 19 and 16, so "TQ==".
    if (rest > 0) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (rest == 2) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // At most two "=" count as padding; a third, or one in the middle, stays among the digits and
    // is refused there.
    size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    const std::string_view digits = text.substr(0, text.size() - padding);
    std::string out;
    out.reserve(digits.size() / 4 * 3 + 2);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : digits) {
        const int sextet = sextet_of(c);
        if (sextet < 0) return std::nullopt;
        // Old bits may run off the top of acc, since only the low bits not yet written matter. For
        // "TQ==" acc becomes 1232 with 12 bits, which yields 1232 >> 4 = 77 and leaves four zero
        // bits; "TR==" would leave a 1 and be refused.
        acc = (acc << 6) | uint32_t(sextet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // What is left over must be padding bits only, all zero.
    if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

}  // namespace tw
