/*
 * Renders strings, booleans and integers as JSON text appended to the caller's buffer; strings are
 * checked for valid UTF-8 first, then escaped and quoted.
 */
#include "core/base/json.hpp"

#include "core/base/text.hpp"

namespace tw {

namespace {

void write_escaped(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    size_t run = 0;  // start of the pending run of bytes that need no escape
    for (size_t i = 0; i < s.size(); ++i) {
        // Unsigned, because a UTF-8 byte from 0x80 up could be negative as plain char and be taken
        // for a control character.
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // For a"b, the quote at i = 1 flushes a and sets run to 2; the final append adds b.
        out.append(s.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
    }
    out.append(s.substr(run));
    out += '"';
}

}  // namespace

void write_json(std::string& out, std::string_view text) {
    if (is_valid_utf8(text)) {
        write_escaped(out, text);
    } else {
        write_escaped(out, utf8_lossy(text));
    }
}

void write_json(std::string& out, bool value) { out += value ? "true" : "false"; }
void write_json(std::string& out, uint32_t value) { out += std::to_string(value); }
void write_json(std::string& out, uint64_t value) { out += std::to_string(value); }
void write_json(std::string& out, int64_t value) { out += std::to_string(value); }

}  // namespace tw
