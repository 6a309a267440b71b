// The packed page: how a request of the web view finds its file, what content
// type and policy it carries, and that the served bytes are the built ones.
#include <gtest/gtest.h>

#include "app/asset_pack.hpp"
#include "app/assets.hpp"
#include "tests/support/test_env.hpp"

namespace tw {
namespace {

using test::write_file;

// The length is given because the bytes contain NULs: without it the string would end after the 8
// signature bytes instead of holding all 16.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
// The line breaks and spaces around the statement belong to the script's text, so they count in
// its hash.
const std::string kInline = "\n      window.boot = 1;\n    ";
// The inline script is spliced in from kInline, so the page and the expected hash cannot drift
// apart. The first script has a src and gives no inline hash.
const std::string kIndex = "<!doctype html>\n<html><head>\n<script type=\"module\" src=\"./assets/app.js\"></script>\n"
                           "<script>" + kInline + "</script>\n</head><body></body></html>\n";

// Keeps the directory, the pack made from it and the table made from the pack together, so that
// tests can compare what is served with the files on disk.
struct Fixture {
    std::filesystem::path dir;
    PackedAssets packed;
    EmbeddedAssets table;
};

// Built on the first call and then shared by the tests, which is why it is handed out as const. A
// file added here changes the asset count checked below, and a script also changes the expected
// policy.
const Fixture& page() {
    static Fixture f = [] {
        Fixture fx;
        fx.dir = test::make_temp_dir("page");
        write_file(fx.dir / "index.html", kIndex);
        write_file(fx.dir / "about.html", "<!DOCTYPE html><p>about</p>");
        write_file(fx.dir / "docs/index.html", "<html><p>docs</p></html>");
        write_file(fx.dir / "assets/app.js", "console.log('app');\n");
        write_file(fx.dir / "assets/b.js", "export const b = 1;\n");
        write_file(fx.dir / "assets/style.css", ":root { color: #1a1a2e; }\n");
        // The explicit length of 8 keeps the NUL bytes after the four-letter signature.
        write_file(fx.dir / "assets/font.woff2", std::string("wOF2\0\1\0\0", 8));
        write_file(fx.dir / "favicon.png", kPng);
        // The content contradicts the extension here: the expected type is image/svg+xml, so the
        // extension must win over the bytes.
        write_file(fx.dir / "logo.svg", "<html>an svg that sniffs as HTML</html>");
        write_file(fx.dir / "data/blob.bin", "plain text in a .bin");
        write_file(fx.dir / "data/README", "no extension");
        auto packed = pack_directory(fx.dir);
        EXPECT_TRUE(packed.ok());
        fx.packed = std::move(*packed);
        // The table is made from the member, since the local pack has already been moved from.
        fx.table = view_of(fx.packed);
        return fx;
    }();
    return f;
}

// script-src stands in the middle, so added hashes must go inside that directive and leave
// style-src after it intact.
constexpr std::string_view kBase = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";

// Query and fragment are dropped, %61 is decoded to a, and empty or single-dot segments vanish. A
// path without a match may still find a page: /about gives /about.html and /docs/ gives its index.
// Everything else falls back to /index.html, including a path with a double-dot segment and a host
// that merely begins with localhost.
TEST(Assets, RequestsFindTheirFileWithFallbacksAndContentType) {
    struct Case {
        const char* uri;
        const char* key;
        const char* type;
    };
    const Case cases[] = {
        {"app://localhost", "/index.html", "text/html"},
        {"app://localhost/", "/index.html", "text/html"},
        {"app://localhost/index.html?x=1#top", "/index.html", "text/html"},
        {"app://localhost/settings", "/index.html", "text/html"},
        {"app://localhost/about", "/about.html", "text/html"},
        {"app://localhost/docs/", "/docs/index.html", "text/html"},
        {"app://localhost/assets/app.js?v=2#x", "/assets/app.js", "text/javascript"},
        {"app://localhost/assets//./app.js", "/assets/app.js", "text/javascript"},
        {"app://localhost/%61ssets/app.js", "/assets/app.js", "text/javascript"},
        {"app://localhost/assets/../assets/app.js", "/index.html", "text/html"},
        // A script that does not exist gets the entry document, which the
        // browser then refuses to run as a script: its bytes say HTML.
        {"app://localhost/missing.js", "/index.html", "text/html"},
        {"app://localhost/assets/style.css", "/assets/style.css", "text/css"},
        {"app://localhost/assets/font.woff2", "/assets/font.woff2", "font/woff2"},
        {"app://localhost/favicon.png", "/favicon.png", "image/png"},
        {"app://localhost/logo.svg", "/logo.svg", "image/svg+xml"},
        {"app://localhost/data/blob.bin", "/data/blob.bin", "application/octet-stream"},
        {"app://localhost/data/README", "/data/README", "text/html"},
        {"app://localhost.example/assets/app.js", "/index.html", "text/html"},
        {"app://elsewhere/assets/app.js", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        auto r = serve_asset(page().table, c.uri, kBase);
        ASSERT_TRUE(r.ok()) << r.error().display();
        EXPECT_EQ(r->key, c.key);
        EXPECT_EQ(r->content_type, c.type);
        // The ending of the key decides about the policy, not the content type: /data/README is
        // served as text/html and expects none.
        EXPECT_EQ(r->policy.has_value(), std::string_view(c.key).ends_with(".html"));
    }
}

TEST(Assets, ServedBytesEqualTheBuiltFiles) {
    const auto& fx = page();
    // Eleven is the number of files page() writes. Without this check an empty table would pass,
    // as the loop would have nothing to compare.
    ASSERT_EQ(fx.table.assets.size(), 11u);
    for (const auto& asset : fx.table.assets) {
        SCOPED_TRACE(std::string(asset.key));
        auto r = serve_asset(fx.table, std::string(kPageOrigin) + std::string(asset.key), kBase);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->key, asset.key);
        // The leading slash of the key is cut off because joining an absolute path would replace
        // the directory instead of extending it.
        EXPECT_EQ(r->bytes, test::read_file(fx.dir / std::string(asset.key).substr(1)));
    }
}

// The policy is compared as one string, so the order of the hashes matters as much as their
// values.
TEST(Assets, EntryPolicyListsSelfThenScriptHashesThenInlineHash) {
    auto r = serve_asset(page().table, "app://localhost/", kBase);
    ASSERT_TRUE(r.ok());
    // Scripts in byte order of their paths, then the page's inline script.
    std::string expected = "default-src 'self'; script-src 'self' " + csp_hash_source("console.log('app');\n") + " " +
                           csp_hash_source("export const b = 1;\n") + " " + csp_hash_source(kInline) +
                           "; style-src 'self' 'unsafe-inline'";
    EXPECT_EQ(*r->policy, expected);
    // Another page gets the script hashes but no inline hash of its own.
    auto about = serve_asset(page().table, "app://localhost/about.html", kBase);
    ASSERT_TRUE(about.ok());
    EXPECT_EQ(about->policy->find(csp_hash_source(kInline)), std::string::npos);
}

// Without a script-src directive one is added that starts with 'self'. An existing one only gains
// hashes it does not yet list, and stray spaces and empty directives are tidied away.
TEST(Assets, PolicyExtension) {
    const std::vector<std::string> hash = {"'sha256-x'"};
    EXPECT_EQ(extend_policy("default-src 'self'", hash), "default-src 'self'; script-src 'self' 'sha256-x'");
    EXPECT_EQ(extend_policy(" script-src 'self' 'sha256-x' ;;img-src data: ", hash),
              "script-src 'self' 'sha256-x'; img-src data:");
    // With no hashes to add, an existing directive stays as it is and does not gain 'self'.
    EXPECT_EQ(extend_policy("script-src app:", {}), "script-src app:");
    // A known digest: SHA-256 of nothing.
    EXPECT_EQ(csp_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

// Tag names match in any case, and a script with a src is skipped, though data-src does not count
// as one. A > inside a quoted attribute does not end the tag, so "1>2" is passed over and the text
// is c. An unclosed script yields nothing.
TEST(Assets, InlineScriptsAreTheTextBetweenTheTags) {
    struct Case {
        const char* html;
        std::vector<std::string> scripts;
    };
    const Case cases[] = {
        {"<script>a</script>", {"a"}},
        {"<script src=\"x.js\"></script><SCRIPT type=module>b</SCRIPT >", {"b"}},
        {"<script data-src='y' data-x=\"1>2\">c</script>", {"c"}},
        {"<scripts>not a script</scripts><script\n>d\n</script>", {"d\n"}},
        {"<script>unclosed", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(inline_scripts(c.html), c.scripts) << c.html;
}

TEST(Assets, DamagedOrIncompleteTablesFail) {
    EmbeddedAssets empty;
    auto r = serve_asset(empty, "app://localhost/", kBase);
    ASSERT_FALSE(r.ok());
    // The error names the entry document, the last fallback, because even that is absent from an
    // empty table.
    EXPECT_EQ(r.error().display(), "asset not found: /index.html");

    const auto& packed = page().packed;
    // Drops the last byte of a valid stream; decompression must then fail instead of returning the
    // part it could read.
    std::string truncated = packed.files.front().compressed.substr(0, packed.files.front().compressed.size() - 1);
    EXPECT_FALSE(brotli_decompress(truncated).ok());
    // Extra data after the end of a complete stream is an error too.
    EXPECT_FALSE(brotli_decompress(packed.files.front().compressed + "x").ok());
    // The temporary directory exists but the path below it does not, and packing must report that
    // instead of giving an empty pack.
    EXPECT_FALSE(pack_directory(test::make_temp_dir("empty") / "missing").ok());
}

}  // namespace
}  // namespace tw
