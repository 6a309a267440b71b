/*
 * Splits an absolute URL into its parts and decides whether it may serve as the API base for a Git
 * host. validate_api_base_url trims the text and hands it to parse_absolute_url, which takes off
 * the scheme, then the fragment and the query, and last splits what remains into user info, host,
 * port and path. For the special schemes the host goes through parse_special_host, which passes it
 * to the IPv6 or IPv4 parser or keeps it as a name, and the path through normalize_special_path.
 * The functions share no state, and the first failure ends the parse as an error in the Result.
 */
#include "app/hosting_url.hpp"

#include <algorithm>
#include <vector>

#include "core/base/text.hpp"

namespace tw {

namespace {

// These range tests do not depend on the locale and are defined for a negative char, such as a
// UTF-8 byte where char is signed; the <cctype> functions are neither.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

// The caller must have checked is_hex first: any other character gives a meaningless number. 'B'
// is lowered to 'b' and gives 1 + 10 = 11.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    return lower(c) - 'a' + 10;
}

// Decodes in a single pass, so "%2541" becomes "%41" and is not decoded again. A "%" without two
// hexadecimal digits after it is kept as it stands.
std::string percent_decode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Adding to i rather than subtracting from size() keeps the unsigned arithmetic from
        // wrapping on texts shorter than two characters.
        if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Bytes that a URL path carries percent-encoded.
bool path_needs_encoding(unsigned char c) {
    switch (c) {
        case ' ': case '"': case '#': case '<': case '>': case '?': case '`': case '{': case '}': return true;
        default: return c < 0x20 || c > 0x7E;
    }
}

// "%" is not among the encoded bytes, so escapes already in the path survive instead of being
// encoded twice. Other bytes are taken one at a time: a two-byte UTF-8 character becomes two
// escapes.
std::string encode_path_segment(std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : s) {
        // Without the unsigned cast a byte above 0x7F could be negative and index outside hex.
        // 0xE9 gives hex[14] and hex[9], so "%E9".
        auto c = static_cast<unsigned char>(ch);
        if (path_needs_encoding(c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

// The encoded spellings have to be matched here because encode_path_segment leaves "%2e"
// untouched, and it would otherwise stay in the path as an ordinary segment.
bool is_single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
    std::string l = ascii_lower(s);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// The path of a URL with a host: "/"-rooted, dot segments resolved.
std::string normalize_special_path(std::string_view raw) {
    // Works as a stack: a normal segment is pushed, ".." pops one, "." does nothing. "/a/b/../c/."
    // leaves a and c, and since it ends in a dot segment the result is "/a/c/".
    std::vector<std::string> segments;
    size_t start = 0;
    if (!raw.empty() && raw[0] == '/') start = 1;
    bool trailing_slash = false;
    // start may equal the size: after a final "/" this yields one last empty segment, which is
    // what keeps the trailing slash in the output. Empty segments in the middle are kept too, so
    // "/a//b" stays unchanged.
    while (start <= raw.size()) {
        size_t slash = raw.find('/', start);
        std::string_view seg = raw.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        bool last = slash == std::string_view::npos;
        if (is_double_dot(seg)) {
            // A ".." at the root has nothing to remove and is dropped.
            if (!segments.empty()) segments.pop_back();
            trailing_slash = last;
        } else if (is_single_dot(seg)) {
            trailing_slash = last;
        } else {
            segments.push_back(encode_path_segment(seg));
            trailing_slash = false;
        }
        if (last) break;
        start = slash + 1;
    }
    std::string out;
    for (const auto& seg : segments) {
        out += '/';
        out += seg;
    }
    if (trailing_slash || out.empty()) out += '/';
    return out;
}

// `opaque` marks the host of a non-special scheme, which is not percent-decoded and may therefore
// keep its "%". In a decoded host a remaining "%" is refused.
bool forbidden_host_char(unsigned char c, bool opaque) {
    switch (c) {
        case ' ': case '#': case '/': case ':': case '<': case '>': case '?': case '@':
        case '[': case '\\': case ']': case '^': case '|':
            return true;
        case '%': return !opaque;
        default: return c < 0x20 || c == 0x7F;
    }
}

// One part of an IPv4 address: decimal, "0x" hexadecimal or "0" octal.
std::optional<uint64_t> ipv4_number(std::string_view s) {
    // An empty part is no number, so two dots in a row make the address invalid.
    if (s.empty()) return std::nullopt;
    int base = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        // A lone "0" does not reach this branch and stays decimal. "010" is read as octal 8, while
        // "08" fails because 8 is not an octal digit.
        base = 8;
        s.remove_prefix(1);
    }
    uint64_t n = 0;
    for (char c : s) {
        int d;
        if (base == 16 && is_hex(c)) {
            d = hex_value(c);
        } else if (is_digit(c) && c - '0' < base) {
            d = c - '0';
        } else {
            return std::nullopt;
        }
        n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // Returning early keeps n from overflowing on long digit strings. The value is already
        // beyond every limit parse_ipv4 applies, so the unread characters cannot turn it into a
        // valid address.
        if (n > 0xFFFFFFFFull * 256) return n;  // far out of range; stop growing
    }
    return n;
}

// Gives at least one part, even for an empty text, so callers may use back() without a check. "a."
// gives "a" and an empty part. The parts are views into `s` and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

// Whether a domain's last label is a number, which makes the whole host an IPv4 address.
bool ends_in_number(std::string_view host) {
    auto parts = split_dots(host);
    // One trailing dot is allowed and ignored. A host that is only "." is left with an empty last
    // label and counts as a name.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
        // all_of is true for an empty range, so a bare "0x" counts as a number, which matches
        // ipv4_number reading it as 0.
        return std::all_of(last.begin() + 2, last.end(), is_hex);
    }
    return false;
}

Result<std::string> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    const auto fail = CoreError::message("invalid IPv4 address");
    if (parts.size() > 4) return fail;
    std::vector<uint64_t> numbers;
    for (auto part : parts) {
        auto n = ipv4_number(part);
        if (!n) return fail;
        numbers.push_back(*n);
    }
    // Each part but the last fills exactly one byte; the last may fill all the bytes that remain.
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return fail;
    }
    // With n parts the last one covers 5 - n bytes. For the parts 127 and 1 the limit is 1 << 24,
    // and the address is (127 << 24) + 1, written out with two zero bytes in the middle.
    uint64_t limit = 1ull << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return fail;
    uint64_t address = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// "[...]": hexadecimal groups, one "::" at most, an IPv4 tail allowed.
Result<std::string> parse_ipv6(std::string_view bracketed) {
    const auto fail = CoreError::message("invalid IPv6 address");
    // Both brackets must be there, so the text has at least two characters and the subtraction
    // cannot wrap; parse_special_host checks this before the call.
    std::string_view inner = bracketed.substr(1, bracketed.size() - 2);
    if (inner.empty()) return fail;
    size_t compress = inner.find("::");
    // The second search starts one character further on, so it also finds the overlapping pair in
    // ":::".
    if (compress != std::string_view::npos && inner.find("::", compress + 1) != std::string_view::npos) return fail;
    size_t groups = 0;
    size_t start = 0;
    bool ipv4_tail = false;
    while (start <= inner.size()) {
        size_t colon = inner.find(':', start);
        std::string_view group = inner.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        bool last = colon == std::string_view::npos;
        // Empty groups come from "::" or from a colon at either end. They are not counted here;
        // the checks after the loop decide whether they were allowed.
        if (!group.empty()) {
            if (last && group.find('.') != std::string_view::npos) {
                auto v4 = split_dots(group);
                if (v4.size() != 4) return fail;
                for (auto p : v4) {
                    // The length test runs before std::stoi, so the number has at most three
                    // digits and the conversion cannot throw.
                    if (p.empty() || p.size() > 3 || !std::all_of(p.begin(), p.end(), is_digit) || std::stoi(std::string(p)) > 255) {
                        return fail;
                    }
                }
                ipv4_tail = true;
            } else if (group.size() > 4 || !std::all_of(group.begin(), group.end(), is_hex)) {
                return fail;
            } else {
                ++groups;
            }
        }
        if (last) break;
        start = colon + 1;
    }
    // A dotted tail holds 32 bits, the room of two 16-bit groups. Without "::" the total must be
    // exactly 8; with it at most 7, as "::" stands for at least one group.
    size_t total = groups + (ipv4_tail ? 2 : 0);
    if (compress == std::string_view::npos ? total != 8 : total > 7) return fail;
    if (compress == std::string_view::npos) {
        // Without "::" no group may be empty.
        if (inner.front() == ':' || inner.back() == ':') return fail;
    } else {
        // A colon at the start or the end is valid only as part of the "::" itself: "::1" passes,
        // ":1::2" does not.
        if (inner.front() == ':' && compress != 0) return fail;
        if (inner.back() == ':' && compress + 2 != inner.size()) return fail;
    }
    // Only the letter case is normalised. The groups keep the spelling they came in, without
    // shortening or filling up.
    return "[" + ascii_lower(inner) + "]";
}

Result<std::string> parse_special_host(std::string_view raw) {
    if (!raw.empty() && raw.front() == '[') {
        if (raw.back() != ']') return CoreError::message("invalid IPv6 address");
        return parse_ipv6(raw);
    }
    // Decoding comes before the checks, so an escaped character is judged by what it stands for:
    // "%41" ends up as "a", while "%2F" becomes "/" and is refused.
    std::string host = percent_decode(raw);
    for (char ch : host) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) return CoreError::message("invalid international domain name");
    }
    host = ascii_lower(host);
    if (host.empty()) return CoreError::message("empty host");
    for (char ch : host) {
        if (forbidden_host_char(static_cast<unsigned char>(ch), false)) {
            return CoreError::message("invalid domain character");
        }
    }
    // A host whose last label is numeric must parse as IPv4 or fail; it does not fall back to
    // being a name.
    if (ends_in_number(host)) return parse_ipv4(host);
    return host;
}

