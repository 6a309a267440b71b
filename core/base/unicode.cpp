// Unicode lower-casing on GLib's character tables, so the result does not
// depend on the locale the process runs in. GLib is loaded at the first text
// that is not ASCII: most runs of the program never need it.
#include <glib.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "core/base/dynlib.hpp"
#include "core/base/text.hpp"

namespace tw {

namespace {

struct GlibUnicode {
    decltype(&::g_unichar_type) unichar_type;
    decltype(&::g_unichar_tolower) unichar_tolower;
    decltype(&::g_unichar_to_utf8) unichar_to_utf8;
    decltype(&::g_utf8_get_char) utf8_get_char;
    const gchar* const* utf8_skip;  // the table behind g_utf8_next_char
};

// The table; throws the loader's reason when GLib cannot be loaded.
const GlibUnicode& glib() {
    static GlibUnicode api;
    static const std::string failure = [] {
        DynamicLibrary lib("libglib-2.0.so.0");
        lib.bind("g_unichar_type", api.unichar_type)
            .bind("g_unichar_tolower", api.unichar_tolower)
            .bind("g_unichar_to_utf8", api.unichar_to_utf8)
            .bind("g_utf8_get_char", api.utf8_get_char)
            .bind("g_utf8_skip", api.utf8_skip);
        return lib.error();
    }();
    if (!failure.empty()) throw std::runtime_error("cannot lower-case text: " + failure);
    return api;
}

bool is_cased(gunichar c) {
    switch (glib().unichar_type(c)) {
        case G_UNICODE_LOWERCASE_LETTER:
        case G_UNICODE_UPPERCASE_LETTER:
        case G_UNICODE_TITLECASE_LETTER:
            return true;
        default:
            return false;
    }
}

bool is_case_ignorable(gunichar c) {
    switch (glib().unichar_type(c)) {
        case G_UNICODE_NON_SPACING_MARK:
        case G_UNICODE_ENCLOSING_MARK:
        case G_UNICODE_FORMAT:
        case G_UNICODE_MODIFIER_LETTER:
        case G_UNICODE_MODIFIER_SYMBOL:
            return true;
        default:
            break;
    }
    // Apostrophes and the marks that may sit inside a word.
    switch (c) {
        case 0x0027: case 0x002E: case 0x003A: case 0x00B7: case 0x0387: case 0x055F: case 0x05F4:
        case 0x2018: case 0x2019: case 0x2024: case 0x2027: case 0xFE13: case 0xFE52: case 0xFE55:
        case 0xFF07: case 0xFF0E: case 0xFF1A:
            return true;
        default:
            return false;
    }
}

// A capital sigma ends a word when a cased letter comes before it and none
// follows it (case-ignorable characters in between are passed over).
bool is_final_sigma(const std::vector<gunichar>& chars, size_t at) {
    size_t i = at;
    bool cased_before = false;
    while (i > 0) {
        gunichar c = chars[--i];
        if (is_case_ignorable(c)) continue;
        cased_before = is_cased(c);
        break;
    }
    if (!cased_before) return false;
    for (size_t j = at + 1; j < chars.size(); ++j) {
        if (is_case_ignorable(chars[j])) continue;
        return !is_cased(chars[j]);
    }
    return true;
}

void append_utf8(std::string& out, gunichar c) {
    char buf[6];
    out.append(buf, static_cast<size_t>(glib().unichar_to_utf8(c, buf)));
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    const GlibUnicode& g = glib();
    std::string valid = is_valid_utf8(text) ? std::string(text) : utf8_lossy(text);
    std::vector<gunichar> chars;
    chars.reserve(valid.size());
    for (const char* p = valid.data(); p < valid.data() + valid.size(); p += (*g.utf8_skip)[static_cast<guchar>(*p)]) {
        chars.push_back(g.utf8_get_char(p));
    }
    std::string out;
    out.reserve(valid.size() + 8);
    for (size_t i = 0; i < chars.size(); ++i) {
        gunichar c = chars[i];
        if (c == 0x0130) {
            // Capital I with dot above keeps its dot: "i" and a combining dot.
            out += "i\xCC\x87";
        } else if (c == 0x03A3) {
            append_utf8(out, is_final_sigma(chars, i) ? 0x03C2 : 0x03C3);
        } else {
            append_utf8(out, g.unichar_tolower(c));
        }
    }
    return out;
}

}  // namespace tw
