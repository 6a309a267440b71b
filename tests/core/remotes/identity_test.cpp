/*
 * Checks how a repository's user name and e-mail are read, set and cleared, with the git command
 * line as a second witness to what is stored. Reading combines the configuration levels into
 * effective values plus a source, and reports the global values beside them; setting and clearing
 * act on the repository's level alone. The fixture saves the home file before a test and restores
 * it afterwards, which lets tests rewrite it. Tables and helpers use null for a missing key and an
 * empty string for a key that is set to nothing.
 */
#include "core/remotes/identity.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "core/base/git2.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using tw::test::TestRepo;
namespace fs = std::filesystem;

namespace {

using Text = std::optional<std::string>;

RepoPtr open_repo(const fs::path& path) { return tw::test::open_git2(path); }

// HOME and XDG_CONFIG_HOME must be set before these two helpers run, since a null from getenv
// cannot become a path.
fs::path home_config() { return fs::path(std::getenv("HOME")) / ".gitconfig"; }
// git reads this file besides the one in the home directory, and the home file wins where both set
// a key.
fs::path xdg_config() { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "git" / "config"; }

// Sets (or with null removes) user.name and user.email in one configuration
// file through the git CLI.
void set_user(const fs::path& file, const Text& name, const Text& email) {
    // An empty text is a value and gets written; only null removes the key. Removing a missing key
    // is an error for git, so that branch ignores the status.
    auto apply = [&](const char* key, const Text& value) {
        if (value) {
            tw::test::sh(tw::test::test_root(), {"git", "config", "--file", file.string(), key, *value});
        } else {
            tw::test::sh_status(tw::test::test_root(), {"git", "config", "--file", file.string(), "--unset-all", key});
        }
    };
    apply("user.name", name);
    apply("user.email", email);
}

// Null means the repository's own file lacks the key, whatever outer levels say.
Text local_value(const TestRepo& repo, const std::string& key) {
    std::string out;
    if (repo.git_status({"config", "--local", "--get", key}, &out) != 0) return std::nullopt;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Every test starts from the binary's shared global file and leaves it as it was.
class Identity : public ::testing::Test {
protected:
    void SetUp() override { saved_home_ = tw::test::read_file(home_config()); }
    void TearDown() override {
        tw::test::write_file(home_config(), saved_home_);
        // Most tests create no such file; with the error code, removing a missing one does not
        // throw.
        std::error_code ec;
        fs::remove(xdg_config(), ec);
    }

private:
    std::string saved_home_;
};

}  // namespace

TEST_F(Identity, EffectiveValuesAndTheirSource) {
    struct Pair {
        Text name, email;
    };
    // One value set in the repository is enough for the source "local", even when the name still
    // comes from the global file. Other levels count as "global", yet the last two fields report
    // the home file alone: the XDG case has the name "X" and a null global name. Empty local texts
    // hide "G" and "g@x" instead of falling back to them.
    struct {
        const char* what;
        Pair global, xdg, local;
        Text name, email;
        const char* source;
        Text global_name, global_email;
    } cases[] = {
        {"neither", {}, {}, {}, {}, {}, "none", {}, {}},
        {"global only", {"G", "g@x"}, {}, {}, "G", "g@x", "global", "G", "g@x"},
        {"local only", {}, {}, {"L", "l@x"}, "L", "l@x", "local", {}, {}},
        {"both: local wins", {"G", "g@x"}, {}, {"L", "l@x"}, "L", "l@x", "local", "G", "g@x"},
        {"local e-mail, global name", {"G", {}}, {}, {{}, "l@x"}, "G", "l@x", "local", "G", {}},
        {"another non-local level", {}, {"X", "x@x"}, {}, "X", "x@x", "global", {}, {}},
        {"empty local texts", {"G", "g@x"}, {}, {"", ""}, "", "", "local", "G", "g@x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestRepo repo;
        // Null members also clear what the previous case left in the shared home file.
        set_user(home_config(), c.global.name, c.global.email);
        if (c.xdg.name || c.xdg.email) {
            fs::create_directories(xdg_config().parent_path());
            set_user(xdg_config(), c.xdg.name, c.xdg.email);
        }
        set_user(repo.path() / ".git" / "config", c.local.name, c.local.email);

        // Opened only once the case's files are written, so the result does not depend on an open
        // handle noticing later changes.
        auto r = open_repo(repo.path());
        auto info = identity::read_identity(r.get());
        ASSERT_TRUE(info) << info.error().display();
        EXPECT_EQ(info->name, c.name);
        EXPECT_EQ(info->email, c.email);
        EXPECT_EQ(info->source, c.source);
        EXPECT_EQ(info->global_name, c.global_name);
        EXPECT_EQ(info->global_email, c.global_email);
        std::error_code ec;
        fs::remove(xdg_config(), ec);
    }
}

TEST_F(Identity, JsonKeysInOrder) {
    // The missing e-mail and global name must appear as null, not be left out.
    IdentityInfo info{"N", std::nullopt, "local", std::nullopt, "g@x"};
    EXPECT_EQ(to_json(info), R"({"name":"N","email":null,"source":"local","globalName":null,"globalEmail":"g@x"})");
}

TEST_F(Identity, SetAndClearTouchOnlyTheRepositoryConfiguration) {
    set_user(home_config(), "G", "g@x");
    TestRepo repo;
    auto r = open_repo(repo.path());

    ASSERT_TRUE(identity::set_local_identity(r.get(), "Local Name", "local@example.com"));
    EXPECT_EQ(local_value(repo, "user.name"), "Local Name");
    EXPECT_EQ(local_value(repo, "user.email"), "local@example.com");
    // Read through the handle that made the change, which must see the new values without being
    // reopened.
    auto info = identity::read_identity(r.get());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->source, "local");
    EXPECT_EQ(info->name, "Local Name");
    EXPECT_EQ(info->global_name, "G");

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);  // a second clear finds nothing to remove and still succeeds
        auto st = identity::clear_local_identity(r.get());
        ASSERT_TRUE(st) << st.error().display();
        EXPECT_EQ(local_value(repo, "user.name"), std::nullopt);
        EXPECT_EQ(local_value(repo, "user.email"), std::nullopt);
        info = identity::read_identity(r.get());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->source, "global");
        EXPECT_EQ(info->name, "G");
    }
    // Guards against a write that landed in the global file, which the effective values alone
    // would not reveal.
    EXPECT_EQ(tw::test::read_file(home_config()).find("Local Name"), std::string::npos);

    // Empty texts are written as they are and read back as empty, not null.
    ASSERT_TRUE(identity::set_local_identity(r.get(), "", ""));
    EXPECT_EQ(local_value(repo, "user.name"), "");
    info = identity::read_identity(r.get());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->source, "local");
    EXPECT_EQ(info->name, "");
    EXPECT_EQ(info->email, "");
}