// Lets parse_absolute_url store an explicitly written default port as no port, so that both
// spellings of a URL compare as equal.
std::optional<uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// A special scheme changes the parse in several places: "\" counts as "/", the slashes after the
// colon may vary in number, the host is decoded and checked, and the path is normalised.
bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// Removes the leading and trailing C0 controls and spaces and every tab and
// line break, as browsers do before parsing.
std::string clean_input(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
    std::string out;
    for (size_t i = begin; i < end; ++i) {
        // Spaces inside the text are kept; the path encoder or the host check deals with them
        // later.
        if (text[i] == '\t' || text[i] == '\n' || text[i] == '\r') continue;
        out += text[i];
    }
    return out;
}

}  // namespace

Result<ParsedUrl> parse_absolute_url(std::string_view text) {
    // The views taken below point into this string and into `work`, so both live until the end of
    // the function. What goes into `url` is copied.
    const std::string input = clean_input(text);
    ParsedUrl url;

    size_t colon = 0;
    if (input.empty() || !is_alpha(input[0])) return CoreError::message("relative URL without a base");
    while (colon < input.size() &&
           (is_alpha(input[colon]) || is_digit(input[colon]) || input[colon] == '+' || input[colon] == '-' ||
            input[colon] == '.')) {
        ++colon;
    }
    // Whatever precedes the first colon is taken as the scheme, so "git:8080" parses as scheme
    // "git" with path "8080", not as a host with a port.
    if (colon == input.size() || input[colon] != ':') return CoreError::message("relative URL without a base");
    url.scheme = ascii_lower(std::string_view(input).substr(0, colon));
    std::string_view rest = std::string_view(input).substr(colon + 1);
    const bool special = is_special(url.scheme);

    // The fragment and the query end the URL and are cut off first.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        // Cutting the fragment before looking for "?" matters: "a#b?c" has the fragment "b?c" and
        // no query.
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }

    // A copy, because the backslashes are rewritten in place. Query and fragment are already cut
    // off and keep theirs.
    std::string work(rest);
    if (special) {
        for (char& c : work) {
            if (c == '\\') c = '/';
        }
    }
    std::string_view remaining(work);

    bool has_authority = false;
    if (special) {
        while (!remaining.empty() && remaining.front() == '/') remaining.remove_prefix(1);
        has_authority = true;
    } else if (remaining.substr(0, 2) == "//") {
        remaining.remove_prefix(2);
        has_authority = true;
    }

    if (has_authority) {
        size_t end = remaining.find('/');
        std::string_view authority = remaining.substr(0, end);
        remaining = end == std::string_view::npos ? std::string_view() : remaining.substr(end);

        std::string_view host_port = authority;
        // The last "@" separates the user info, so a password may contain one itself. The first
        // ":" in the user info then ends the user name.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            std::string_view userinfo = authority.substr(0, at);
            host_port = authority.substr(at + 1);
            auto sep = userinfo.find(':');
            url.username = std::string(userinfo.substr(0, sep));
            if (sep != std::string_view::npos) url.password = std::string(userinfo.substr(sep + 1));
        }

        std::string_view host_text = host_port;
        std::string_view port_text;
        bool has_port = false;
        // Brackets are handled first because the colons inside an IPv6 address would otherwise be
        // taken for the start of the port.
        if (!host_port.empty() && host_port.front() == '[') {
            auto close = host_port.find(']');
            if (close == std::string_view::npos) return CoreError::message("invalid IPv6 address");
            host_text = host_port.substr(0, close + 1);
            std::string_view after = host_port.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return CoreError::message("invalid IPv6 address");
                port_text = after.substr(1);
                has_port = true;
            }
        } else if (auto sep = host_port.find(':'); sep != std::string_view::npos) {
            host_text = host_port.substr(0, sep);
            port_text = host_port.substr(sep + 1);
            has_port = true;
        }

        if (special) {
            if (host_text.empty()) {
                if (url.scheme != "file") return CoreError::message("empty host");
            } else {
                auto host = parse_special_host(host_text);
                if (!host) return std::move(host).error();
                url.host = std::move(host).value();
            }
        } else {
            for (char ch : host_text) {
                if (forbidden_host_char(static_cast<unsigned char>(ch), true)) {
                    return CoreError::message("invalid domain character");
                }
            }
            if (!host_text.empty()) url.host = std::string(host_text);
        }

        // A colon with nothing after it counts as no port.
        if (has_port && !port_text.empty()) {
            if (!std::all_of(port_text.begin(), port_text.end(), is_digit)) {
                return CoreError::message("invalid port number");
            }
            // Leading zeros do not count towards the length: "00080" becomes "80", and a port of
            // zeros only becomes "0". With at most five digits left, std::stoul cannot go out of
            // range.
            size_t digits = port_text.find_first_not_of('0');
            std::string_view significant = digits == std::string_view::npos ? "0" : port_text.substr(digits);
            if (significant.size() > 5 || std::stoul(std::string(significant)) > 65535) {
                return CoreError::message("invalid port number");
            }
            auto port = static_cast<uint16_t>(std::stoul(std::string(significant)));
            // A scheme without a default port gives an empty optional, which differs from every
            // number, so its port is always stored.
            if (default_port(url.scheme) != port) url.port = port;
        }
    }

    url.path = special ? normalize_special_path(remaining) : std::string(remaining);
    return url;
}

