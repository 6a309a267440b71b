/*
 * Checks how commits are read back from a repository: the details of one commit, the verdict on
 * its signature, and the list of recent commits. The parsing tests feed hand-made strings straight
 * to the parsers, while the others build real repositories with the git CLI, open them through
 * libgit2 and compare the answers. Signature tests share one repository and four GnuPG homes made
 * once for the suite, and pick a keyring by setting GNUPGHOME before they ask. History tests give
 * their commits fixed dates, so the expected order does not hang on the clock.
 */
#include "core/history/history.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "core/base/git2.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
namespace fs = std::filesystem;
using tw::test::TestRepo;

namespace {

RepoPtr open_repo(const fs::path& path) { return tw::test::open_git2(path); }

// Sets a variable of this process (which git and gpg inherit) for one scope.
class ScopedEnv {
public:
    // Keeps the name pointer without copying the text, so the name must outlive the object; the
    // callers here pass string literals. The old value is copied before setenv, because the
    // pointer getenv returned may no longer hold it after the variable changes.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // A variable that was unset before is removed again rather than left as an empty string.
    // Nested scopes on the same variable unwind in reverse order, so each one restores the value
    // it found.
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Commits with fixed dates (seconds since the epoch) through the git CLI.
std::string commit_at(const TestRepo& repo, const std::string& message, long committer_time,
                      long author_time = 0, const std::vector<std::string>& extra = {}) {
    // Zero means "same as the committer time", so an author date of exactly the epoch cannot be
    // asked for when the committer time differs.
    if (author_time == 0) author_time = committer_time;
    // The "@" makes git read the number as seconds since the epoch, even for values as small as
    // 1000. Empty commits and empty messages must be allowed, as most callers change no file, and
    // verbatim cleanup keeps the white space and '#' lines that the message tests depend on. After
    // a merge with --no-commit, this same call concludes the merge with the given dates.
    std::vector<std::string> argv = {"env",
                                     "GIT_COMMITTER_DATE=@" + std::to_string(committer_time) + " +0000",
                                     "GIT_AUTHOR_DATE=@" + std::to_string(author_time) + " +0000",
                                     "git", "-C", repo.str(), "commit", "-q", "--allow-empty",
                                     "--allow-empty-message", "--cleanup=verbatim", "-m", message};
    // Extra arguments go after the message, so they are read as further options of git commit.
    argv.insert(argv.end(), extra.begin(), extra.end());
    tw::test::sh(repo.path(), argv);
    return repo.head();
}

// The cast to unsigned char matters: toupper has undefined behaviour for negative values other
// than EOF.
std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Keeps the order of the list, so comparing the result with a vector checks the sequence as well
// as the members.
std::vector<std::string> ids_of(const std::vector<CommitSummary>& list) {
    std::vector<std::string> ids;
    for (const auto& s : list) ids.push_back(s.id);
    return ids;
}

}  // namespace

// ---- parsing git's answer ----------------------------------------------------

TEST(SignatureParsing, BothVocabulariesFromTheSameLetters) {
    // Two vocabularies come from one letter: "U" is "unknown" in the commit details but
    // "good-untrusted" as a signature status. Letters outside the known set give no record in the
    // details, yet still count as signed and "unverifiable" in the other form.
    struct {
        std::string letter;
        std::optional<std::string> details;  // null: no record
        std::string signature;
    } cases[] = {
        {"G", "good", "good"},
        {"B", "bad", "bad"},
        {"U", "unknown", "good-untrusted"},
        {"X", "expired", "expired"},
        {"Y", "expired_key", "expired-key"},
        {"R", "revoked", "revoked"},
        {"E", std::nullopt, "unverifiable"},
        {"N", std::nullopt, "unverifiable"},
        {"g", std::nullopt, "unverifiable"},  // letters are case-sensitive
        {"GG", std::nullopt, "unverifiable"},
        {"", std::nullopt, "unverifiable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letter);
        // The length 13 is needed because the literal holds NUL bytes: 1 + 6 for "Signer" + 1 + 4
        // for "KEY1" + 1 for the newline. Without it the string would end at the first NUL and be
        // empty.
        auto details = parse_details_signature(c.letter + std::string("\0Signer\0KEY1\n", 13));
        // A fatal check, since the expected value is dereferenced below whenever a record was
        // parsed.
        ASSERT_EQ(details.has_value(), c.details.has_value());
        if (details) {
            EXPECT_TRUE(details->is_signed);
            EXPECT_EQ(details->status, *c.details);
            EXPECT_EQ(details->signer, "Signer");
            EXPECT_EQ(details->key, "KEY1");
        }
        // The second parser takes the same three fields on separate lines instead of between NULs,
        // here with no newline after the last one.
        auto signature = parse_signature_lines(c.letter + "\nSigner\nKEY1");
        EXPECT_TRUE(signature.is_signed);
        EXPECT_EQ(signature.status, c.signature);
        EXPECT_EQ(signature.signer, "Signer");
        EXPECT_EQ(signature.key, "KEY1");
    }
}

// A field that is blank after trimming is treated as missing, while the fields after it keep their
// places: " " becomes no signer and " ABC " becomes "ABC". A lone letter still makes a record, but
// empty input makes none.
TEST(SignatureParsing, MissingAndBlankFields) {
    // An empty signer does not stop the key from being read.
    auto d = parse_details_signature(std::string("U\0 \0 ABC \n", 10));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->signer, std::nullopt);
    EXPECT_EQ(d->key, "ABC");
    EXPECT_EQ(parse_details_signature("G")->signer, std::nullopt);
    EXPECT_EQ(parse_details_signature(""), std::nullopt);
}

// The blank second line means no signer, but it still counts as a line; if it were skipped, "KEY"
// would move up and be taken for the signer. The letter is trimmed, so " R " reads as "R", and
// lines that are not there leave their fields null.
TEST(SignatureParsing, LinesDropOneCarriageReturnAndKeepTheThirdLine) {
    auto s = parse_signature_lines("Y\r\n\r\nKEY\r");
    EXPECT_EQ(s.status, "expired-key");
    EXPECT_EQ(s.signer, std::nullopt);
    EXPECT_EQ(s.key, "KEY");
    auto only_letter = parse_signature_lines(" R ");
    EXPECT_EQ(only_letter.status, "revoked");
    EXPECT_EQ(only_letter.signer, std::nullopt);
    EXPECT_EQ(only_letter.key, std::nullopt);
}

// Compares whole JSON text, so the key order and the explicit null for an absent signature are
// part of what is checked. The body has real newlines, whereas the raw string expects them as the
// two characters of the escape. The negative time shows that dates before 1970 keep their sign.
TEST(HistoryJson, DetailsAndSignatureKeysInOrder) {
    CommitDetails d;
    d.id = "abc";
    d.summary = "s";
    d.body = "b\n\nc";
    d.author_name = "A";
    d.author_email = "a@x";
    d.author_time = -5;
    d.committer_name = "C";
    d.committer_email = "c@x";
    d.committer_time = 7;
    d.parent_ids = {"p1", "p2"};
    EXPECT_EQ(to_json(d),
              R"({"id":"abc","summary":"s","body":"b\n\nc","authorName":"A","authorEmail":"a@x","authorTime":-5,)"
              R"("committerName":"C","committerEmail":"c@x","committerTime":7,"parentIds":["p1","p2"],"signature":null})");
    d.signature = SignatureInfo{true, "good", std::nullopt, "K"};
    // The search text ends with two closing braces, the second being that of the whole object, so
    // it also shows that the signature stays the last key.
    EXPECT_NE(to_json(d).find(R"("signature":{"isSigned":true,"status":"good","signer":null,"key":"K"}})"),
              std::string::npos);
}

// ---- commit details and signatures on real commits --------------------------

// One repository with an unsigned commit, a commit signed by a throw-away key,
// and a commit signed by a key that has expired since. Keyrings: the signer's
// own (the key is trusted), one holding only the public key (trust unknown) and
// an empty one (the key cannot be checked).
class SignedCommits : public ::testing::Test {
protected:
    // Runs once for the suite, since making keys is slow. The tests then share this repository and
    // must leave its commits and configuration alone.
    static void SetUpTestSuite() {
        signer_home_ = new_gnupg_home("gnupg-signer");
        public_home_ = new_gnupg_home("gnupg-public");
        empty_home_ = new_gnupg_home("gnupg-empty");
        expired_home_ = new_gnupg_home("gnupg-expired");
        repo_ = new TestRepo();
        unsigned_id_ = repo_->commit("unsigned", {{"a.txt", "a\n"}});

        std::string fpr;
        {
            // The helpers below take no home as an argument: gpg, and the gpg that git starts,
            // find their keyring through this variable. It must therefore be set before any of
            // them is called.
            ScopedEnv home("GNUPGHOME", signer_home_.string());
            gpg({"--quick-gen-key", "Signer One <one@example.com>", "ed25519", "sign", "never"});
            fpr = fingerprint();
            signed_id_ = sign_commit(fpr, "signed");
            std::string armored = gpg({"--export", "--armor"});
            // Switches to the second home for the import only. The export has to come first, while
            // the signer's home is still in force. Only the key itself is carried over, not the
            // owner trust, so a signature checked there is valid but of unknown trust.
            ScopedEnv pub("GNUPGHOME", public_home_.string());
            gpg({"--import"}, armored);
        }
        // The last 16 hex digits of the fingerprint are the long key ID, the form in which the
        // signature check reports the key.
        key_ = fpr.substr(fpr.size() - 16);
        {
            // The key is made and used in the past, and expired two days later.
            ScopedEnv home("GNUPGHOME", expired_home_.string());
            // The key lives from 1 to 3 January 2020, and the signature is dated 2 January, within
            // its life. Signing with the real clock would fail, as the key would already have
            // expired.
            gpg({"--faked-system-time", "20200101T000000", "--quick-gen-key", "Old Key <old@example.com>",
                 "ed25519", "sign", "2d"});
            // Git starts gpg by itself and gives no way here to add the time option, so the option
            // goes into the home's configuration file, which that gpg reads.
            tw::test::write_file(expired_home_ / "gpg.conf", "faked-system-time 20200102T000000\n");
            expired_id_ = sign_commit(fingerprint(), "signed by a key that expired");
            // Must be gone before any test verifies the commit: with the clock still held at 2
            // January 2020 the key would look valid and the verdict would be "good" instead of
            // expired.
            fs::remove(expired_home_ / "gpg.conf");
        }
    }

