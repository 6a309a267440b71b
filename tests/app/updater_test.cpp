// The self-updater against a small HTTPS server on 127.0.0.1 that each test
// starts, with a minisign key pair made for the run: what is offered, what is
// installed, and every way a release is refused with the program left as it
// was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/http.hpp"
#include "app/minisign.hpp"
#include "app/updater.hpp"
#include "tests/support/minisign_signer.hpp"
#include "tests/support/test_env.hpp"
#include "tests/support/tls_server.hpp"

using namespace tw;
using namespace tw::test;

namespace {

constexpr const char* kManifestPath = "/api/update/tarnwick/latest.json";
// Stays the same whatever version a release claims, because the manifest's URL and the served
// route are both built from it.
constexpr const char* kDownloadPath = "/download/tarnwick-0.3.0";
// Both programs are shell scripts, so a test can run the installed file and see from its output
// which one it is.
const std::string kOldProgram = "#!/bin/sh\necho old 0.2.0\n";
const std::string kNewProgram = "#!/bin/sh\necho new 0.3.0\n";

// Made once, on first use, and shared by every test in the process. The signatures and the public
// key in Stage::config() must come from the same pair, or every release would be refused.
const MinisignKeyPair& release_key() {
    static const MinisignKeyPair key = MinisignKeyPair::generate();
    return key;
}

CannedReply ok(std::string body) {
    CannedReply r;
    r.body = std::move(body);
    return r;
}

CannedReply redirect_to(const std::string& location) {
    CannedReply r;
    r.status = 302;
    r.reason = "Found";
    r.headers = {"Location: " + location};
    r.body = "";
    return r;
}

// A release as the maker publishes it: the file, its signature and the
// manifest entry that names both.
struct Release {
    std::string version = "0.3.0";
    std::string file = kNewProgram;
    std::string signature_file;  // made from `file` by sign() unless set
    std::string platform = "linux-x86_64";
    bool top_level = false;  // url and signature at the top instead of platforms
    std::string download_base;  // where the manifest says the file is; the server's own when empty

    // Signs `file` as it is at this moment. Changing `file` afterwards leaves the signature stale,
    // which the refusal cases rely on; changing `version` does not matter, since the version is no
    // part of what is signed.
    void sign(const MinisignKeyPair& key = release_key(), const SignOptions& options = {}) {
        signature_file = minisign_sign(key, file, options);
    }
    std::string manifest(const std::string& base) const {
        nlohmann::ordered_json m = {{"version", version},
                                    {"notes", "Faster graph.\nFixes."},
                                    {"pub_date", "2026-12-01T10:00:00Z"}};
        // The signature travels as base64 of the whole signature file, comment lines included, not
        // of the bare signature bytes.
        nlohmann::ordered_json entry = {{"url", (download_base.empty() ? base : download_base) + kDownloadPath}, {"signature", base64(signature_file)}};
        if (top_level) {
            m["url"] = entry["url"];
            m["signature"] = entry["signature"];
        } else {
            m["platforms"] = {{platform, entry}};
        }
        return m.dump();
    }
};

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so only a sorted list can be compared.
    std::sort(names.begin(), names.end());
    return names;
}

// One case's world: an HTTPS server with its routes, and a folder holding
// the program a release replaces. Routes match first come first served, so a
// case that publishes again takes a new stage.
struct Stage {
    // `target` is built from `dir`, which works because members are initialised in the order they
    // are declared; `dir` must stay above `target` in the struct.
    Stage() : dir(make_temp_dir("update")), target(dir / "tarnwick") {
        write_file(target, kOldProgram);
        // An ASSERT cannot be used in a constructor, because it returns from the function.
        EXPECT_EQ(::chmod(target.c_str(), 0755), 0);
    }

    std::string base() const { return "https://" + server.authority(); }
    // Names the same host and port as base(), with only the scheme changed, so a refusal of this
    // address is about the scheme alone.
    std::string http_base() const { return "http://" + server.authority(); }