Result<std::string> validate_api_base_url(std::string_view url, std::string_view git_host,
                                          const std::optional<std::string>& trusted_api_host) {
    // The checks below run in a fixed order and the first failure is the one reported. Emptiness
    // is tested on the trimmed text, so blanks alone count as empty.
    const std::string trimmed = trim_unicode(url);
    if (trimmed.empty()) return CoreError::message("API base URL cannot be empty");

    auto parsed = parse_absolute_url(trimmed);
    if (!parsed) return CoreError::message("Malformed API base URL '" + trimmed + "': " + parsed.error().display());
    const ParsedUrl& u = *parsed;

    if (u.scheme != "https") {
        return CoreError::message("Insecure API base URL scheme '" + u.scheme + "': HTTPS is required");
    }
    if (!u.username.empty() || !u.password.empty()) {
        return CoreError::message("API base URL must not contain embedded user credentials");
    }
    // This tests presence, not content: a URL ending in a bare "#" is refused as well, and the
    // next line treats a bare "?" the same way.
    if (u.fragment) return CoreError::message("API base URL must not contain a URL fragment (#)");
    if (u.query) return CoreError::message("API base URL must not contain query parameters (?)");
    if (!u.host || u.host->empty()) return CoreError::message("API base URL must specify a valid host");

    const std::string api_host = ascii_lower(trim_unicode(*u.host));
    const std::string git = ascii_lower(trim_unicode(git_host));
    // Without a configured trusted host this is false, and the API host must equal the Git host or
    // form the public pair below.
    const bool trusted = trusted_api_host && equals_ignore_ascii_case(trim_unicode(*trusted_api_host), api_host);
    // The public service answers its API on another host than its Git host, so this one pair is
    // let through although the names differ.
    const bool public_github = git == kPublicGithubHost && api_host == kPublicGithubApiHost;
    if (!trusted && api_host != git && !public_github) {
        return CoreError::message("Origin mismatch: API host '" + api_host + "' does not match configured Git host '" +
                                  git + "'");
    }

    // The result is rebuilt from the parsed parts, so different spellings of one base, such as an
    // upper-case host or an explicit port 443, give the same string. A path of "/api/v3/" ends up
    // as "/api/v3".
    std::string normalized = "https://" + api_host;
    if (u.port) normalized += ":" + std::to_string(*u.port);
    std::string path = u.path;
    while (!path.empty() && path.back() == '/') path.pop_back();
    normalized += path;
    return normalized;
}

}  // namespace tw
