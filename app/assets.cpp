/*
 * Turns a request address of the web view into an answer from the table of packed files. The
 * address is cut down to a path, the path is normalised to a key, and the key is looked up with a
 * chain of fallbacks. The stream found is then decompressed, typed by its bytes or by the
 * requested name, and, for an HTML file, paired with a policy that admits its scripts. The helpers
 * work on their arguments alone, so nothing is kept from one request to the next.
 */
#include "app/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "core/base/text.hpp"

namespace tw {

// Binary search, so it relies on the table being in byte order of the keys; an unsorted table
// would miss keys it holds. The pointer returned leads into the vector and dies if that is
// changed.
const EmbeddedAsset* EmbeddedAssets::find(std::string_view key) const {
    auto it = std::lower_bound(assets.begin(), assets.end(), key,
                               [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
    if (it == assets.end() || it->key != key) return nullptr;
    return &*it;
}

// A page with no entry of its own still gets the global hashes.
std::vector<std::string> EmbeddedAssets::policy_sources(std::string_view page) const {
    std::vector<std::string> out(script_hashes.begin(), script_hashes.end());
    for (const auto& p : pages)
        if (p.page == page) out.insert(out.end(), p.sources.begin(), p.sources.end());
    return out;
}

// Runs the decoder through a fixed buffer, because the plain size is not known beforehand. The
// state, next_in and avail_in carry over between rounds, while the output window starts afresh
// each time.
Result<std::string> brotli_decompress(std::string_view compressed) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return CoreError::message("cannot start the Brotli decoder");
    std::string out;
    std::array<uint8_t, 4096> buf;
    const uint8_t* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
    size_t avail_in = compressed.size();
    BrotliDecoderResult rc;
    do {
        uint8_t* next_out = buf.data();
        size_t avail_out = buf.size();
        rc = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        // What the decoder left free is subtracted: with 1096 of 4096 bytes unused, 3000 are
        // appended.
        out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - avail_out);
    } while (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(state);
    // All input is offered at once, so a decoder that asks for more has met a truncated stream,
    // and empty input fails this way too. Bytes left after the stream's end also count as damage.
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0)
        return CoreError::message("a packed page file is damaged");
    return out;
}

std::string request_path(std::string_view uri) {
    uri = uri.substr(0, uri.find_first_of("?#"));
    if (uri.substr(0, kPageOrigin.size()) != kPageOrigin) return {};
    std::string_view rest = uri.substr(kPageOrigin.size());
    // "app://localhost.evil/x" shares the prefix but is another origin.
    if (!rest.empty() && rest.front() != '/') return {};
    std::string path(rest);
    if (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in one pass and never rescans its output: "%2F" becomes "/" (2 * 16 + 15 = 47), and
// "%2541" becomes "%41". A "%" without two hex digits after it stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    // Done on the whole text, since one UTF-8 character may be spread over several escapes.
    return utf8_lossy(out);
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Only `s` is lowered, so the prefix must be given in lower case.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// Signatures of the kinds of file a page build emits.
std::string sniff(std::string_view b) {
    auto starts = [&](std::string_view sig) { return b.substr(0, sig.size()) == sig; };
    if (starts(std::string_view("\x89PNG\r\n\x1a\n", 8))) return "image/png";
    if (starts("\xFF\xD8\xFF")) return "image/jpeg";
    if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
    // Bytes 4 to 7 hold a length that varies and are skipped. The size test comes first because
    // substr throws when its start lies past the end.
    if (starts("RIFF") && b.size() >= 12 && b.substr(8, 4) == "WEBP") return "image/webp";
    // The length is explicit because a plain literal would end at its first NUL, leaving an empty
    // signature that matches everything.
    if (starts(std::string_view("\x00\x00\x01\x00", 4))) return "image/vnd.microsoft.icon";
    if (starts("wOFF")) return "font/woff";
    if (starts("wOF2")) return "font/woff2";
    if (starts(std::string_view("\x00\x01\x00\x00\x00", 5))) return "font/ttf";
    if (starts("OTTO")) return "font/otf";
    if (starts("%PDF-")) return "application/pdf";
    if (starts(std::string_view("\x00asm", 4))) return "application/wasm";
    std::string_view t = b;
    if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    if (starts_with_nocase(t, "<!doctype html") || starts_with_nocase(t, "<html")) return "text/html";
    return {};
}

// Only the last dot of the last component counts: "/v1.2/about" has no extension and is HTML,
// "/app.min.js" is a script. The comparison is case-sensitive, and an unknown extension also gives
// HTML.
std::string type_by_extension(std::string_view path) {
    auto slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return "text/html";
    std::string ext(name.substr(dot + 1));
    static const std::pair<const char*, const char*> table[] = {
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"bin", "application/octet-stream"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
    };
    for (const auto& [e, type] : table)
        if (ext == e) return type;
    return "text/html";
}

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::vector<std::string> split_words(std::string_view s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        size_t start = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i > start) out.emplace_back(s.substr(start, i - start));
    }
    return out;
}

}  // namespace

