#include "core/formats/pack_objects.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/git2.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using tw::test::TestRepo;
namespace fs = std::filesystem;

namespace {

// Many versions of a few files in a few folders, so that repacking stores
// most trees and blobs as deltas, in chains.
void write_history(TestRepo& repo) {
    std::string text;
    for (int i = 0; i < 120; ++i) text += "line " + std::to_string(i) + " of a file that changes a little each time\n";
    for (int c = 0; c < 40; ++c) {
        text.replace(text.find("line " + std::to_string(c * 3)), 4, "LINE");
        repo.commit("c" + std::to_string(c), {{"a/big.txt", text},
                                               {"a/b/small" + std::to_string(c % 3) + ".txt", std::to_string(c) + "\n"},
                                               {"top.txt", text.substr(0, size_t(c) * 50)}});
    }
}

std::vector<git_oid> all_objects(const TestRepo& repo) {
    std::istringstream lines(repo.git({"cat-file", "--batch-all-objects", "--batch-check=%(objectname)"}));
    std::vector<git_oid> ids;
    for (std::string hex; std::getline(lines, hex);) {
        git_oid id;
        EXPECT_EQ(git_oid_fromstr(&id, hex.c_str()), 0);
        ids.push_back(id);
    }
    return ids;
}

struct Stored {
    git_object_t type;
    std::string bytes;
};

Stored libgit2_read(git_repository* repo, const git_oid& id) {
    git_odb* odb_raw = nullptr;
    EXPECT_EQ(git_repository_odb(&odb_raw, repo), 0);
    OdbPtr odb(odb_raw);
    git_odb_object* obj = nullptr;
    EXPECT_EQ(git_odb_read(&obj, odb_raw, &id), 0);
    Stored s{git_odb_object_type(obj),
             std::string(static_cast<const char*>(git_odb_object_data(obj)), git_odb_object_size(obj))};
    git_odb_object_free(obj);
    return s;
}

// An entry's header: its type, and its size in 4 bits and then 7 a byte.
std::string entry_header(int type, uint64_t size) {
    std::string h;
    uint8_t c = static_cast<uint8_t>((type << 4) | (size & 15));
    for (size >>= 4; size != 0; size >>= 7) {
        h.push_back(static_cast<char>(c | 0x80));
        c = size & 0x7f;
    }
    h.push_back(static_cast<char>(c));
    return h;
}

std::string deflated(const std::string& bytes) {
    uLongf size = compressBound(bytes.size());
    std::string out(size, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                       bytes.size()),
              Z_OK);
    out.resize(size);
    return out;
}

void put_be32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>(v >> shift));
}

// Writes the entries as a pack with its index (version 2) to
// `<objects>/pack/pack-hand.*`, the entries in order, entry k listed under
// the id made of the byte k + 1 twenty times; gives the ids.
std::vector<git_oid> write_hand_pack(const fs::path& objects, const std::vector<std::string>& entries) {
    std::string pack = "PACK";
    put_be32(pack, 2);
    put_be32(pack, static_cast<uint32_t>(entries.size()));
    std::vector<uint32_t> offsets;
    for (const std::string& e : entries) {
        offsets.push_back(static_cast<uint32_t>(pack.size()));
        pack += e;
    }
    const std::string checksum(GIT_OID_RAWSZ, '\x5a');
    pack += checksum;
    std::string idx = "\377tOc";
    put_be32(idx, 2);
    for (uint32_t b = 0; b < 256; ++b) put_be32(idx, static_cast<uint32_t>(std::min<size_t>(b, entries.size())));
    std::vector<git_oid> ids(entries.size());
    for (size_t k = 0; k < entries.size(); ++k) {
        std::memset(ids[k].id, static_cast<int>(k + 1), GIT_OID_RAWSZ);
        idx.append(reinterpret_cast<const char*>(ids[k].id), GIT_OID_RAWSZ);
    }
    for (size_t k = 0; k < entries.size(); ++k) put_be32(idx, 0);
    for (uint32_t o : offsets) put_be32(idx, o);
    idx += checksum + std::string(GIT_OID_RAWSZ, '\0');
    tw::test::write_file(objects / "pack/pack-hand.pack", pack);
    tw::test::write_file(objects / "pack/pack-hand.idx", idx);
    return ids;
}

}  // namespace