    static void TearDownTestSuite() {
        // GnuPG runs a separate agent for each home, in the background, and it would outlive the
        // tests. The status is ignored, so a home without a running agent does not fail the
        // teardown.
        for (const auto& home : {signer_home_, public_home_, empty_home_, expired_home_}) {
            ScopedEnv env("GNUPGHOME", home.string());
            std::string out;
            tw::test::sh_status(home, {"gpgconf", "--kill", "gpg-agent"}, &out, &out);
        }
        delete repo_;
        repo_ = nullptr;
    }

    static fs::path new_gnupg_home(const std::string& hint) {
        fs::path dir = tw::test::make_temp_dir(hint);
        // Replaces the permissions instead of adding to them, which leaves the owner alone with
        // access. GnuPG warns about homes that others can enter.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        return dir;
    }

    static std::string gpg(std::vector<std::string> args, const std::string& input = {}) {
        // The options are put in front, because gpg expects them before the command and its
        // arguments. Batch mode keeps it from asking questions that nobody would answer.
        args.insert(args.begin(), {"gpg", "--batch", "--quiet", "--passphrase", ""});
        return tw::test::sh(tw::test::test_root(), args, input);
    }

    // Reads the first "fpr" record of the listing, which belongs to the primary key, so the
    // current home should hold just the key that is wanted. The empty fields show up as a run of
    // colons: in "\nfpr:::::::::ABCD:" the search starts 5 characters on, skips to "A" and stops
    // at the next colon.
    static std::string fingerprint() {
        std::string listing = gpg({"--list-keys", "--with-colons"});
        size_t at = listing.find("\nfpr:");
        size_t start = listing.find_first_not_of(':', at + 5);
        return listing.substr(start, listing.find(':', start) - start);
    }

