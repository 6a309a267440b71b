// The program's own update: one HTTPS endpoint answers a JSON release
// manifest; a strictly newer release for this platform is downloaded, its
// minisign signature checked against the compiled-in public key, and only then
// written beside the running program and renamed over it. The endpoint and the
// key are build settings (CMake); a build may leave the updater out entirely,
// for installs that a package manager updates.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/http.hpp"
#include "core/base/error.hpp"

namespace tw {

// The manifest entry of this build's platform.
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

struct UpdaterConfig {
    std::string endpoint;
    // Base64 of the two-line minisign public-key file.
    std::string pubkey;
    std::string current_version;
    // The program file a release replaces.
    std::string target;
    std::string platform = std::string(kUpdatePlatform);
    HostingClient client;
    uint64_t max_manifest_bytes = 1 << 20;
    uint64_t max_download_bytes = uint64_t{256} << 20;
};

// Whether this build updates itself at all.
bool updater_built_in();

// The compiled-in endpoint and key, this program's version and its own file.
Result<UpdaterConfig> release_updater_config();

// A semantic version: major.minor.patch, an optional pre-release after "-",
// build metadata after "+" (ignored when comparing).
struct SemVer {
    uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;
};
std::optional<SemVer> parse_semver(std::string_view text);
// Negative, zero or positive as a orders before, with or after b.
int compare_semver(const SemVer& a, const SemVer& b);

struct ReleaseManifest {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // The entry of the platform: the download and base64 of its minisign
    // signature file.
    std::string url;
    std::string signature;
};

// The manifest's fields, with the platform's entry from `platforms` when the
// manifest has that object, else the top-level url and signature.
Result<ReleaseManifest> parse_release_manifest(std::string_view text, std::string_view platform);

// What the page is offered.
struct UpdateOffer {
    std::string version;
    std::string current_version;
    std::optional<std::string> date;
    std::optional<std::string> notes;
};

void write_json(std::string& out, const UpdateOffer& offer);

// Asks the endpoint; none when it offers nothing newer than this version.
Result<std::optional<UpdateOffer>> check_for_update(const UpdaterConfig& config);

struct UpdateProgressSink {
    std::function<void(uint64_t content_length)> started;
    std::function<void(uint64_t chunk_length)> progress;
    std::function<void()> finished;
};

// Asks the endpoint again and installs its release when it is still
// `expected_version` (none: whatever newer release it offers). Nothing is
// replaced unless the whole download verified. Answers the installed version.
Result<std::string> install_update(const UpdaterConfig& config, const std::optional<std::string>& expected_version,
                                   const UpdateProgressSink& sink);

}  // namespace tw
