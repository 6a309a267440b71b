/*
 * Checks, decodes, trims, cuts and splits text that arrives as raw bytes. utf8_seq is the one
 * judge of what valid UTF-8 is: the decoder, the validity test and the trimming all advance by the
 * length it returns, and decode_at relies on that length having been checked first. The splitting
 * functions return views into the caller's text, which must outlive them. The number parsers
 * report bad input as an empty optional, not as zero.
 */
#include "core/base/text.hpp"

#include <cstdint>
#include <cstring>

namespace tw {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is invalid.
// On an invalid sequence, `bad` is set to the length of its maximal subpart
// (at least 1) so the caller replaces exactly that many bytes.
size_t utf8_seq(std::string_view s, size_t i, size_t& bad) {
    // The cast matters where char is signed: a byte such as 0xE2 would otherwise be negative and
    // fail the range tests below.
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t c = b(i);
    // Set before any return, so callers may pass an uninitialised variable. One byte is right for
    // a stray continuation byte or an impossible lead byte.
    bad = 1;
    if (c < 0x80) return 1;
    size_t need;
    uint8_t lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        // Only the second byte has a narrower range. After E0 anything below A0 would be overlong,
        // and after ED anything above 9F would be a surrogate (U+D800 to U+DFFF).
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        // In the same way, F0 needs at least 90 to avoid an overlong form, and F4 at most 8F to
        // stay within U+10FFFF.
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            // For E2 82 at the end of the text, k is 2 here, so both bytes count as one broken
            // sequence.
            bad = k;
            return 0;
        }
        uint8_t x = b(i + k);
        uint8_t l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
        if (x < l || x > h) {
            // The offending byte is not counted: in E2 41 `bad` is 1, so the "A" is examined
            // afresh and kept.
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

// Decodes one code point of valid UTF-8 at s[i]; n is its length.
uint32_t decode_at(std::string_view s, size_t i, size_t n) {
    const auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(s[k])); };
    switch (n) {
        case 1: return b(i);
        // For example C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        case 2: return ((b(i) & 0x1F) << 6) | (b(i + 1) & 0x3F);
        case 3: return ((b(i) & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
        default:
            return ((b(i) & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) |
                   (b(i + 3) & 0x3F);
    }
}

// The zero-width space U+200B is not in the set, since Unicode does not give it the White_Space
// property.
bool is_white_space(uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // Only a first estimate: one invalid byte becomes three bytes of output, so the result can
    // outgrow the input.
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        // Fast path for runs of ASCII.
        size_t j = i;
        while (j < bytes.size() && static_cast<uint8_t>(bytes[j]) < 0x80) ++j;
        out.append(bytes.substr(i, j - i));
        i = j;
        if (i >= bytes.size()) break;
        size_t bad;
        size_t n = utf8_seq(bytes, i, bad);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            i += bad;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        size_t bad;
        size_t n = utf8_seq(bytes, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string trim_unicode(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t bad;
        size_t n = utf8_seq(text, start, bad);
        // The length test must come first, as decode_at reads n bytes unchecked. An invalid
        // sequence ends the trimming and stays in the result.
        if (n == 0 || !is_white_space(decode_at(text, start, n))) break;
        start += n;
    }
    size_t end = text.size();
    while (end > start) {
        // Step back to the start of the last code point.
        size_t k = end - 1;
        while (k > start && (static_cast<uint8_t>(text[k]) & 0xC0) == 0x80 && end - k < 4) --k;
        size_t bad;
        size_t n = utf8_seq(text, k, bad);
        // The sequence must end exactly at `end`. In "a", 20, 80 the step back stops at the space,
        // whose length 1 falls short of the end; without this test the stray 80 would be trimmed
        // along with it.
        if (n == 0 || k + n != end || !is_white_space(decode_at(text, k, n))) break;
        end = k;
    }
    return std::string(text.substr(start, end - start));
}

std::string os_error_text(int err) {
    char buf[256];
    // This is the GNU strerror_r, which may return a fixed string and leave buf untouched, so the
    // returned pointer is used and not buf.
    const char* msg = strerror_r(err, buf, sizeof buf);
    return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

std::string utf8_or_empty(const char* text) {
    if (text == nullptr) return {};
    std::string_view view(text);
    return is_valid_utf8(view) ? std::string(view) : std::string();
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string shown_line(std::string_view bytes) { return cut_text(bytes, kMaxShownLineBytes, "line cut"); }

std::string cut_text(std::string_view bytes, size_t limit, std::string_view what) {
    if (bytes.size() <= limit) return utf8_lossy(bytes);
    // The text is longer than limit here, so bytes[keep] below is in range. With limit 4 and "abc"
    // followed by E2 82 AC, keep goes from 4 to 3 and the mark reports 3 more bytes.
    size_t keep = limit;
    // Back to the start of the character the cut falls in (at most three
    // continuation bytes; invalid text is cut where it stands).
    for (int i = 0; i < 3 && keep > 0 && (static_cast<unsigned char>(bytes[keep]) & 0xC0) == 0x80; ++i) --keep;
    std::string out = utf8_lossy(bytes.substr(0, keep));
    out += " \u2026 [" + std::string(what) + ": " + std::to_string(bytes.size() - keep) + " more bytes not shown]";
    return out;
}

std::optional<uint64_t> parse_u64_digits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so value never wraps. At 1844674407370955161 a further digit 5
        // still passes and gives the 64-bit maximum, while 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<uint64_t> parse_u64(std::string_view text) {
    // Only one sign is removed: "+" alone leaves an empty text and "++1" a non-digit, and both are
    // refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return parse_u64_digits(text);
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t lf = text.find('\n', start);
        const size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(start, end - start);
        // Drops a single CR, also on a last line without LF: "a\r\n\nb\r" gives "a", "" and "b".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return lines;
}

std::vector<std::string_view> split_fields(std::string_view text, char sep) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            // When the text ends in a separator, start equals the size and substr gives the empty
            // last piece: "a,,b," yields "a", "", "b" and "".
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

}  // namespace tw
