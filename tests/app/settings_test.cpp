/*
 * Checks how settings are read, filled in, validated and written back, first through the
 * get_settings and save_settings commands and at the end through the load and write functions
 * directly. The fixture empties the config folder before a test runs, so the test starts from the
 * defaults and finds only what it stores or saves itself. Expected answers come from one compact
 * default text with single members swapped, and most are compared as exact strings, so member
 * order and spacing count. Mistakes in the file and mistakes in a command argument are tested
 * apart, because the two readers can word the same mistake differently.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/persist.hpp"
#include "app/settings.hpp"
#include "tests/support/ipc_harness.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

// The compact answer for untouched settings, with the members in the order in which they are also
// written to the file. A new member or a changed default has to be entered here and in the
// indented text of the first test.
const std::string kDefaultJson =
    R"({"defaultCloneDir":null,"diffFontSize":null,"autoOpenLast":true,"autoFetch":true,"autoFetchIntervalMinutes":3,)"
    R"("editor":null,"advancedWorkingTree":false,"autoCheckUpdates":true,"accounts":[],"identities":[],"customHosts":[]})";

// `json` (a compact Settings answer) with one member's value replaced.
std::string with(std::string json, const std::string& key, const std::string& value) {
    // The closing quote and the colon are part of the search, so "autoFetch" does not match inside
    // "autoFetchIntervalMinutes".
    auto at = json.find("\"" + key + "\":");
    EXPECT_NE(at, std::string::npos) << key;
    // The 3 stands for two quotes and a colon: for autoFetch the position moves 9 + 3 = 12
    // characters, onto the t of true.
    at += key.size() + 3;
    // A list ends after its first closing bracket, other values before the next comma or brace.
    // This is enough for the defaults, whose lists are empty; an old value with a nested list or a
    // comma inside a string would be cut short.
    auto end = json[at] == '[' ? json.find(']', at) + 1 : json.find_first_of(",}", at);
    json.replace(at, end - at, value);
    return json;
}
std::string default_with(const std::string& key, const std::string& value) { return with(kDefaultJson, key, value); }

// Gives each test its own TestApp and the paths of the settings file and its backup. The paths are
// filled in by SetUp, after the app has been constructed.
class SettingsCommands : public testing::Test {
protected:
    void SetUp() override {
        // Settings left on disk by an earlier test would be read in place of the defaults, so the
        // whole folder goes.
        fs::remove_all(*app_config_dir());
        file = *settings_file_path(app_config_dir());
        backup = backup_path_of(file);
    }
    // Puts text into the settings file without going through save_settings, so the text may be
    // malformed and no backup comes with it. The parent folder is created first because SetUp has
    // removed it.
    void store(const std::string& text) {
        fs::create_directories(fs::path(file).parent_path());
        write_file(file, text);
    }
    TestApp t;
    std::string file;
    std::string backup;
};

}  // namespace

// An empty settings object is a valid argument: what it leaves out is filled with defaults before
// the file is written.
TEST_F(SettingsCommands, DefaultsWhenNothingIsStoredAndTheFileForm) {
    auto got = t.call("get_settings", "{}");
    ASSERT_TRUE(got.ok) << got.text;
    EXPECT_EQ(got.text, kDefaultJson);

    auto saved = t.call("save_settings", R"({"settings":{}})");
    ASSERT_TRUE(saved.ok) << saved.text;
    EXPECT_EQ(saved.text, "null");
    // Two spaces per level, empty lists kept on one line, and no newline after the last brace.
    EXPECT_EQ(read_file(file),
              "{\n"
              "  \"defaultCloneDir\": null,\n"
              "  \"diffFontSize\": null,\n"
              "  \"autoOpenLast\": true,\n"
              "  \"autoFetch\": true,\n"
              "  \"autoFetchIntervalMinutes\": 3,\n"
              "  \"editor\": null,\n"
              "  \"advancedWorkingTree\": false,\n"
              "  \"autoCheckUpdates\": true,\n"
              "  \"accounts\": [],\n"
              "  \"identities\": [],\n"
              "  \"customHosts\": []\n"
              "}");

    // Nested records are indented at the depth of their list.
    ASSERT_TRUE(t.call("save_settings", R"({"settings":{"identities":[["work","A","a@x"]]}})").ok);
    // The preset was sent as a plain list, whose values go to label, name and email by position.
    // The file stores it with named members all the same.
    EXPECT_NE(read_file(file).find("  \"identities\": [\n"
                                   "    {\n"
                                   "      \"label\": \"work\",\n"
                                   "      \"name\": \"A\",\n"
                                   "      \"email\": \"a@x\"\n"
                                   "    }\n"
                                   "  ],\n"),
              std::string::npos)
        << read_file(file);
}

// An absent member takes its default, but null is a value of its own: the interval keeps null
// instead of falling back to 3, while booleans and lists refuse it. Unknown members are ignored.
TEST_F(SettingsCommands, AbsentAndNullMembersOfTheFile) {
    struct Case {
        std::string file;
        std::string answer;  // the get_settings answer, or the reader's error text
        bool ok;
    };
    // A top-level list fills the members by position, so ["/clones", 12] sets the first two and
    // leaves the rest at their defaults. Error columns count from 1 and point at the last
    // character read: in {"autoOpenLast": null} the word null covers columns 18 to 21, hence 21.
    // For the account with six values, column 36 is where the sixth one begins.
    const std::vector<Case> cases = {
        {R"({"autoFetch": false})", default_with("autoFetch", "false"), true},
        {R"({"autoFetchIntervalMinutes": null})", default_with("autoFetchIntervalMinutes", "null"), true},
        {R"({"diffFontSize": 100, "autoFetchIntervalMinutes": 0, "unknown": [1]})",
         with(default_with("autoFetchIntervalMinutes", "0"), "diffFontSize", "100"), true},
        {R"(["/clones", 12])",
         with(default_with("defaultCloneDir", "\"/clones\""), "diffFontSize", "12"), true},
        {R"({"autoOpenLast": null})", "invalid type: null, expected a boolean at line 1 column 21", false},
        {R"({"accounts": null})", "invalid type: null, expected a sequence at line 1 column 17", false},
        {R"({"diffFontSize": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 19", false},
        {R"({"diffFontSize": 1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 20", false},
        {R"({"accounts": [{"host": "h", "host": "h"}]})", "duplicate field `host` at line 1 column 34", false},
        {R"({"accounts": [["a","b","c","d","e","f"]]})", "trailing characters at line 1 column 36", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Each case overwrites the file of the one before while the app stays the same, so
        // get_settings has to read the file again on every call.
        store(c.file);
        auto got = t.call("get_settings", "{}");
        if (c.ok) {
            ASSERT_TRUE(got.ok) << got.text;
            EXPECT_EQ(got.text, c.answer);
        } else {
            ASSERT_FALSE(got.ok);
            // No backup exists here, so the answer names the file, says so, and ends with the
            // reader's error for the file itself.
            EXPECT_EQ(got.text, "failed to parse " + file + " and backup unavailable: " + c.answer);
        }
    }

    // An explicit null interval survives the next save as null.
    ASSERT_TRUE(t.call("save_settings", R"({"settings":{"autoFetchIntervalMinutes":null}})").ok);
    // The last case left a damaged file behind, and the save above replaced it without complaint.
    EXPECT_NE(read_file(file).find("\"autoFetchIntervalMinutes\": null"), std::string::npos);
}

// Covers what happens to records inside the lists: optional members that are absent come back as
// null, and strings are kept as sent.
TEST_F(SettingsCommands, ElementRecordsRoundTripWithTheirOptionalStates) {
    // Member names are case-sensitive, so "DisplayName" counts as unknown and is dropped like
    // "extra". The third account is a list of two values, enough for the required host and
    // username. The last custom host has spaces around its name and a blank certificate path, to
    // show that neither is trimmed or turned into null.
    const std::string sent = R"({"settings":{
        "accounts":[{"host":"h","username":"u","DisplayName":"dropped","extra":{"x":1}},
                    {"host":"h2","username":"u2","displayName":null,"email":"e@x","avatarUrl":"https://a/x.png"},
                    ["h3","u3"]],
        "customHosts":[{"host":"a","provider":"github","acceptInvalidCerts":true},
                       {"host":"b","provider":"gitlab","acceptInvalidCerts":false},
                       {"host":"c","provider":"x","acceptInvalidCerts":null},
                       {"host":" C ","provider":"GitLab","apiBaseUrl":"https://c/api/v4/","caCertPath":" "}]}})";
    auto saved = t.call("save_settings", sent);
    ASSERT_TRUE(saved.ok) << saved.text;
    auto got = t.call("get_settings", "{}");
    ASSERT_TRUE(got.ok) << got.text;
    // acceptInvalidCerts has three states, true, false and null; host " C " did not send it and
    // gets null, the same as host "c", which sent null.
    const std::string hosts =
        R"("customHosts":[)"
        R"({"host":"a","provider":"github","apiBaseUrl":null,"trustedApiHost":null,"caCertPath":null,"acceptInvalidCerts":true},)"
        R"({"host":"b","provider":"gitlab","apiBaseUrl":null,"trustedApiHost":null,"caCertPath":null,"acceptInvalidCerts":false},)"
        R"({"host":"c","provider":"x","apiBaseUrl":null,"trustedApiHost":null,"caCertPath":null,"acceptInvalidCerts":null},)"
        R"({"host":" C ","provider":"GitLab","apiBaseUrl":"https://c/api/v4/","trustedApiHost":null,"caCertPath":" ","acceptInvalidCerts":null}]})";
    // customHosts is the last member, so its text must close the whole answer.
    EXPECT_TRUE(got.text.ends_with(hosts)) << got.text;
    EXPECT_NE(got.text.find(R"("accounts":[{"host":"h","username":"u","displayName":null,"email":null,"avatarUrl":null},)"
                            R"({"host":"h2","username":"u2","displayName":null,"email":"e@x","avatarUrl":"https://a/x.png"},)"
                            R"({"host":"h3","username":"u3","displayName":null,"email":null,"avatarUrl":null}])"),
              std::string::npos)
        << got.text;
    // The dropped member must be missing from the file too, not just from the answer.
    EXPECT_EQ(read_file(file).find("DisplayName"), std::string::npos);
    EXPECT_NE(read_file(file).find("\"acceptInvalidCerts\": null"), std::string::npos);
}

// An argument that cannot be read is refused before the disk is touched. These errors carry no
// line or column, unlike those for the file.
TEST_F(SettingsCommands, UnreadableSettingsArgumentWritesNothing) {
    const std::string prefix = "invalid args `settings` for command `save_settings`: ";
    // Settings has eleven members, so the list of twelve values is one too long. An account needs
    // its first two values and takes at most five: one value is reported against the 5 elements of
    // the struct, six as too many. The file reader calls the same six-value account "trailing
    // characters".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{}", "command save_settings missing required key settings"},
        {R"({"settings":null})", "invalid type: null, expected struct Settings"},
        {R"({"settings":{"autoOpenLast":null}})", "invalid type: null, expected a boolean"},
        {R"({"settings":[null,null,true,true,3,null,false,true,[],[],[],1]})",
         "invalid length 12, expected fewer elements in array"},
        {R"({"settings":{"accounts":[{"host":"h"}]}})", "missing field `username`"},
        {R"({"settings":{"accounts":[null]}})", "invalid type: null, expected struct Account"},
        {R"({"settings":{"accounts":[["h"]]}})", "invalid length 1, expected struct Account with 5 elements"},
        {R"({"settings":{"accounts":[["a","b","c","d","e","f"]]}})", "invalid length 6, expected fewer elements in array"},
        {R"({"settings":{"identities":[{}]}})", "missing field `label`"},
        {R"({"settings":{"identities":[[]]}})", "invalid length 0, expected struct IdentityPreset with 3 elements"},
        {R"({"settings":{"identities":[{"label":"l","name":null,"email":"e"}]}})", "invalid type: null, expected a string"},
        {R"({"settings":{"customHosts":[{}]}})", "missing field `host`"},
        {R"({"settings":{"customHosts":[{"host":"h","provider":"p","acceptInvalidCerts":"true"}]}})",
         "invalid type: string \"true\", expected a boolean"},
    };
    for (const auto& [args, reason] : cases) {
        SCOPED_TRACE(args);
        auto r = t.call("save_settings", args);
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.text, prefix + reason);
        // SetUp removed the folder and no case here saves successfully, so a file at this point
        // would come from the refused call.
        EXPECT_FALSE(fs::exists(file));
    }
}

// The API base URLs are checked before the settings file and its backup are changed, and a refused
// save leaves both as they were.
TEST_F(SettingsCommands, BadApiBaseFailsWithTheFirstTextAndLeavesTheFilesUnchanged) {
    ASSERT_TRUE(t.call("save_settings", R"({"settings":{"editor":"one"}})").ok);
    ASSERT_TRUE(t.call("save_settings", R"({"settings":{"editor":"two"}})").ok);
    // Both texts are taken, since a save that failed after its backup step could leave the main
    // file intact and still have changed the backup.
    const std::string before = read_file(file);
    const std::string backup_before = read_file(backup);

    // The first entry passes, the second has no base URL to check, and the third uses http, which
    // gives the answer. The fourth names a different host, but its entry does not show in the
    // answer because the third comes first.
    auto r = t.call("save_settings", R"({"settings":{"customHosts":[
        {"host":"git.example.com","provider":"gitlab","apiBaseUrl":"https://git.example.com/api/v4/"},
        {"host":"skipped.example.com","provider":"gitlab","apiBaseUrl":null},
        {"host":"git.example.com","provider":"gitlab","apiBaseUrl":"http://git.example.com/api/v4"},
        {"host":"git.example.com","provider":"gitlab","apiBaseUrl":"https://other.example.com"}]}})");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Insecure API base URL scheme 'http': HTTPS is required");
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(read_file(backup), backup_before);

    // A valid base is stored exactly as sent, trailing slash included.
    ASSERT_TRUE(t.call("save_settings", R"({"settings":{"customHosts":[
        {"host":"git.example.com","provider":"gitlab","apiBaseUrl":"https://git.example.com/api/v4/"}]}})")
                    .ok);
    // Only the check looks at the URL's form; the stored text is not normalized.
    EXPECT_NE(t.call("get_settings", "{}").text.find("\"apiBaseUrl\":\"https://git.example.com/api/v4/\""),
              std::string::npos);
}

// Calls the functions below the commands, where the config folder can be absent, and shows the
// difference between a load that reports an error and one that falls back.
TEST(SettingsStore, WithoutAFolderAndWithADamagedFile) {
    // Having no config folder is not an error for reading: both loaders give the defaults.
    EXPECT_EQ(to_json(*load_settings(std::nullopt)), kDefaultJson);
    EXPECT_EQ(to_json(load_settings_or_default(std::nullopt)), kDefaultJson);

    Settings bad;
    bad.custom_hosts.push_back({"h", "github", "ftp://h", {}, {}, {}});
    // The settings are checked before the folder is looked for, so the bad URL is reported even
    // though there is nowhere to write. Valid settings get as far as the folder and fail there.
    EXPECT_EQ(write_settings(std::nullopt, bad).error().display(), "Insecure API base URL scheme 'ftp': HTTPS is required");
    EXPECT_EQ(write_settings(std::nullopt, Settings{}).error().display(), "unable to determine app config directory");

    // A caller that must go on takes the defaults and says why.
    fs::path dir = make_temp_dir("damaged-settings");
    write_file(dir / "settings.json", "{\"autoFetch\": 1}");
    // Only the load is captured, so the comparison below sees nothing else the test prints.
    testing::internal::CaptureStderr();
    Settings s = load_settings_or_default(dir.string());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(to_json(s), kDefaultJson);
    // Column 15 is the digit 1: the brace, the quoted name of 11 characters, the colon and the
    // space take the first 14.
    const std::string reason = "invalid type: integer `1`, expected a boolean at line 1 column 15";
    const std::string path = (dir / "settings.json").string();
    // Two lines are expected, one when the file fails to parse and one when the backup cannot
    // replace it; both repeat the same reason.
    EXPECT_EQ(err, "Error parsing " + path + ": " + reason + "; attempting recovery from backup...\n" +
                       "Persistence load error: failed to parse " + path + " and backup unavailable: " + reason + "\n");
}
