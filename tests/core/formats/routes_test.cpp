/*
 * Tests two things: a switch that turns the project's own readers of git files off, and a check
 * that refuses damaged repository files. The first test builds one packed repository and asks the
 * readers about its head commit, expecting them to answer or decline as the environment says,
 * while CommitReader must answer either way. The second runs a table of cases: a fresh repository
 * passes the check, one of its files is damaged, and the same check must then fail with the text
 * the damage step returned. Most damage is a few big-endian bytes written at a position that git's
 * file formats fix.
 */
#include "core/formats/routes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <cstring>

#include "core/formats/commit_graph_file.hpp"
#include "core/formats/commit_reader.hpp"
#include "core/formats/index_file.hpp"
#include "core/formats/pack_list.hpp"
#include "core/formats/pack_objects.hpp"
#include "core/formats/store_check.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using tw::test::TestRepo;

// This suite runs with the own readers on and again with them off: the switch
// follows the environment, every reader reads with it off and none with it
// on, and a commit reads the same either way.
TEST(Libgit2Routes, TheSwitchTurnsEveryOwnReaderOff) {
    // Just the exact value "1" turns the own readers off here: an unset variable, an empty one or
    // "0" all leave `own` true. The expectations below follow `own`, so the same test holds in
    // both runs.
    const char* variable = std::getenv(kLibgit2RoutesVariable);
    const bool own = !(variable != nullptr && std::strcmp(variable, "1") == 0);
    EXPECT_EQ(libgit2_routes_only(), !own);

    // The commits are packed and a commit-graph is written so that the own readers have something
    // to find. Without these files an empty pack list or graph would look the same with the switch
    // on or off.
    TestRepo repo;
    repo.commit("one", {{"a.txt", "a\n"}});
    const std::string head_hex = repo.commit("two", {{"b.txt", "b\n"}});
    repo.git({"repack", "-adq"});
    repo.git({"commit-graph", "write", "--reachable"});
    RepoPtr git2 = tw::test::open_git2(repo.path());
    git_oid head;
    ASSERT_EQ(git_oid_fromstr(&head, head_hex.c_str()), 0);

    // `repack -ad` leaves one pack, hence a count of 1 with the own readers on. With them off the
    // list exists but is empty, so callers need no null check for that case.
    EXPECT_EQ(PackList::of(git2.get())->packs().size(), own ? 1u : 0u);
    EXPECT_EQ(CommitGraphFile::load(git2.get()).empty(), !own);
    EXPECT_EQ(CommitLevels::load(git2.get()).empty(), !own);
    IndexFile index;
    EXPECT_EQ(index.load((repo.path() / ".git/index").string()), own);
    PackObjects packs(git2.get());
    git_object_t type = GIT_OBJECT_INVALID;
    std::string_view bytes;
    // With the switch on, a read answers false although the commit is in the pack: it declines,
    // and the caller has to go to libgit2 for the object.
    EXPECT_EQ(packs.read(head, type, bytes), own);
    RawCommitSource source(git2.get(), /*pack_files=*/true);
    std::string raw;
    EXPECT_EQ(source.read(head, raw), own);
    CommitHeader header;
    EXPECT_EQ(source.read_header(head, header), own);

    // No expectation from here on depends on `own`. The reader is built with pack files allowed in
    // both runs, and its result is held against what git itself prints, so both ways must give the
    // same parent and committer time.
    CommitReader reader(git2.get(), /*pack_files=*/true);
    std::vector<git_oid> parents;
    int64_t time = 0;
    ASSERT_EQ(reader.read(head, parents, time), CommitReader::Outcome::Commit);
    ASSERT_EQ(parents.size(), 1u);
    EXPECT_EQ(oid_hex(parents[0]), repo.git({"rev-parse", "HEAD~1"}));
    EXPECT_EQ(std::to_string(time), repo.git({"log", "-1", "--format=%ct"}));
}

