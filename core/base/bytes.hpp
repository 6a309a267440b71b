// Bytes that must reach the other side exactly, whatever they hold: a patch
// of a file in a legacy encoding, say. A JSON string carries only UTF-8 text
// (the writer replaces anything else), so these cross the IPC boundary as
// standard Base64 text, in both directions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/json_parse.hpp"

namespace tw {

struct Bytes {
    std::string data;
};
// A JSON string of the Base64 of the bytes.
void write_json(std::string& out, const Bytes& bytes);

// A JSON string of Base64 text; anything else is refused with the reader's
// "invalid type" or "invalid value" text.
template <>
struct JsonReader<Bytes> {
    static JsonRead<Bytes> read(const Json& v, JsonSource);
};

// Standard Base64 with "=" padding and no line breaks.
std::string base64_encode(std::string_view bytes);
// The bytes of standard Base64 text: its length a multiple of four, padded
// with "=", no white space, and no stray bits in the last character (so that
// each text has one meaning). Nothing for any other text.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace tw