// Decodes the path itself, so callers pass it still encoded. Empty components vanish and a
// backslash separates like a slash: "/a//b\c" gives "/a/b/c". A "." is dropped unless it is the
// first component, and ".." is kept as an ordinary name.
std::string asset_key(std::string_view path) {
    std::string p = percent_decode(path);
    if (p.empty()) {
        p = "index.html";
    } else if (p.front() == '/') {
        p.erase(0, 1);
    }
    std::string key;
    size_t i = 0;
    bool first = true;
    while (i <= p.size()) {
        size_t end = p.find_first_of("/\\", i);
        if (end == std::string::npos) end = p.size();
        std::string_view comp(p.data() + i, end - i);
        if (!comp.empty() && (comp != "." || first)) {
            key += '/';
            key += comp;
        }
        if (!comp.empty()) first = false;
        i = end + 1;
    }
    return key;
}

std::string content_type_for(std::string_view requested_path, std::string_view bytes) {
    if (!ends_with(requested_path, ".svg")) {
        std::string sniffed = sniff(bytes);
        if (!sniffed.empty()) return sniffed;
    }
    return type_by_extension(requested_path);
}

// Splits the policy into directives of words and joins them again, so spacing is normalised and
// empty directives disappear. Without script sources, script-src is neither created nor given
// 'self'.
std::string extend_policy(std::string_view policy, const std::vector<std::string>& script_sources) {
    std::vector<std::vector<std::string>> directives;
    size_t i = 0;
    while (i <= policy.size()) {
        size_t end = policy.find(';', i);
        if (end == std::string_view::npos) end = policy.size();
        auto words = split_words(trim_ascii(policy.substr(i, end - i)));
        if (!words.empty()) directives.push_back(std::move(words));
        i = end + 1;
    }
    if (!script_sources.empty()) {
        auto it = std::find_if(directives.begin(), directives.end(),
                               [](const auto& d) { return d.front() == "script-src"; });
        if (it == directives.end()) {
            directives.push_back({"script-src"});
            // The push may have moved the vector's storage, so the iterator is taken anew.
            it = directives.end() - 1;
        }
        auto& d = *it;
        // The search starts after the directive's name; sources already present are not added
        // twice.
        if (std::find(d.begin() + 1, d.end(), "'self'") == d.end()) d.push_back("'self'");
        for (const auto& s : script_sources)
            if (std::find(d.begin() + 1, d.end(), s) == d.end()) d.push_back(s);
    }
    std::string out;
    for (const auto& d : directives) {
        if (!out.empty()) out += "; ";
        for (size_t w = 0; w < d.size(); ++w) {
            if (w) out += ' ';
            out += d[w];
        }
    }
    return out;
}

Result<AssetResponse> serve_asset(const EmbeddedAssets& assets, std::string_view uri, std::string_view base_policy) {
    std::string path = request_path(uri);
    std::string decoded = percent_decode(path);
    // Takes `path`, not `decoded`: a second decoding would turn "%2541" into "A".
    std::string key = asset_key(path);
    const EmbeddedAsset* found = assets.find(key);
    // The order decides which file wins: for "/docs", "/docs.html" comes before
    // "/docs/index.html", and the root page is last.
    if (!found) found = assets.find(asset_key(path + ".html"));
    if (!found) found = assets.find(asset_key(path + "/index.html"));
    if (!found) found = assets.find("/index.html");
    if (!found) return CoreError::message("asset not found: " + key);

    auto bytes = brotli_decompress(found->compressed);
    if (!bytes) return std::move(bytes).error();
    AssetResponse r;
    r.key = std::string(found->key);
    r.bytes = std::move(*bytes);
    // The requested name is used, not the key found, so a fallback page is typed by its bytes
    // first and then by what was asked for.
    r.content_type = content_type_for(decoded.empty() ? "/index.html" : decoded, r.bytes);
    // The hashes belong to the page that answered; after a fallback, those of the requested path
    // would not match its scripts.
    if (ends_with(r.key, ".html")) r.policy = extend_policy(base_policy, assets.policy_sources(r.key));
    return r;
}

}  // namespace tw