// Sizes an entry declares are checked against the data, not trusted to size
// a buffer: entries that claim a gigabyte for a few bytes (a whole object, a
// delta, the result a delta names) are refused without the memory ever
// being taken, while the intact entry next to them still reads.
TEST(PackObjects, ASizeAnEntryClaimsTakesNoMemoryItsDataDoesNotFill) {
    TestRepo repo;
    const std::string text = "hello\n";
    constexpr uint64_t gigabyte = uint64_t(1) << 30;
    constexpr int blob = 3, ofs_delta = 6;
    // A delta against entry 0 (6 bytes) making `result` bytes by inserting "abc".
    auto delta = [&](uint64_t result) {
        std::string d = "\x06";
        for (; result >= 0x80; result >>= 7) d.push_back(static_cast<char>(0x80 | (result & 0x7f)));
        d.push_back(static_cast<char>(result));
        return d + "\x03" + "abc";
    };
    // Each delta sits right after the last, stored against entry 0 at 12.
    std::vector<std::string> entries = {entry_header(blob, text.size()) + deflated(text),
                                        entry_header(blob, gigabyte) + deflated(text)};
    auto add_delta = [&](uint64_t declared, const std::string& d) {
        size_t at = 12;
        for (const std::string& e : entries) at += e.size();
        std::string back;
        for (uint64_t b = at - 12;;) {
            back.insert(back.begin(), static_cast<char>((back.empty() ? 0 : 0x80) | (b & 0x7f)));
            if ((b >>= 7) == 0) break;
            --b;
        }
        entries.push_back(entry_header(ofs_delta, declared) + back + deflated(d));
    };
    add_delta(gigabyte, delta(3));
    add_delta(delta(gigabyte).size(), delta(gigabyte));
    add_delta(delta(3).size(), delta(3));  // intact: "abc"
    const std::vector<git_oid> ids = write_hand_pack(repo.path() / ".git/objects", entries);
    auto git2 = tw::test::open_git2(repo.path());

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    PackObjects packs(git2.get());
    const std::vector<std::optional<std::string>> expected = {text, std::nullopt, std::nullopt, std::nullopt, "abc"};
    for (size_t k = 0; k < ids.size(); ++k) {
        SCOPED_TRACE(k);
        git_object_t type = GIT_OBJECT_INVALID;
        std::string_view bytes;
        ASSERT_EQ(packs.read(ids[k], type, bytes), expected[k].has_value());
        if (expected[k]) {
            EXPECT_EQ(type, GIT_OBJECT_BLOB);
            EXPECT_EQ(bytes, *expected[k]);
        }
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kilobytes at most in use grew by that much";
}

// Every object of a repacked history reads as libgit2 reads it, with deltas
// against an offset and against an id, in chains, read newest first, oldest
// first and again from what the reader kept; loose objects are not answered.
TEST(PackObjects, EveryPackedObjectReadsAsLibgit2ReadsIt) {
    for (const char* offsets : {"true", "false"}) {
        SCOPED_TRACE(std::string("repack.useDeltaBaseOffset=") + offsets);
        TestRepo repo;
        write_history(repo);
        repo.git({"-c", std::string("repack.useDeltaBaseOffset=") + offsets, "repack", "-adfq", "--depth=20"});
        const std::string loose = repo.commit("loose", {{"loose.txt", "not packed\n"}});
        auto git2 = tw::test::open_git2(repo.path());

        std::vector<git_oid> ids = all_objects(repo);
        ASSERT_GT(ids.size(), 150u);
        // The pack holds chains of deltas.
        const std::string pack_dir = (repo.path() / ".git/objects/pack").string();
        const std::string listing = repo.git({"verify-pack", "-v", pack_dir + "/" + tw::test::sh(pack_dir, {"sh", "-c", "ls *.idx"}).substr(0, 45)});
        EXPECT_NE(listing.find("chain length = 5"), std::string::npos) << listing.substr(listing.size() - 600);
        // The new commit, its root tree and its one new file stay loose.
        const std::string counts = repo.git({"count-objects", "-v"});
        ASSERT_NE(counts.find("count: 3\n"), std::string::npos) << counts;
        git_oid loose_blob;
        ASSERT_EQ(git_oid_fromstr(&loose_blob, repo.git({"rev-parse", loose + ":loose.txt"}).c_str()), 0);

        PackObjects packs(git2.get());
        for (int pass = 0; pass < 3; ++pass) {
            SCOPED_TRACE(pass);
            if (pass == 1) std::reverse(ids.begin(), ids.end());
            size_t read = 0;
            for (const git_oid& id : ids) {
                git_object_t type = GIT_OBJECT_INVALID;
                std::string_view bytes;
                if (!packs.read(id, type, bytes)) {
                    continue;
                }
                ++read;
                char hex[GIT_OID_HEXSZ + 1];
                git_oid_tostr(hex, sizeof hex, &id);
                const Stored expected = libgit2_read(git2.get(), id);
                EXPECT_EQ(type, expected.type) << hex;
                EXPECT_EQ(bytes, expected.bytes) << hex;
            }
            EXPECT_EQ(read, ids.size() - 3);
        }
        git_object_t type = GIT_OBJECT_INVALID;
        std::string_view bytes;
        EXPECT_FALSE(packs.read(loose_blob, type, bytes));
    }
}

// A damaged or cut pack never yields wrong bytes: each object reads as it did
// intact or is not answered (the caller then asks libgit2, which reports it).
// Its type may come out otherwise only when the damage hit the type bits.
TEST(PackObjects, ADamagedPackAnswersRightOrNotAtAll) {
    TestRepo repo;
    write_history(repo);
    repo.git({"repack", "-adfq", "--depth=20"});
    auto git2 = tw::test::open_git2(repo.path());
    const std::vector<git_oid> ids = all_objects(repo);
    std::vector<Stored> intact;
    for (const git_oid& id : ids) intact.push_back(libgit2_read(git2.get(), id));

    const fs::path pack_dir = repo.path() / ".git/objects/pack";
    fs::path pack_file;
    for (const auto& e : fs::directory_iterator(pack_dir)) {
        if (e.path().extension() == ".pack") pack_file = e.path();
    }
    const std::string original = tw::test::read_file(pack_file);
    size_t unread = 0;
    for (size_t step = 0; step < 24; ++step) {
        std::string damaged = original;
        if (step == 23) {
            damaged.resize(original.size() / 2);
        } else {
            // Spread over the objects, past the 12-byte header.
            const size_t at = 12 + (original.size() - 32) * step / 23 + step;
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << (step % 8)));
        }
        fs::remove(pack_file);
        tw::test::write_file(pack_file, damaged);
        PackObjects packs(git2.get());
        for (size_t i = 0; i < ids.size(); ++i) {
            git_object_t type = GIT_OBJECT_INVALID;
            std::string_view bytes;
            if (!packs.read(ids[i], type, bytes)) {
                ++unread;
                continue;
            }
            // zlib's checksum catches damaged data and the sizes catch a
            // damaged length; a flipped type bit in an entry's header is the
            // one damage no reader sees without hashing the object (libgit2's
            // pack backend and git's own reads neither): then only the type
            // may differ, and the callers' type checks send the read back to
            // libgit2, whose lookup hashes it.
            EXPECT_EQ(bytes, intact[i].bytes) << "step " << step;
        }
    }
    // The damage was seen.
    EXPECT_GT(unread, 24u);
}