    UpdaterConfig config() const {
        UpdaterConfig c;
        c.endpoint = base() + kManifestPath;
        c.pubkey = release_key().public_key_setting();
        c.current_version = "0.2.0";
        c.target = target.string();
        // The server's self-signed certificate is this run's only extra root.
        c.client.ca_bundle = system_ca_bundle() + "\n" + read_file(server_cert().cert);
        // Room enough for the small scripts, yet below the 5000 bytes that the size cap case
        // serves.
        c.max_download_bytes = 4096;
        return c;
    }

    // Adds a route without removing an earlier one for the same path. A reply served before
    // publish() therefore replaces the one publish() would give, and one served after it is not
    // reached.
    void serve(const std::string& path, CannedReply reply) {
        server.route(Route{"GET", path, std::nullopt, std::move(reply)});
    }
    void publish(const Release& release) {
        serve(kManifestPath, ok(release.manifest(base())));
        serve(kDownloadPath, ok(release.file));
    }

    // The program as the test left it, and nothing else beside it.
    void expect_untouched() const {
        EXPECT_EQ(read_file(target), kOldProgram);
        // Also catches a partial download or a backup left in the folder, which comparing the
        // program's content would miss.
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"tarnwick"});
    }

    TlsServer server;
    fs::path dir;
    fs::path target;
};

// Gives text for either outcome, so an install that should have been refused shows up in the
// failure message as "installed 0.3.0". It passes no expected version and no progress callbacks.
std::string install_error(const UpdaterConfig& config) {
    auto r = install_update(config, std::nullopt, {});
    return r ? "installed " + *r : r.error().display();
}

}  // namespace

TEST(UpdaterVersions, OrdersSemanticVersions) {
    // Each version orders strictly before the next.
    const char* ordered[] = {"0.1.9",       "0.2.0-alpha", "0.2.0-alpha.1", "0.2.0-alpha.beta", "0.2.0-beta.2",
                             "0.2.0-beta.11", "0.2.0-rc.1", "0.2.0",         "0.2.1",            "0.10.0",
                             "1.0.0"};
    for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
        auto a = parse_semver(ordered[i]), b = parse_semver(ordered[i + 1]);
        ASSERT_TRUE(a && b) << ordered[i];
        EXPECT_LT(compare_semver(*a, *b), 0) << ordered[i] << " < " << ordered[i + 1];
        // Asked in both directions, so a comparison that is not symmetric is caught.
        EXPECT_GT(compare_semver(*b, *a), 0) << ordered[i + 1] << " > " << ordered[i];
    }
    // A leading v is accepted and build metadata takes no part in the order.
    EXPECT_EQ(compare_semver(*parse_semver("v0.3.0+build.7"), *parse_semver("0.3.0")), 0);
    // Too few or too many numbers, empty parts after `-` or `+`, and stray characters in front are
    // refused outright instead of being read as far as they go.
    for (const char* bad : {"", "0.3", "0.3.0.1", "0.3.x", "0.3.0-", "0.3.0-a..b", "1.0.0+", " 1.0.0", "-1.0.0"}) {
        EXPECT_FALSE(parse_semver(bad)) << bad;
    }
}

