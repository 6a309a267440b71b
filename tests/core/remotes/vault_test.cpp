/*
 * Tests vault entries from key building to token storage. vault_entry checks host and user and
 * joins them into the key; store, read and remove then work on that entry and report failures as
 * an error with a kind and a text. read_vault_token turns the same read into an optional token.
 * The storing tests need a reachable secure store, and the last test checks how a client library
 * that cannot serve is reported.
 */
#include "core/remotes/vault.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tw;

namespace {

std::string repeat(const std::string& unit, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += unit;
    return s;
}

}  // namespace

TEST(VaultEntry, UserKeyIsHostColonUserAsGiven) {
    auto entry = vault_entry("h:8443", "u");
    ASSERT_TRUE(entry.ok()) << entry.error().text;
    EXPECT_EQ(entry->service(), "Tarnwick");
    EXPECT_EQ(entry->user_key(), "h:8443:u");
    EXPECT_EQ(vault_entry("Example.COM", " u ")->user_key(), "Example.COM: u ");
}

TEST(VaultEntry, LimitsAreCheckedBeforeTheStore) {
    // The limit covers the joined key: 511 + ":" + 1 makes 513 and passes, while a second user
    // character makes 514.
    const std::string host(511, 'h');
    EXPECT_TRUE(vault_entry(host, "u").ok());
    auto long_key = vault_entry(host, "uu");
    ASSERT_FALSE(long_key.ok());
    EXPECT_EQ(long_key.error().kind, VaultError::Kind::TooLong);
    EXPECT_EQ(long_key.error().text, "Attribute 'user' is longer than platform limit of 513 chars");
    // The explicit length keeps the NUL inside the user; a plain literal would end at "u" and be
    // accepted.
    EXPECT_FALSE(vault_entry("h", std::string("u\0v", 3)).ok());

    struct Case {
        std::string token;
        bool fits;
    };
    // The limit counts UTF-16 bytes, not input bytes: 1280 units * 2 = 2560 fits and 1281 gives
    // 2562. A surrogate pair takes 4 bytes, so 640 pairs fill the limit and one more "t" breaks
    // it.
    const Case cases[] = {
        {std::string(1280, 't'), true},
        {std::string(1281, 't'), false},
        {repeat("\xC3\xA9", 1280), true},             // two bytes, one UTF-16 unit each
        {repeat("\xF0\x9F\x94\x91", 640), true},      // a surrogate pair each
        {repeat("\xF0\x9F\x94\x91", 640) + "t", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A separate user per case keeps a token stored by an earlier case out of the no_entry
        // check below.
        auto entry = vault_entry("limits.example", "user" + std::to_string(n++));
        ASSERT_TRUE(entry.ok());
        auto stored = entry->store(c.token);
        EXPECT_EQ(stored.ok(), c.fits) << c.token.size() << " bytes";
        if (c.fits) {
            EXPECT_EQ(read_vault_token(*entry), c.token);
        } else {
            EXPECT_EQ(stored.error().text,
                      "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
            EXPECT_TRUE(entry->read().error().no_entry());
        }
    }
}

TEST(VaultEntry, StoreReplaceReadAndRemove) {
    auto alice = *vault_entry("example.com", "alice");
    auto bob = *vault_entry("example.com", "bob");
    auto missing = alice.read();
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().no_entry());
    EXPECT_EQ(missing.error().text, "No matching entry found in secure storage");

    ASSERT_TRUE(alice.store(" first token \xC3\xBC ").ok());
    EXPECT_EQ(*alice.read(), " first token \xC3\xBC ");
    ASSERT_TRUE(alice.store("second").ok());
    EXPECT_EQ(read_vault_token(alice), "second");
    EXPECT_TRUE(bob.read().error().no_entry());
    EXPECT_EQ(read_vault_token(std::nullopt), std::nullopt);

    EXPECT_TRUE(alice.remove().ok());
    EXPECT_TRUE(alice.read().error().no_entry());
    // Removing an absent entry is an error, not a quiet success.
    EXPECT_TRUE(alice.remove().error().no_entry());
    EXPECT_EQ(read_vault_token(alice), std::nullopt);
}

// The keyring's client library is loaded at the first vault call; one that
// cannot be loaded, or lacks what the vault calls, is an unreachable store
// with the loader's reason, never a crash.
TEST(VaultEntry, AClientLibraryThatCannotServeIsAnUnreachableStore) {
    struct Case {
        const char* soname;
        const char* reason;  // empty: the library serves
    };
    // The second name fails to load; the third loads but fails at the function lookup.
    const Case cases[] = {
        {kSecretLibrary, ""},
        {"libtarnwick-no-such-library.so.0", "libtarnwick-no-such-library.so.0: cannot open shared object file"},
        {"libz.so.1", "libz.so.1 has no function g_bus_get_sync"},
    };
    for (const Case& c : cases) {
        auto error = secret_library_error(c.soname);
        if (c.reason[0] == '\0') {
            EXPECT_FALSE(error.has_value()) << c.soname << ": " << error->text;
            continue;
        }
        ASSERT_TRUE(error.has_value()) << c.soname;
        EXPECT_EQ(error->kind, VaultError::Kind::NoAccess) << c.soname;
        // rfind from position 0 is a prefix test, which lets the loader add its own words after
        // the reason.
        EXPECT_EQ(error->text.rfind(std::string("Couldn't access platform secure storage: ") + c.reason, 0), 0u)
            << error->text;
    }
}
