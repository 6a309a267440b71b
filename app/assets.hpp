// The page's files packed into the executable and how a request of the web
// view becomes one of them: exact key lookup with the page's fallbacks, the
// content type, and for HTML the content security policy extended with the
// hashes of the page's scripts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"

namespace tw {

// The origin the page is served from.
inline constexpr std::string_view kPageOrigin = "app://localhost";

struct EmbeddedAsset {
    std::string_view key;         // "/index.html", "/assets/index-ab12.js"
    std::string_view compressed;  // one complete Brotli stream of the file
};

struct PageHashes {
    std::string_view page;                 // "/index.html"
    std::vector<std::string_view> sources;  // "'sha256-...'" of each inline script
};

// Read-only, built at build time; the views point into static data.
struct EmbeddedAssets {
    std::vector<EmbeddedAsset> assets;           // sorted by key, byte order
    std::vector<std::string_view> script_hashes;  // one per ".js" file, in key order
    std::vector<PageHashes> pages;

    const EmbeddedAsset* find(std::string_view key) const;
    // The global script hashes, then the page's own.
    std::vector<std::string> policy_sources(std::string_view page) const;
};

// Decompresses one stream; fails on a damaged or truncated stream.
Result<std::string> brotli_decompress(std::string_view compressed);

// The path part of a request address: cut at "?" or "#", the page origin
// removed (another origin leaves nothing), one trailing "/" removed.
std::string request_path(std::string_view uri);

// The asset key of a decoded request path ("" names "index.html").
std::string asset_key(std::string_view path);

// The content type: a recognised signature of the bytes decides, else (and
// always for ".svg") the extension of the requested path.
std::string content_type_for(std::string_view requested_path, std::string_view bytes);

// Adds 'self' and the given hash sources to the script-src directive of a
// policy (creating it when absent); other directives stay as they are.
std::string extend_policy(std::string_view policy, const std::vector<std::string>& script_sources);

struct AssetResponse {
    std::string key;           // the asset that answered
    std::string bytes;         // decompressed
    std::string content_type;
    std::optional<std::string> policy;  // HTML only
};

// Answers one request of the web view from the table; `base_policy` is the
// page's policy before the hashes are added. Every path yields an asset (the
// fallbacks end at "/index.html"); only a table without it or a damaged stream
// fails.
Result<AssetResponse> serve_asset(const EmbeddedAssets& assets, std::string_view uri, std::string_view base_policy);

}  // namespace tw