// The files libgit2 opens as they stand and trusts are refused by the check
// every command passes first, with or without the own readers, with a text
// that names the file and what is wrong with it: a named pipe (libgit2 would
// wait on it), an offset outside the pack (libgit2 would read past the pack
// and crash), counts the file cannot hold (libgit2 would make room for them,
// or pass the pack over without a word). Each repository passes the check
// before the damage; the damage, done after a check passed, is still seen.
TEST(RepositoryFilesCheck, RefusesFilesLibgit2WouldHangOnCrashOnOrPassOver) {
    namespace fs = std::filesystem;
    using tw::test::be32_bytes;
    using tw::test::overwrite;
    // mkfifo fails when the name is taken, so the file goes first. fs::remove just answers false
    // for a missing file, which lets this serve for the alternates file too, whether or not it
    // exists. The ASSERT leaves the lambda, not the test.
    auto pipe_in_place_of = [](const fs::path& file) {
        fs::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    };
    // Every offset above the first object's in the table of 64-bit offsets.
    auto large_offsets = [](TestRepo& r) {
        // A pack's header is 12 bytes long, so its first object starts at 12, and the threshold in
        // "2,12" moves offsets above that to the 64-bit table. The new index is made beside the
        // old one and renamed over it, so it keeps the name that pairs it with its pack.
        const fs::path idx = tw::test::pack_index_of(r.path());
        const fs::path pack = fs::path(idx).replace_extension(".pack");
        const fs::path made = idx.parent_path() / "large.idx";
        r.git({"index-pack", "--index-version=2,12", "-o", made.string(), pack.string()});
        fs::rename(made, idx);
        return idx;
    };
    // The refusal is matched as a substring. That lets a case stop before a number it does not
    // work out, such as the size of the pack, and still pin the file, the object and the kind of
    // damage.
    struct Case {
        const char* what;
        std::function<void(TestRepo&)> setup;  // before the check that passes
        std::function<std::string(TestRepo&)> damage;  // answers a part of the refusal
    };
    // An empty `{}` for setup means the plain three-commit repository will do. A setup that adds a
    // file, such as the multi-pack index, runs before the first check, which proves that the file
    // is accepted while intact.
    const std::vector<Case> cases = {
        {"a named pipe for the index", {},
         [&](TestRepo& r) {
             pipe_in_place_of(r.path() / ".git/index");
             return "the index file " + (r.path() / ".git/index").string() + " is not a regular file (a named pipe)";
         }},
        {"a named pipe for a pack index", {},
         [&](TestRepo& r) {
             const fs::path idx = tw::test::pack_index_of(r.path());
             pipe_in_place_of(idx);
             return "the pack index " + idx.string() + " is not a regular file (a named pipe)";
         }},
        {"a named pipe for the multi-pack index", [](TestRepo& r) { r.git({"multi-pack-index", "write"}); },
         [&](TestRepo& r) {
             pipe_in_place_of(r.path() / ".git/objects/pack/multi-pack-index");
             return std::string("multi-pack-index is not a regular file (a named pipe)");
         }},
        {"a named pipe for the alternates file", {},
         [&](TestRepo& r) {
             pipe_in_place_of(r.path() / ".git/objects/info/alternates");
             return std::string("alternates is not a regular file (a named pipe)");
         }},
        {"an offset beyond the end of the pack", {},
         [](TestRepo& r) {
             const std::string tree = r.git({"rev-parse", "HEAD^{tree}"});
             const fs::path idx = tw::test::pack_index_of(r.path());
             // 0x10000000 is 268435456. Its top bit is clear, so it is a plain offset into the
             // pack and not a reference to the 64-bit table.
             overwrite(idx, tw::test::pack_offset_position(idx, tree), be32_bytes(0x10000000));
             return "the pack index " + idx.string() + " is damaged: object " + tree +
                    " lies at offset 268435456, beyond the end of its pack of ";
         }},
        {"an offset inside the pack's header", {},
         [](TestRepo& r) {
             const fs::path idx = tw::test::pack_index_of(r.path());
             overwrite(idx, tw::test::pack_offset_position(idx, r.head()), be32_bytes(4));
             return "object " + r.head() + " lies at offset 4, inside the pack's header";
         }},
        {"a 64-bit offset beyond the end of the pack", large_offsets,
         [](TestRepo& r) {
             // The first commit is not the pack's first object: its offset is a 64-bit one.
             const std::string first = r.git({"rev-parse", "HEAD~2"});
             const fs::path idx = tw::test::pack_index_of(r.path());
             const std::string bytes = tw::test::read_file(idx);
             auto be32_at = [&](size_t at) {
                 return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
                        uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
             };
             // An entry with its top bit set holds, in the other 31 bits, a row number in the
             // 64-bit table. The expectation makes sure that setup really moved this object there;
             // otherwise the write below would hit an unrelated place.
             const uint32_t entry = be32_at(tw::test::pack_offset_position(idx, first));
             EXPECT_NE(entry & 0x80000000u, 0u);
             const size_t count = be32_at(8 + 255 * 4);
             // The 64-bit table follows 8 bytes of header, 1024 of counts and 28 per object (20
             // id, 4 checksum, 4 offset). With 9 objects it starts at 8 + 1024 + 252 = 1284, and
             // row 2 is at 1300. The high word 1 and low word 0 make 2^32 = 4294967296.
             overwrite(idx, 8 + 1024 + count * 28 + size_t(entry & 0x7fffffffu) * 8, be32_bytes(1) + be32_bytes(0));
             return "object " + first + " lies at offset 4294967296, beyond the end of its pack of ";
         }},
        {"a 64-bit offset the index does not hold", large_offsets,
         [](TestRepo& r) {
             const fs::path idx = tw::test::pack_index_of(r.path());
             // Row 1000 of a table that has at most one row per object, in a pack of a few
             // objects.
             overwrite(idx, tw::test::pack_offset_position(idx, r.head()), be32_bytes(0x80000000u | 1000));
             return "object " + r.head() + " names a 64-bit offset the index does not hold";
         }},
        {"counts that go down", {},
         [](TestRepo& r) {
             // Position 8 is the first of the 256 running totals. The later ones stay at a
             // handful, so the totals fall from 1000.
             overwrite(tw::test::pack_index_of(r.path()), 8, be32_bytes(1000));
             return std::string("is damaged: its table of object counts goes down");
         }},
        {"a pack index claiming 100,000,000 objects", {},
         [](TestRepo& r) {
             // The last running total is the object count. Raising it alone keeps the totals in
             // ascending order, so the check gets past that rule and has to compare the count with
             // the file's size.
             overwrite(tw::test::pack_index_of(r.path()), 8 + 255 * 4, be32_bytes(100000000));
             return std::string("is damaged: it lists 100000000 objects, more than its ");
         }},
        {"a pack that holds another number of objects", {},
         [](TestRepo& r) {
             const fs::path pack = tw::test::pack_index_of(r.path()).replace_extension(".pack");
             overwrite(pack, 8, be32_bytes(1000));
             return "the pack " + pack.string() + " does not go with its index: it holds 1000 objects where its index lists ";
         }},
        {"an index claiming 2^31-1 entries", {},
         [](TestRepo& r) {
             overwrite(r.path() / ".git/index", 8, be32_bytes(0x7fffffff));
             return "the index file " + (r.path() / ".git/index").string() +
                    " is damaged: it claims 2147483647 entries, more than its ";
         }},
        {"an offset beyond the end of a pack of an alternate object folder",
         [](TestRepo& r) {
             TestRepo other;
             other.commit("other", {{"o.txt", "o\n"}});
             other.git({"repack", "-adq"});
             tw::test::write_file(r.path() / ".git/objects/info/alternates", (other.path() / ".git/objects").string() + "\n");
             tw::test::write_file(r.path() / ".git/other", other.str());
         },
         [](TestRepo& r) {
             const fs::path other = tw::test::read_file(r.path() / ".git/other");
             // The id is cut to its 40 hex digits below, so a line end after it in the output of
             // `sh` does no harm.
             const std::string tree = tw::test::sh(other, {"git", "rev-parse", "HEAD^{tree}"});
             const fs::path idx = tw::test::pack_index_of(other);
             overwrite(idx, tw::test::pack_offset_position(idx, tree.substr(0, 40)), be32_bytes(0x10000000));
             return "the pack index " + idx.string() + " is damaged: object " + tree.substr(0, 40);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestRepo repo;
        repo.commit("one", {{"a.txt", "a\n"}});
        repo.commit("two", {{"b.txt", "b\n"}});
        repo.commit("three", {{"a.txt", "aa\n"}});
        repo.git({"repack", "-adq"});
        if (c.setup) c.setup(repo);
        RepoPtr git2 = tw::test::open_git2(repo.path());
        // Both paths are copied into strings before the damage, and the same two go to both
        // checks, so a different answer can come only from the files.
        const std::string git_dir = git_repository_path(git2.get());
        const std::string common_dir = git_repository_commondir(git2.get());
        ASSERT_EQ(tw::test::error_of(check_repository_files(git_dir, common_dir)), "<ok>");
        const std::string refusal = c.damage(repo);
        const std::string error = tw::test::error_of(check_repository_files(git_dir, common_dir));
        EXPECT_TRUE(tw::test::contains(error, refusal)) << error << "\nwanted: " << refusal;
    }
}