    static std::string sign_commit(const std::string& key, const std::string& message) {
        // The key is named for this one command with -c, so nothing is written to the shared
        // repository's configuration.
        repo_->git({"-c", "user.signingkey=" + key, "commit", "-q", "-S", "--allow-empty", "-m", message});
        return repo_->head();
    }

    static inline fs::path signer_home_, public_home_, empty_home_, expired_home_;
    static inline TestRepo* repo_ = nullptr;
    static inline std::string unsigned_id_, signed_id_, expired_id_, key_;
};

TEST_F(SignedCommits, UnsignedCommit) {
    ScopedEnv home("GNUPGHOME", signer_home_.string());
    auto repo = open_repo(repo_->path());
    // Both questions are asked about the same commit because they say "unsigned" differently: the
    // details leave the signature null, while the signature query answers with a status of "none".
    auto details = commit_details(repo.get(), unsigned_id_);
    ASSERT_TRUE(details) << details.error().display();
    EXPECT_EQ(details->signature, std::nullopt);
    auto signature = commit_signature(repo.get(), unsigned_id_);
    ASSERT_TRUE(signature) << signature.error().display();
    EXPECT_EQ(to_json(*signature), R"({"isSigned":false,"status":"none","signer":null,"key":null})");
}

// The same signed commit gets three different verdicts, decided by the keyring alone. With the key
// missing, the details drop the signature altogether, but the signature query still says that the
// commit is signed.
TEST_F(SignedCommits, VerdictDependsOnTheKeyring) {
    struct {
        const char* name;
        fs::path home;
        std::string id;
        std::optional<std::string> details;
        std::string signature;
        std::optional<std::string> signer;
    } cases[] = {
        {"trusted key", signer_home_, signed_id_, "good", "good", "Signer One <one@example.com>"},
        {"trust unknown", public_home_, signed_id_, "unknown", "good-untrusted", "Signer One <one@example.com>"},
        {"key missing", empty_home_, signed_id_, std::nullopt, "unverifiable", std::nullopt},
        {"key expired", expired_home_, expired_id_, "expired_key", "expired-key", "Old Key <old@example.com>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv home("GNUPGHOME", c.home.string());
        auto repo = open_repo(repo_->path());
        auto details = commit_details(repo.get(), c.id);
        ASSERT_TRUE(details) << details.error().display();
        ASSERT_EQ(details->signature.has_value(), c.details.has_value());
        if (details->signature) {
            EXPECT_EQ(details->signature->status, *c.details);
            EXPECT_EQ(details->signature->signer, c.signer);
        }
        auto signature = commit_signature(repo.get(), c.id);
        ASSERT_TRUE(signature) << signature.error().display();
        EXPECT_TRUE(signature->is_signed);
        EXPECT_EQ(signature->status, c.signature);
        EXPECT_EQ(signature->signer, c.signer);
        // Holds even for the empty keyring: the signature itself names the key that made it, so
        // the key is known when the signer is not.
        EXPECT_TRUE(signature->key.has_value());
    }
    ScopedEnv home("GNUPGHOME", signer_home_.string());
    auto repo = open_repo(repo_->path());
    EXPECT_EQ(commit_signature(repo.get(), signed_id_)->key, key_);
}

// With this setting git log and git show print gpg's own report along with the requested format,
// which would get in the way of the letter to be parsed. The setting goes into a clone, so the
// shared repository stays as it was; cloning keeps the commit's id and signature.
TEST_F(SignedCommits, ShowSignatureConfigDoesNotDisturbTheVerdict) {
    ScopedEnv home("GNUPGHOME", signer_home_.string());
    TestRepo clone = TestRepo::clone_of(repo_->str());
    clone.git({"config", "log.showSignature", "true"});
    auto repo = open_repo(clone.path());
    auto details = commit_details(repo.get(), signed_id_);
    ASSERT_TRUE(details && details->signature);
    EXPECT_EQ(details->signature->status, "good");
    EXPECT_EQ(commit_signature(repo.get(), signed_id_)->status, "good");
}

TEST_F(SignedCommits, ShortAndUpperCaseIds) {
    ScopedEnv home("GNUPGHOME", signer_home_.string());
    auto repo = open_repo(repo_->path());
    // Seven digits are zero-filled: they name no commit.
    auto short_details = commit_details(repo.get(), signed_id_.substr(0, 7));
    ASSERT_FALSE(short_details);
    EXPECT_EQ(short_details.error().kind(), CoreError::Kind::Git);
    // The two queries differ on an id that names no commit: the details fail, but the signature
    // query answers "none" as it does for an unsigned commit.
    EXPECT_EQ(commit_signature(repo.get(), signed_id_.substr(0, 7))->status, "none");

    // Hex digits are accepted in either case, and the id that comes back is in lower case, not an
    // echo of the argument.
    auto details = commit_details(repo.get(), upper(signed_id_));
    ASSERT_TRUE(details) << details.error().display();
    EXPECT_EQ(details->id, signed_id_);
    ASSERT_TRUE(details->signature);
    EXPECT_EQ(details->signature->status, "good");
    EXPECT_EQ(commit_signature(repo.get(), upper(signed_id_))->status, "good");
}

TEST_F(SignedCommits, MalformedIdsFailWithTheLibraryError) {
    auto repo = open_repo(repo_->path());
    // The ids are empty, one digit longer than a SHA-1, not hexadecimal, and shaped like a
    // command-line option. Both queries must turn down each of them, where the short id above only
    // failed for the details.
    for (const std::string& id : {std::string(), std::string(41, 'a'), std::string("xyz"), std::string("-p")}) {
        SCOPED_TRACE(id);
        auto details = commit_details(repo.get(), id);
        ASSERT_FALSE(details);
        EXPECT_EQ(details.error().kind(), CoreError::Kind::Git);
        auto signature = commit_signature(repo.get(), id);
        ASSERT_FALSE(signature);
        EXPECT_EQ(signature.error().kind(), CoreError::Kind::Git);
    }
}

TEST_F(SignedCommits, GitMissing) {
    ScopedEnv home("GNUPGHOME", signer_home_.string());
    // Hides git from the process search without touching libgit2, which works inside this process.
    // The details treat the signature as optional and still succeed without it; the signature
    // query has nothing else to return, so it reports the failure.
    ScopedEnv path("PATH", "/nonexistent");
    auto repo = open_repo(repo_->path());
    auto details = commit_details(repo.get(), signed_id_);
    ASSERT_TRUE(details) << details.error().display();
    EXPECT_EQ(details->signature, std::nullopt);
    // An unsigned commit needs no git at all.
    EXPECT_EQ(commit_signature(repo.get(), unsigned_id_)->status, "none");
    auto signature = commit_signature(repo.get(), signed_id_);
    ASSERT_FALSE(signature);
    EXPECT_EQ(signature.error().display().rfind("failed to run git: ", 0), 0u) << signature.error().display();
}

// The details can verify a signature without a working directory, whereas the signature query
// demands one. That demand applies only once the commit is known to be signed, so the unsigned
// commit still gets "none".
TEST_F(SignedCommits, BareRepository) {
    ScopedEnv home("GNUPGHOME", signer_home_.string());
    fs::path bare = tw::test::make_temp_dir("bare-clone") / "r.git";
    tw::test::sh(tw::test::test_root(), {"git", "clone", "-q", "--bare", repo_->str(), bare.string()});
    auto repo = open_repo(bare);
    auto details = commit_details(repo.get(), signed_id_);
    ASSERT_TRUE(details) << details.error().display();
    ASSERT_TRUE(details->signature);
    EXPECT_EQ(details->signature->status, "good");
    auto signature = commit_signature(repo.get(), signed_id_);
    ASSERT_FALSE(signature);
    EXPECT_EQ(signature.error().display(), "this repository has no working directory");
    EXPECT_EQ(commit_signature(repo.get(), unsigned_id_)->status, "none");
}

TEST(CommitDetails, FieldsAndMessageKeptByteForByte) {
    TestRepo repo;
    std::string root = commit_at(repo, "root", 1000);
    repo.git({"checkout", "-q", "-b", "side"});
    std::string side = commit_at(repo, "side", 1100);
    repo.git({"checkout", "-q", "main"});
    std::string main = commit_at(repo, "main", 1200);
    // The merge stops before committing so that commit_at can write it with its own message and
    // dates. "main" is checked out at this point, which makes it the first parent and "side" the
    // second.
    repo.git({"merge", "-q", "--no-ff", "--no-commit", "side"});
    // Inner blank lines, a CR, tabs and a '#' line all stay; only the trailing
    // white space goes.
    std::string body = "first paragraph\n  indented line\r\n\n\n\tthird paragraph  x\n\n#not a comment";
    // The author time of 1500 differs from the committer time of 2000, so swapping the two would
    // show.
    std::string merge = commit_at(repo, "Subject line\nwrapped on two lines\n\n" + body + "  \n\n\n", 2000, 1500);

    auto r = open_repo(repo.path());
    auto d = commit_details(r.get(), merge);
    ASSERT_TRUE(d) << d.error().display();
    EXPECT_EQ(d->id, merge);
    // A subject wrapped over several lines is joined with spaces into one summary line, and the
    // body starts only after the blank line.
    EXPECT_EQ(d->summary, "Subject line wrapped on two lines");
    EXPECT_EQ(d->body, body);
    EXPECT_EQ(d->author_name, "Test Author");
    EXPECT_EQ(d->author_email, "author@example.com");
    EXPECT_EQ(d->author_time, 1500);
    EXPECT_EQ(d->committer_name, "Test Committer");
    EXPECT_EQ(d->committer_email, "committer@example.com");
    EXPECT_EQ(d->committer_time, 2000);
    EXPECT_EQ(d->parent_ids, (std::vector<std::string>{main, side}));
    EXPECT_EQ(d->signature, std::nullopt);

    auto first = commit_details(r.get(), root);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->parent_ids.empty());
    EXPECT_EQ(first->body, "");
}

// ---- recent commits --------------------------------------------------------

TEST(RecentCommits, EmptyRepositoryAndLimitZero) {
    TestRepo empty;
    auto r = open_repo(empty.path());
    // In a repository with no commits and no branches, an unborn HEAD is an empty history and not
    // an error.
    for (uint64_t limit : {0u, 5u}) {
        auto list = recent_commits(r.get(), limit);
        ASSERT_TRUE(list) << list.error().display();
        EXPECT_TRUE(list->empty());
    }
    TestRepo repo;
    repo.commit("one");
    auto r2 = open_repo(repo.path());
    auto none = recent_commits(r2.get(), 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(RecentCommits, UnbornHeadWithOtherBranchesIsNotFound) {
    TestRepo repo;
    repo.commit("one");
    repo.git({"checkout", "-q", "--orphan", "fresh"});
    auto r = open_repo(repo.path());
    // Once another branch exists, an unborn HEAD is an error. It is reported even for a limit of
    // zero, so the limit must not be used as a shortcut before HEAD is resolved.
    for (uint64_t limit : {0u, 10u}) {
        auto list = recent_commits(r.get(), limit);
        ASSERT_FALSE(list);
        EXPECT_EQ(list.error().kind(), CoreError::Kind::Git);
        EXPECT_EQ(list.error().display(), "reference 'refs/heads/fresh' not found");
    }
}

TEST(RecentCommits, MergeHistoryNewestFirstNeverBeforeAChild) {
    // a <- b <- c (c is older than its parent b) and a <- s, merged as m.
    TestRepo repo;
    std::string a = commit_at(repo, "a", 1000);
    std::string b = commit_at(repo, "b", 2000);
    std::string c = commit_at(repo, "c", 500, 5000);
    repo.git({"checkout", "-q", "-b", "side", a});
    std::string s = commit_at(repo, "s", 3000);
    repo.git({"checkout", "-q", "main"});
    repo.git({"merge", "-q", "--no-ff", "--no-commit", "side"});
    std::string m = commit_at(repo, "m", 4000);
    repo.git({"branch", "other", a});
    repo.git({"checkout", "-q", "other"});
    // The newest commit of all, on a branch HEAD does not reach. It would come first if the walk
    // started from every branch.
    commit_at(repo, "not reachable from HEAD later", 9000);
    repo.git({"checkout", "-q", "main"});

    auto r = open_repo(repo.path());
    auto all = recent_commits(r.get(), 100);
    ASSERT_TRUE(all) << all.error().display();
    // By time alone the order would be m, s, b, a, c, as c is dated 500. But b is the parent of c
    // and has to wait for it: after m the choice is between s (3000) and c (500), so s goes first,
    // then c, and only then b and a.
    EXPECT_EQ(ids_of(*all), (std::vector<std::string>{m, s, c, b, a}));
    EXPECT_EQ((*all)[0].parent_ids, (std::vector<std::string>{c, s}));
    EXPECT_TRUE((*all)[4].parent_ids.empty());
    // The time is the committer's, not the author's.
    EXPECT_EQ((*all)[2].time, 500);

    // The limit cuts the ordered list, so a shorter list is the start of the longer one.
    auto two = recent_commits(r.get(), 2);
    ASSERT_TRUE(two);
    EXPECT_EQ(ids_of(*two), (std::vector<std::string>{m, s}));
}

// The three commits are one second apart, so the newest comes first and the indexes below are
// certain. Empty and all-blank messages both give an empty summary, and the indent of a wrapped
// second line shrinks to a single space.
TEST(RecentCommits, SummaryFields) {
    TestRepo repo;
    std::string empty_msg = commit_at(repo, "", 1000);
    std::string blank_msg = commit_at(repo, "\n\n  \n", 1001);
    std::string wrapped = commit_at(repo, "first line\n  second line\n\nbody", 1002);
    auto r = open_repo(repo.path());
    auto list = recent_commits(r.get(), 10);
    ASSERT_TRUE(list) << list.error().display();
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].id, wrapped);
    EXPECT_EQ((*list)[0].summary, "first line second line");
    EXPECT_EQ((*list)[0].author_name, "Test Author");
    EXPECT_EQ((*list)[0].author_email, "author@example.com");
    EXPECT_EQ((*list)[0].short_id, repo.git({"rev-parse", "--short=7", wrapped}));
    EXPECT_EQ((*list)[1].id, blank_msg);
    EXPECT_EQ((*list)[1].summary, "");
    EXPECT_EQ((*list)[2].id, empty_msg);
    EXPECT_EQ((*list)[2].summary, "");
}

TEST(RecentCommits, ShortIdFollowsCoreAbbrev) {
    TestRepo repo;
    std::string id = repo.commit("one");
    // Written before the repository is opened, so the handle sees the setting from the start. The
    // abbreviation then follows the user's configuration: 12 digits here, not the usual 7.
    repo.git({"config", "core.abbrev", "12"});
    auto r = open_repo(repo.path());
    auto list = recent_commits(r.get(), 1);
    ASSERT_TRUE(list) << list.error().display();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].short_id, id.substr(0, 12));
}