TEST(UpdaterManifest, ReadsBothFormsAndRefusesMalformedOnes) {
    Release r;
    r.sign();
    auto m = parse_release_manifest(r.manifest("https://h"), "linux-x86_64");
    ASSERT_TRUE(m) << m.error().display();
    EXPECT_EQ(m->version, "0.3.0");
    EXPECT_EQ(m->notes, "Faster graph.\nFixes.");
    EXPECT_EQ(m->pub_date, "2026-12-01T10:00:00Z");
    EXPECT_EQ(m->url, std::string("https://h") + kDownloadPath);
    // The same release with its URL and signature at the top level; the file is unchanged, so it
    // needs no new signature.
    r.top_level = true;
    auto top = parse_release_manifest(r.manifest("https://h"), "linux-x86_64");
    ASSERT_TRUE(top) << top.error().display();
    EXPECT_EQ(top->signature, base64(r.signature_file));

    // The second text is only a part of the expected message, so the words around it may change.
    const std::pair<const char*, const char*> refused[] = {
        {"{not json", "the release manifest is not a JSON object"},
        {"[]", "the release manifest is not a JSON object"},
        {R"({"notes":"x","url":"https://h/f","signature":"s"})", "the release manifest has no valid \"version\""},
        {R"({"version":"soon","url":"https://h/f","signature":"s"})", "the release manifest has no valid \"version\""},
        {R"({"version":"0.3.0","notes":7,"url":"https://h/f","signature":"s"})", "\"notes\" is not text"},
        {R"({"version":"0.3.0","platforms":[]})", "\"platforms\" is not an object"},
        {R"({"version":"0.3.0","platforms":{"windows-x86_64":{"url":"https://h/f","signature":"s"}}})",
         "the release has no build for linux-x86_64"},
        {R"({"version":"0.3.0"})", "the release has no build for linux-x86_64"},
        {R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"https://h/f"}}})",
         "linux-x86_64 its download entry needs a \"url\" and a \"signature\" text"},
    };
    for (const auto& [text, error] : refused) {
        auto bad = parse_release_manifest(text, "linux-x86_64");
        ASSERT_FALSE(bad) << text;
        EXPECT_NE(bad.error().display().find(error), std::string::npos) << text << " -> " << bad.error().display();
    }
}

TEST(UpdaterSignature, VerifiesBothFormsAndChecksEveryPart) {
    const MinisignKeyPair& key = release_key();
    auto pub = minisign::parse_public_key(key.public_key_file());
    ASSERT_TRUE(pub) << pub.error().display();
    EXPECT_EQ(minisign::decode_base64(key.public_key_setting()).value(), key.public_key_file());
    // Base64 turns every 3 bytes into 4 characters, so 152 characters stand for a key file of 112
    // to 114 bytes.
    EXPECT_EQ(key.public_key_setting().size(), 152u);  // the form the build setting holds
    // Minisign signs either a BLAKE2b hash of the file or, in the older form, the file's own
    // bytes. The signature says which, and verify() must follow it.
    for (bool prehashed : {true, false}) {
        auto sig = minisign::parse_signature(minisign_sign(key, "data", {prehashed, "trusted"}));
        ASSERT_TRUE(sig) << sig.error().display();
        EXPECT_EQ(sig->prehashed, prehashed);
        EXPECT_TRUE(minisign::verify(*pub, *sig, "data")) << prehashed;
        // One letter differs at the same length, so only the signature itself can tell the two
        // apart.
        EXPECT_EQ(minisign::verify(*pub, *sig, "date").error().display(), "the signature does not match the file");
    }
    EXPECT_FALSE(minisign::parse_signature("untrusted comment: x\nAAAA\n"));
    EXPECT_FALSE(minisign::parse_public_key("RWS/PDJE1/9WYbXg4m9bkw4tAbGC1vOB/fWKks5Ae4FzUg9tU3ZyoKWe\n"));
}

TEST(Updater, OffersOnlyAStrictlyNewerRelease) {
    Release r;
    r.sign();
    {
        Stage stage;
        stage.publish(r);
        // The result has three outcomes: an error, success with no offer, and success with an
        // offer. Hence the two checks, one on the result and one on the optional inside it.
        auto offer = check_for_update(stage.config());
        ASSERT_TRUE(offer) << offer.error().display();
        ASSERT_TRUE(offer->has_value());
        EXPECT_EQ((*offer)->version, "0.3.0");
        EXPECT_EQ((*offer)->current_version, "0.2.0");
        EXPECT_EQ((*offer)->date, "2026-12-01T10:00:00Z");
        EXPECT_EQ((*offer)->notes, "Faster graph.\nFixes.");
        EXPECT_EQ(stage.server.requests().size(), 1u);  // the manifest only: a check downloads nothing
    }
    // The running version is 0.2.0, so these are the same version, a pre-release of it and an
    // older one.
    for (const char* same_or_older : {"0.2.0", "0.2.0-rc.1", "0.1.9"}) {
        SCOPED_TRACE(same_or_older);
        Stage stage;
        // Set after signing, yet the signature stays valid because it covers the file alone. The
        // refusal below is thus about the version and nothing else.
        r.version = same_or_older;
        stage.publish(r);
        auto none = check_for_update(stage.config());
        ASSERT_TRUE(none) << none.error().display();
        EXPECT_FALSE(none->has_value());
        // The install looks at the manifest again instead of relying on an earlier check.
        EXPECT_EQ(install_error(stage.config()), "The update was not installed: no newer release is offered any more.");
        stage.expect_untouched();
    }
    {
        // No content: the endpoint's way of saying there is nothing newer.
        Stage stage;
        // The manifest route has no body to parse here, so the status must be looked at before the
        // JSON.
        stage.serve(kManifestPath, CannedReply{204, "No Content", {}, ""});
        auto nothing = check_for_update(stage.config());
        ASSERT_TRUE(nothing) << nothing.error().display();
        EXPECT_FALSE(nothing->has_value());
    }
}

