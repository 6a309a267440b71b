#include "app/asset_pack.hpp"

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tw {

namespace fs = std::filesystem;

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

size_t find_nocase(std::string_view hay, std::string_view needle, size_t from) {
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        bool match = true;
        for (size_t j = 0; j < needle.size() && match; ++j)
            match = std::tolower(static_cast<unsigned char>(hay[i + j])) == needle[j];
        if (match) return i;
    }
    return std::string_view::npos;
}

// True when the opening tag text (between "<script" and ">") has a src attribute.
bool has_src_attribute(std::string_view attrs) {
    size_t i = 0;
    while (i < attrs.size()) {
        while (i < attrs.size() && (std::isspace(static_cast<unsigned char>(attrs[i])) || attrs[i] == '/')) ++i;
        size_t start = i;
        while (i < attrs.size() && !std::isspace(static_cast<unsigned char>(attrs[i])) && attrs[i] != '=' &&
               attrs[i] != '/')
            ++i;
        std::string name(attrs.substr(start, i - start));
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "src") return true;
        while (i < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
        if (i < attrs.size() && attrs[i] == '=') {
            ++i;
            while (i < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
            if (i < attrs.size() && (attrs[i] == '"' || attrs[i] == '\'')) {
                char q = attrs[i++];
                while (i < attrs.size() && attrs[i] != q) ++i;
                ++i;
            } else {
                while (i < attrs.size() && !std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
            }
        }
        if (i == start) ++i;
    }
    return false;
}

Result<std::string> read_all(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return CoreError::message("cannot read " + p.string());
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

Result<std::string> brotli_compress(std::string_view plain) {
    size_t size = BrotliEncoderMaxCompressedSize(plain.size());
    if (size == 0) size = plain.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 24, BROTLI_MODE_GENERIC, plain.size(),
                               reinterpret_cast<const uint8_t*>(plain.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        return CoreError::message("Brotli compression failed");
    out.resize(size);
    return out;
}

// A C string literal holding any bytes.
std::string c_literal(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '\'' || c == '+' || c == '=' ||
            c == ' ') {
            out += static_cast<char>(c);
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

Status write_text(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
    f.close();
    if (!f) return CoreError::message("cannot write " + p.string());
    return {};
}

}  // namespace

std::string csp_hash_source(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + b64 + "'";
}

std::vector<std::string> inline_scripts(std::string_view html) {
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = find_nocase(html, "<script", pos)) != std::string_view::npos) {
        size_t after = pos + 7;
        if (after < html.size() && !std::isspace(static_cast<unsigned char>(html[after])) && html[after] != '>' &&
            html[after] != '/') {
            pos = after;
            continue;
        }
        // The end of the opening tag, skipping quoted attribute values.
        size_t i = after;
        char quote = 0;
        for (; i < html.size(); ++i) {
            if (quote) {
                if (html[i] == quote) quote = 0;
            } else if (html[i] == '"' || html[i] == '\'') {
                quote = html[i];
            } else if (html[i] == '>') {
                break;
            }
        }
        if (i >= html.size()) break;
        size_t close = find_nocase(html, "</script", i + 1);
        if (close == std::string_view::npos) break;
        if (!has_src_attribute(html.substr(after, i - after))) out.emplace_back(html.substr(i + 1, close - i - 1));
        pos = close + 8;
    }
    return out;
}

Result<PackedAssets> pack_directory(const fs::path& dir) {
    if (sodium_init() < 0) return CoreError::message("cannot start libsodium");
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return CoreError::message("no page build at " + dir.string());
    PackedAssets packed;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string key = "/" + fs::relative(it->path(), dir).generic_string();
        auto bytes = read_all(it->path());
        if (!bytes) return std::move(bytes).error();
        auto compressed = brotli_compress(*bytes);
        if (!compressed) return std::move(compressed).error();
        if (ends_with(key, ".html")) {
            PackedPage page{key, {}};
            for (const auto& script : inline_scripts(*bytes)) page.sources.push_back(csp_hash_source(script));
            if (!page.sources.empty()) packed.pages.push_back(std::move(page));
        }
        packed.files.push_back({key, std::move(*compressed), bytes->size()});
        if (ends_with(key, ".js")) packed.script_hashes.push_back(key + "\n" + csp_hash_source(*bytes));
    }
    if (ec) return CoreError::message("cannot list " + dir.string() + ": " + ec.message());
    std::sort(packed.files.begin(), packed.files.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    std::sort(packed.pages.begin(), packed.pages.end(), [](const auto& a, const auto& b) { return a.page < b.page; });
    // Script hashes follow the byte order of their paths; drop the sort prefix.
    std::sort(packed.script_hashes.begin(), packed.script_hashes.end());
    for (auto& h : packed.script_hashes) h.erase(0, h.find('\n') + 1);
    return packed;
}

EmbeddedAssets view_of(const PackedAssets& packed) {
    EmbeddedAssets table;
    for (const auto& f : packed.files) table.assets.push_back({f.key, f.compressed});
    for (const auto& h : packed.script_hashes) table.script_hashes.push_back(h);
    for (const auto& p : packed.pages) {
        PageHashes ph{p.page, {}};
        for (const auto& s : p.sources) ph.sources.push_back(s);
        table.pages.push_back(std::move(ph));
    }
    return table;
}

Status write_pack_outputs(const PackedAssets& packed, const fs::path& blob, const fs::path& table_cpp,
                          const fs::path& blob_asm) {
    std::string data;
    std::ostringstream files;
    for (const auto& f : packed.files) {
        files << "    {" << c_literal(f.key) << ", " << f.key.size() << ", " << data.size() << ", "
              << f.compressed.size() << "},  // " << f.plain_size << " bytes\n";
        data += f.compressed;
    }
    if (auto st = write_text(blob, data); !st) return st;

    std::ostringstream cpp;
    cpp << "// Generated by the page packer from the page build; do not edit.\n"
        << "#include \"app/shell/embedded_assets.hpp\"\n\n"
        << "#include <cstddef>\n\n"
        << "extern \"C\" const char tw_page_blob[];\n\n"
        << "namespace tw {\n\nnamespace {\n\n"
        << "struct FileEntry {\n    const char* key;\n    std::size_t key_size;\n    std::size_t offset;\n"
        << "    std::size_t size;\n};\n\n"
        << "const FileEntry kFiles[] = {\n"
        << files.str() << "    {nullptr, 0, 0, 0}};\n\n"
        << "const char* const kScriptHashes[] = {\n";
    for (const auto& h : packed.script_hashes) cpp << "    " << c_literal(h) << ",\n";
    cpp << "    nullptr};\n\n"
        << "struct PageEntry {\n    const char* page;\n    const char* source;\n};\n\n"
        << "const PageEntry kPageHashes[] = {\n";
    for (const auto& p : packed.pages)
        for (const auto& s : p.sources) cpp << "    {" << c_literal(p.page) << ", " << c_literal(s) << "},\n";
    cpp << "    {nullptr, nullptr}};\n\n}  // namespace\n\n"
        << "const EmbeddedAssets& embedded_assets() {\n"
        << "    static const EmbeddedAssets table = [] {\n"
        << "        EmbeddedAssets t;\n"
        << "        for (const FileEntry* f = kFiles; f->key; ++f)\n"
        << "            t.assets.push_back({{f->key, f->key_size}, {tw_page_blob + f->offset, f->size}});\n"
        << "        for (const char* const* h = kScriptHashes; *h; ++h) t.script_hashes.push_back(*h);\n"
        << "        for (const PageEntry* p = kPageHashes; p->page; ++p) {\n"
        << "            if (t.pages.empty() || t.pages.back().page != p->page) t.pages.push_back({p->page, {}});\n"
        << "            t.pages.back().sources.push_back(p->source);\n"
        << "        }\n"
        << "        return t;\n"
        << "    }();\n"
        << "    return table;\n"
        << "}\n\n}  // namespace tw\n";
    if (auto st = write_text(table_cpp, cpp.str()); !st) return st;

    std::string escaped;
    for (char c : fs::absolute(blob).string()) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    std::string s = "    .section .rodata\n"
                    "    .global tw_page_blob\n"
                    "    .type tw_page_blob, @object\n"
                    "    .balign 16\n"
                    "tw_page_blob:\n"
                    "    .incbin \"" + escaped + "\"\n"
                    "    .byte 0\n"
                    "    .section .note.GNU-stack,\"\",@progbits\n";
    return write_text(blob_asm, s);
}

}  // namespace tw
