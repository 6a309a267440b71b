/*
 * Decides whether a newer release exists and swaps the program file for it. Checking and
 * installing both go through newer_release, which downloads the manifest, parses it for the
 * configured platform and compares versions; an install fetches it afresh instead of relying on an
 * earlier check. The install then keeps a fixed order under one mutex: create a staged file beside
 * the target, download, verify the signature over the downloaded bytes, fill the staged file,
 * rename it. A failure at any of these steps leaves the target as it was, and the staged file's
 * destructor removes the leftover.
 */
#include "app/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/app_info.hpp"
#include "app/minisign.hpp"
#include "app/restart.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"

#ifndef TARNWICK_UPDATER_ENABLED
// Without the build setting the updater is off, and release_updater_config answers with an error
// instead of a configuration.
#define TARNWICK_UPDATER_ENABLED 0
#endif
#ifndef TARNWICK_UPDATE_ENDPOINT
#define TARNWICK_UPDATE_ENDPOINT ""
#endif
#ifndef TARNWICK_UPDATE_PUBKEY
#define TARNWICK_UPDATE_PUBKEY ""
#endif

namespace tw {

namespace fs = std::filesystem;

bool updater_built_in() { return TARNWICK_UPDATER_ENABLED != 0; }

Result<UpdaterConfig> release_updater_config() {
    if (!updater_built_in()) {
        return CoreError::message("This build of Tarnwick is updated by its package manager.");
    }
    auto exe = current_executable();
    if (!exe) return std::move(exe).error();
    // The platform, the client and both size limits keep the defaults of UpdaterConfig.
    UpdaterConfig config;
    config.endpoint = TARNWICK_UPDATE_ENDPOINT;
    config.pubkey = TARNWICK_UPDATE_PUBKEY;
    config.current_version = app_version();
    config.target = *exe;
    return config;
}

// ---- versions ---------------------------------------------------------------

namespace {

// True does not mean that the number fits 64 bits: the length is not limited, and compare_semver
// handles the digits that fail to parse.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool identifier_ok(std::string_view id) {
    if (id.empty()) return false;
    for (char c : id) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    // Build metadata is cut off first because it may hold a dash itself: in "1.2.3+a-b", looking
    // for the dash first would take "b" for a pre-release. It is checked for form but not stored.
    if (size_t plus = text.find('+'); plus != std::string_view::npos) {
        for (auto id : split_fields(text.substr(plus + 1), '.')) {
            if (!identifier_ok(id)) return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    SemVer v;
    // Only the first dash separates; later ones belong to the identifiers, so "1.2.3-rc-1.2" gives
    // the pre-release parts "rc-1" and "2".
    if (size_t dash = text.find('-'); dash != std::string_view::npos) {
        for (auto id : split_fields(text.substr(dash + 1), '.')) {
            if (!identifier_ok(id)) return std::nullopt;
            v.pre.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    auto core = split_fields(text, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = parse_u64_digits(core[0]), minor = parse_u64_digits(core[1]), patch = parse_u64_digits(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
    auto cmp = [](uint64_t x, uint64_t y) { return x < y ? -1 : x > y ? 1 : 0; };
    // A zero falls through to the next part. For 1.10.0 against 1.9.3 the majors tie, then 10
    // against 9 returns 1 and the patch is not looked at.
    if (int c = cmp(a.major, b.major)) return c;
    if (int c = cmp(a.minor, b.minor)) return c;
    if (int c = cmp(a.patch, b.patch)) return c;
    // A release orders after its own pre-releases.
    if (a.pre.empty() || b.pre.empty()) return cmp(a.pre.empty(), b.pre.empty());
    // The first pair that differs decides. For alpha.2 against alpha.10 the first pair ties, then
    // 2 and 10 compare as numbers and give -1, where text order would give 1.
    for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
        const bool an = all_digits(a.pre[i]), bn = all_digits(b.pre[i]);
        if (an && bn) {
            auto x = parse_u64_digits(a.pre[i]), y = parse_u64_digits(b.pre[i]);
            if (x && y && *x != *y) return cmp(*x, *y);
            // At least one number is too large to parse. The longer digit text then counts as
            // greater, and texts of equal length compare as text, which for digits is the same as
            // numeric order.
            if (!x || !y) {
                if (int c = a.pre[i].size() < b.pre[i].size() ? -1 : a.pre[i].size() > b.pre[i].size() ? 1 : 0) return c;
                if (int c = a.pre[i].compare(b.pre[i])) return c < 0 ? -1 : 1;
            }
        } else if (an != bn) {
            return an ? -1 : 1;  // numeric identifiers order first
        } else if (int c = a.pre[i].compare(b.pre[i])) {
            return c < 0 ? -1 : 1;
        }
    }
    // All shared identifiers tie, so the longer list orders later: alpha comes before alpha.1.
    return cmp(a.pre.size(), b.pre.size());
}

// ---- the manifest -----------------------------------------------------------

namespace {

using Json = nlohmann::json;

// A string member, none when absent or null; false when of another type.
bool optional_text(const Json& object, const char* key, std::optional<std::string>& out) {
    auto it = object.find(key);
    // Absence is a success that leaves out untouched, so a caller that requires the member must
    // also test out, as read_download does.
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

Status read_download(const Json& entry, ReleaseManifest& out) {
    std::optional<std::string> url, signature;
    // A null or missing signature is refused here, so a manifest without one is rejected before
    // any program is downloaded.
    if (!entry.is_object() || !optional_text(entry, "url", url) || !optional_text(entry, "signature", signature) ||
        !url || !signature) {
        return CoreError::message("its download entry needs a \"url\" and a \"signature\" text");
    }
    out.url = *url;
    out.signature = *signature;
    return {};
}

}  // namespace

Result<ReleaseManifest> parse_release_manifest(std::string_view text, std::string_view platform) {
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // which the next line tests.
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return CoreError::message("the release manifest is not a JSON object");
    ReleaseManifest m;
    std::optional<std::string> version;
    // newer_release dereferences its own parse of this version without a test and relies on this
    // check.
    if (!optional_text(doc, "version", version) || !version || !parse_semver(*version)) {
        return CoreError::message("the release manifest has no valid \"version\"");
    }
    m.version = *version;
    if (!optional_text(doc, "notes", m.notes)) return CoreError::message("the release manifest's \"notes\" is not text");
    if (!optional_text(doc, "pub_date", m.pub_date)) {
        return CoreError::message("the release manifest's \"pub_date\" is not text");
    }
    // The entry is the document itself unless there is a "platforms" object. When that object
    // lacks this platform the result is an error, even if a top-level url exists.
    const Json* entry = &doc;
    if (auto platforms = doc.find("platforms"); platforms != doc.end() && !platforms->is_null()) {
        if (!platforms->is_object()) return CoreError::message("the release manifest's \"platforms\" is not an object");
        auto it = platforms->find(std::string(platform));
        if (it == platforms->end()) {
            return CoreError::message("the release has no build for " + std::string(platform));
        }
        entry = &*it;
    } else if (!doc.contains("url")) {
        return CoreError::message("the release has no build for " + std::string(platform));
    }
    if (Status s = read_download(*entry, m); !s) {
        return CoreError::message("the release manifest's " + std::string(entry == &doc ? "" : platform) +
                                  (entry == &doc ? "" : " ") + s.error().display());
    }
    return m;
}

// ---- checking and installing -----------------------------------------------

namespace {

constexpr std::string_view kCheckFailed = "Cannot check for updates: ";
constexpr std::string_view kInstallFailed = "The update was not installed: ";

// Adds the closing period, so details are passed without one.
CoreError failure(std::string_view lead, const std::string& detail) {
    return CoreError::message(std::string(lead) + detail + ".");
}

std::string status_text(long status) { return std::to_string(status) + " " + http_reason_phrase(status); }

// The newest release the endpoint offers, when newer than this version.
Result<std::optional<ReleaseManifest>> newer_release(const UpdaterConfig& config, std::string_view lead) {
    // The caller's lead makes the same failure read as a failed check or as a failed install.
    const auto current = parse_semver(config.current_version);
    if (!current) return failure(lead, "this program's version \"" + config.current_version + "\" is not valid");
    DownloadOptions options;
    options.client = config.client;
    // The manifest has its own, much smaller limit than the program: 1 << 20 bytes against 256 <<
    // 20 by default.
    options.max_bytes = config.max_manifest_bytes;
    auto answer = https_download(config.endpoint, options);
    if (!answer) return failure(lead, "the update endpoint: " + answer.error().display());
    // No content: the endpoint's way of saying there is nothing newer.
    if (answer->status == 204) return std::optional<ReleaseManifest>();
    if (answer->status != 200) return failure(lead, "the update server answered " + status_text(answer->status));
    auto manifest = parse_release_manifest(answer->body, config.platform);
    if (!manifest) return failure(lead, manifest.error().display());
    // An equal or older release counts as nothing newer, so the endpoint cannot cause a downgrade.
    // Build metadata does not count: 1.4.0+b offered to 1.4.0+a compares as 0.
    if (compare_semver(*parse_semver(manifest->version), *current) <= 0) return std::optional<ReleaseManifest>();
    return std::optional<ReleaseManifest>(std::move(*manifest));
}

std::string os_failure(const std::string& what, int err) { return what + ": " + os_error_text(err); }

// A file beside the program that becomes the program by one rename; removed
// again unless it was renamed.
class StagedFile {
public:
    // The members double as state. fd_ is -1 when nothing is open, and path_ is empty before
    // create succeeds and after the rename, so the installed program is not unlinked.
    ~StagedFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    Status create(const fs::path& target) {
        // The file goes into the target's own folder because rename does not work across file
        // systems.
        const fs::path dir = target.parent_path();
        std::string templ = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
        fd_ = ::mkostemp(templ.data(), O_CLOEXEC);
        if (fd_ < 0) {
            // Saved at once, since building the message may change errno.
            const int err = errno;
            return CoreError::message("Tarnwick cannot replace itself because its folder " + dir.string() +
                                      " is not writable (" + os_error_text(err) +
                                      "); update it the way it was installed");
        }
        path_ = templ;
        return {};
    }
    Status fill(std::string_view data, mode_t mode) {
        // write may accept fewer bytes than asked, so each round continues at done; an interrupted
        // call is repeated from the same place.
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return CoreError::message(os_failure("cannot write " + path_, errno));
            done += static_cast<size_t>(n);
        }
        // mkostemp creates the file readable and writable for its owner only; without this step
        // the new program could not be executed.
        if (::fchmod(fd_, mode) != 0) return CoreError::message(os_failure("cannot set the mode of " + path_, errno));
        // The contents must reach the disk before the rename, or a crash could leave the program's
        // name on an incomplete file.
        if (::fsync(fd_) != 0) return CoreError::message(os_failure("cannot write " + path_, errno));
        // fd_ is cleared before the close because Linux releases the descriptor even when close
        // reports an error, and the destructor must not close that number again.
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return CoreError::message(os_failure("cannot write " + path_, errno));
        return {};
    }
    Status rename_to(const fs::path& target) {
        // The replacement is atomic: whoever opens the target gets the old file or the whole new
        // one, and a running process keeps the old one.
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            return CoreError::message(os_failure("cannot put the new program in place of " + target.string(), errno));
        }
        path_.clear();
        return {};
    }

private:
    int fd_ = -1;
    std::string path_;
};

Status verify_release(const UpdaterConfig& config, const ReleaseManifest& release, std::string_view data) {
    // The key and the signature are each base64 of a whole minisign file, so both are decoded
    // before they are parsed. The key comes from the configuration, not from the manifest, so a
    // release cannot bring its own.
    auto key_file = minisign::decode_base64(config.pubkey);
    if (!key_file) return CoreError::message("the built-in public key is not base64");
    auto key = minisign::parse_public_key(*key_file);
    if (!key) return CoreError::message("the built-in public key: " + key.error().display());
    auto sig_file = minisign::decode_base64(release.signature);
    if (!sig_file) return CoreError::message("the release's signature is not base64");
    auto sig = minisign::parse_signature(*sig_file);
    if (!sig) return std::move(sig).error();
    if (Status ok = minisign::verify(*key, *sig, data); !ok) {
        return CoreError::message("its signature does not verify: " + ok.error().display());
    }
    return {};
}

// One install at a time: two would race for the same file.
std::mutex g_install_mutex;

}  // namespace

void write_json(std::string& out, const UpdateOffer& offer) {
    JsonObject o(out);
    o.field("version", offer.version);
    o.field("currentVersion", offer.current_version);
    o.field("date", offer.date);
    o.field("notes", offer.notes);
}

Result<std::optional<UpdateOffer>> check_for_update(const UpdaterConfig& config) {
    // The result has two layers: the outer one tells whether the check worked, the inner one
    // whether there is an offer.
    auto release = newer_release(config, kCheckFailed);
    if (!release) return std::move(release).error();
    if (!*release) return std::optional<UpdateOffer>();
    const ReleaseManifest& m = **release;
    return std::optional<UpdateOffer>(UpdateOffer{m.version, config.current_version, m.pub_date, m.notes});
}

Result<std::string> install_update(const UpdaterConfig& config, const std::optional<std::string>& expected_version,
                                   const UpdateProgressSink& sink) {
    std::lock_guard lock(g_install_mutex);
    auto found = newer_release(config, kInstallFailed);
    if (!found) return std::move(found).error();
    if (!*found) return failure(kInstallFailed, "no newer release is offered any more");
    const ReleaseManifest& release = **found;
    // This compares text, not version order. If the caller expects 1.5.0 and the endpoint has
    // moved on to 1.6.0, the install stops instead of putting in a release that was not asked for.
    if (expected_version && *expected_version != release.version) {
        return failure(kInstallFailed, "the offered release is now v" + release.version + "; check for updates again");
    }
    const fs::path target = config.target;
    // st is used again below, where the new file takes over the old one's mode.
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return failure(kInstallFailed, "the program file " + target.string() + " is not a regular file");
    }
    // The folder is checked before anything is downloaded.
    StagedFile staged;
    if (Status s = staged.create(target); !s) return failure(kInstallFailed, s.error().display());

    DownloadOptions options;
    options.client = config.client;
    options.max_bytes = config.max_download_bytes;
    options.on_start = sink.started;
    options.on_chunk = sink.progress;
    auto download = https_download(release.url, options);
    if (!download) return failure(kInstallFailed, "the download: " + download.error().display());
    if (download->status != 200) {
        return failure(kInstallFailed, "the download server answered " + status_text(download->status));
    }
    // Reports the end of the download only; verifying and replacing can still fail after it.
    if (sink.finished) sink.finished();
    // Verification reads the same buffer that fill writes next, so the bytes checked are the bytes
    // installed.
    if (Status s = verify_release(config, release, download->body); !s) {
        return failure(kInstallFailed, s.error().display());
    }
    // The mask keeps the permission bits and drops the file type: 0100755 becomes 0755.
    if (Status s = staged.fill(download->body, st.st_mode & 07777); !s) {
        return failure(kInstallFailed, s.error().display());
    }
    if (Status s = staged.rename_to(target); !s) return failure(kInstallFailed, s.error().display());
    return release.version;
}

}  // namespace tw