TEST(Updater, InstallsAValidNewerReleaseOverACopyOfTheProgram) {
    for (bool top_level : {false, true}) {
        SCOPED_TRACE(top_level ? "url at the top" : "platforms entry");
        Stage stage;
        // The program replaced is a copy of a real executable.
        fs::copy_file("/proc/self/exe", stage.target, fs::copy_options::overwrite_existing);
        // Differs from the 0755 that Stage sets, so the mode check at the end can tell a mode that
        // was carried over from a default one.
        ASSERT_EQ(::chmod(stage.target.c_str(), 0750), 0);
        Release r;
        r.top_level = top_level;
        r.sign();
        stage.publish(r);
        std::vector<std::string> events;
        uint64_t received = 0;
        UpdateProgressSink sink;
        sink.started = [&](uint64_t length) { events.push_back("Started " + std::to_string(length)); };
        // Chunks are only added up, because how many arrive depends on the network. The total is
        // written out when the download finishes, so the "Finished" entry shows both that every
        // byte was reported and that the reports came before the end.
        sink.progress = [&](uint64_t chunk) { received += chunk; };
        sink.finished = [&] { events.push_back("Finished " + std::to_string(received)); };
        auto installed = install_update(stage.config(), std::string("0.3.0"), sink);
        ASSERT_TRUE(installed) << installed.error().display();
        EXPECT_EQ(*installed, "0.3.0");
        const std::string size = std::to_string(kNewProgram.size());
        EXPECT_EQ(events, (std::vector<std::string>{"Started " + size, "Finished " + size}));
        EXPECT_EQ(read_file(stage.target), kNewProgram);
        EXPECT_EQ(names_in(stage.dir), std::vector<std::string>{"tarnwick"});
        struct stat st {};
        ASSERT_EQ(::stat(stage.target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0750u);  // the old program's mode
        // Running the file proves that it is complete and executable, and that nothing still holds
        // it open for writing.
        EXPECT_EQ(sh(stage.dir, {stage.target.string()}), "new 0.3.0\n");
    }
}

TEST(Updater, AReleaseOtherThanTheOneShownIsNotInstalled) {
    Stage stage;
    Release r;
    r.version = "0.4.0";
    r.sign();
    stage.publish(r);
    // 0.4.0 is newer than the running 0.2.0 and properly signed, and would install if no version
    // were named. It is refused because the caller asked for 0.3.0, the version the user was
    // shown.
    auto installed = install_update(stage.config(), std::string("0.3.0"), {});
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().display(),
              "The update was not installed: the offered release is now v0.4.0; check for updates again.");
    stage.expect_untouched();
}