TEST_F(Identity, LockedConfigurationIsReportedAndLosesNothing) {
    TestRepo repo;
    auto r = open_repo(repo.path());
    ASSERT_TRUE(identity::set_local_identity(r.get(), "Kept", "kept@x"));
    fs::path lock = repo.path() / ".git" / "config.lock";
    // git and its library create config.lock to claim the file before rewriting it, so even an
    // empty lock file blocks a writer until it is removed.
    tw::test::write_file(lock, "");

    auto cleared = identity::clear_local_identity(r.get());
    ASSERT_FALSE(cleared);
    EXPECT_NE(cleared.error().display().find("config.lock"), std::string::npos) << cleared.error().display();
    auto set = identity::set_local_identity(r.get(), "Other", "other@x");
    ASSERT_FALSE(set);
    EXPECT_NE(set.error().display().find("config.lock"), std::string::npos) << set.error().display();

    fs::remove(lock);
    // Both values must be intact: the failed clear removed neither of them, and the failed set
    // replaced neither.
    EXPECT_EQ(local_value(repo, "user.name"), "Kept");
    EXPECT_EQ(local_value(repo, "user.email"), "kept@x");
}

TEST_F(Identity, NulInATextIsRefusedBeforeAnyWrite) {
    TestRepo repo;
    auto r = open_repo(repo.path());
    // The name alone would be acceptable, so its absence afterwards shows that both texts are
    // checked before the first write. The explicit length of 6 keeps the bytes from the NUL on;
    // otherwise the text would be just "bad".
    auto st = identity::set_local_identity(r.get(), "Good", std::string("bad\0@x", 6));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().display(), "the e-mail address must not contain a NUL character");
    EXPECT_EQ(local_value(repo, "user.name"), std::nullopt);
}