TEST(Updater, RefusesEveryBadReleaseAndReplacesNothing) {
    const MinisignKeyPair& key = release_key();
    // The key itself stays the same and only one byte of its id is inverted, so the signature
    // would verify if the id were ignored.
    MinisignKeyPair other_id = key;  // the right key's signature under another id
    other_id.key_id[0] ^= 0xff;
    // With the id made equal, the comparison of ids passes and only the signature check can refuse
    // it.
    MinisignKeyPair impostor = MinisignKeyPair::generate();  // another key claiming the right id
    impostor.key_id = key.key_id;

    // Each case changes the release, the settings or the server; whatever it
    // leaves is served as the maker would.
    struct Case {
        const char* name;
        // Runs after the release is signed and before it is published. It may therefore spoil the
        // file under a finished signature, sign again with another key, or put its own route ahead
        // of the usual one.
        std::function<void(Stage&, Release&, UpdaterConfig&)> prepare;
        const char* error;
    };
    // Each case spoils one thing and expects the message for that step. The tampered file has one
    // bit changed: byte 12 is the h of "echo", which becomes an i, and the length stays the same.
    // The 5000 byte file no longer matches its signature either, but the size message is expected,
    // so the cap of 4096 must stop it before the signature is checked.
    const Case cases[] = {
        {"tampered file", [](Stage&, Release& r, UpdaterConfig&) { r.file[12] ^= 1; },
         "its signature does not verify: the signature does not match the file"},
        {"wrong key id", [&](Stage&, Release& r, UpdaterConfig&) { r.sign(other_id); },
         "its signature does not verify: the signature was made with key"},
        {"another key", [&](Stage&, Release& r, UpdaterConfig&) { r.sign(impostor); },
         "its signature does not verify: the signature does not match the file"},
        {"tampered trusted comment",
         [](Stage&, Release& r, UpdaterConfig&) {
             // Swaps 13 characters for 13 others, so the signature file keeps its shape. The
             // file's own signature still holds; only the global signature, which covers the
             // trusted comment as well, can reveal the change.
             const size_t at = r.signature_file.find("file:tarnwick");
             r.signature_file.replace(at, 13, "file:tarnwicc");
         },
         "the trusted comment of the signature does not match its global signature"},
        {"not a minisign signature", [](Stage&, Release& r, UpdaterConfig&) { r.signature_file = "hello"; },
         "the signature is not a minisign signature"},
        {"older version", [](Stage&, Release& r, UpdaterConfig&) { r.version = "0.1.0"; },
         "no newer release is offered any more"},
        {"http endpoint",
         [](Stage& s, Release&, UpdaterConfig& c) { c.endpoint = s.http_base() + kManifestPath; },
         "the update endpoint: the address is not an https address"},
        {"https to http redirect of the manifest",
         [](Stage& s, Release&, UpdaterConfig& c) {
             // The manifest itself sits at its usual path, so the endpoint is pointed at a path of
             // its own that only redirects. The target "/file" is the name looked for in the
             // server's requests at the end.
             s.serve("/moved.json", redirect_to(s.http_base() + "/file"));
             c.endpoint = s.base() + "/moved.json";
         },
         "the update endpoint: the server redirected to an address that is not https"},
        {"https to http redirect of the download",
         [](Stage& s, Release&, UpdaterConfig&) { s.serve(kDownloadPath, redirect_to(s.http_base() + "/file")); },
         "the download: the server redirected to an address that is not https"},
        {"download address over http", [](Stage& s, Release& r, UpdaterConfig&) { r.download_base = s.http_base(); },
         "the download: the address is not an https address"},
        {"download over the size cap", [](Stage&, Release& r, UpdaterConfig&) { r.file = std::string(5000, 'x'); },
         "the download: the download is larger than 4096 bytes"},
        {"malformed manifest",
         [](Stage& s, Release&, UpdaterConfig&) { s.serve(kManifestPath, ok("{\"version\": \"0.3.0\",")); },
         "the release manifest is not a JSON object"},
        {"no linux-x86_64 entry", [](Stage&, Release& r, UpdaterConfig&) { r.platform = "windows-x86_64"; },
         "the release has no build for linux-x86_64"},
        {"manifest not found",
         [](Stage& s, Release&, UpdaterConfig&) { s.serve(kManifestPath, CannedReply{404, "Not Found", {}, "no"}); },
         "the update server answered 404 Not Found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage;
        Release r;
        r.sign();
        // A copy taken before the case runs, so that the case can change the settings it is tested
        // with.
        UpdaterConfig config = stage.config();
        // A file changed after signing is served changed; routes the case
        // set go first.
        c.prepare(stage, r, config);
        stage.publish(r);
        const std::string error = install_error(config);
        // Every refusal opens with the same sentence, whichever step it came from; the case's own
        // text follows somewhere after it.
        EXPECT_EQ(error.rfind("The update was not installed: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        stage.expect_untouched();
        // A redirect to plain http is never followed.
        for (const auto& head : stage.server.requests()) EXPECT_EQ(head.find("GET /file "), std::string::npos);
    }
}

TEST(Updater, ATricklingServerEndsAtTheTotalLimit) {
    // A byte every 50 ms never counts as a stall; the total limit, fitted to
    // each transfer's size cap, is shortened to a second here.
    const HttpLimits before = http_limits();
    // The stall limit is set far above the total so that it cannot be the one that fires. The huge
    // minimum rate makes the extra time allowed for size next to nothing, which leaves the base of
    // one second.
    set_http_limits({/*connect_seconds=*/5, /*stall_seconds=*/60, /*total_base_seconds=*/1,
                     /*min_bytes_per_second=*/UINT64_MAX});
    for (const bool manifest : {true, false}) {
        SCOPED_TRACE(manifest ? "manifest" : "download");
        Stage stage;
        Release r;
        r.sign();
        CannedReply trickle = ok(manifest ? r.manifest(stage.base()) : r.file);
        // At 20 bytes a second the 25 bytes of the new program need about 1.2 seconds, only just
        // over the limit. A shorter program or a longer limit would let the download finish; the
        // manifest is far longer.
        trickle.drip_ms = 50;
        // Served before publish(), so the slow reply wins for this path while the other path
        // answers at full speed. That puts the timeout in the step the message is expected to
        // name.
        stage.serve(manifest ? kManifestPath : kDownloadPath, trickle);
        stage.publish(r);
        const std::string error = install_error(stage.config());
        EXPECT_NE(error.find(std::string(manifest ? "the update endpoint" : "the download") +
                             ": the server did not answer in time"),
                  std::string::npos)
            << error;
        stage.expect_untouched();
    }
    set_http_limits(before);
}

TEST(Updater, AnEndpointOverHttpIsNeverAsked) {
    Stage stage;
    UpdaterConfig c = stage.config();
    c.endpoint = stage.http_base() + kManifestPath;
    auto r = check_for_update(c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Cannot check for updates: the update endpoint: the address is not an https address.");
    // The address is refused before a request is made, not after an answer has come back.
    EXPECT_TRUE(stage.server.requests().empty());
}

TEST(Updater, AReadOnlyInstallIsRefusedBeforeTheDownload) {
    Stage stage;
    Release r;
    r.sign();
    stage.publish(r);
    // Root writes into any folder whose mode forbids it, but not into an
    // immutable one.
    const bool root = ::geteuid() == 0;
    if (root) {
        // Some file systems and containers do not allow the flag, and then root cannot be kept out
        // of the folder at all, so there is nothing to test.
        if (sh_status(stage.dir, {"chattr", "+i", stage.dir.string()}) != 0) GTEST_SKIP() << "no immutable folders here";
    } else {
        ASSERT_EQ(::chmod(stage.dir.c_str(), 0555), 0);
    }
    // The error is kept and checked only after the folder is writable again. A failed check then
    // cannot leave behind a folder that the clean-up is unable to delete.
    const std::string error = install_error(stage.config());
    if (root) {
        sh(stage.dir, {"chattr", "-i", stage.dir.string()});
    } else {
        ::chmod(stage.dir.c_str(), 0755);
    }
    // The reason in the brackets comes from the system and differs between an immutable folder and
    // a forbidden mode, so only the text before and after it is compared.
    const std::string lead = "The update was not installed: Tarnwick cannot replace itself because its folder " +
                             stage.dir.string() + " is not writable (";
    EXPECT_EQ(error.substr(0, lead.size()), lead);
    EXPECT_TRUE(error.ends_with(")); update it the way it was installed.")) << error;
    // The folder is tried once a newer release is known and before its file is fetched, so a
    // download that could not be installed is never started.
    EXPECT_EQ(stage.server.requests().size(), 1u);  // the manifest, not the download
    stage.expect_untouched();
}
