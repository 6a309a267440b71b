#include "core/formats/pack_scan.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/base/git2.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
namespace fs = std::filesystem;
using tw::test::TestRepo;

namespace {

// What a scan visits: each commit's bytes by id; fails the test when a
// worker number is out of range or a commit comes twice.
std::map<std::string, std::string> scan(const TestRepo& repo, unsigned threads) {
    const PackScan packs = PackScan::open((repo.path() / ".git/objects/").string());
    std::vector<std::map<std::string, std::string>> seen(threads);
    packs.scan(threads, [&](unsigned worker, const git_oid& id, std::string_view bytes) {
        EXPECT_LT(worker, threads);
        if (worker < threads) seen[worker].emplace(oid_hex(id), std::string(bytes));
    });
    std::map<std::string, std::string> all;
    for (const auto& m : seen) {
        for (const auto& [id, bytes] : m) EXPECT_TRUE(all.emplace(id, bytes).second) << id;
    }
    return all;
}

}  // namespace

// Every commit stored whole in the packs, with its exact bytes, from one
// thread or several; no commit stored as a delta, no other object, nothing
// loose, and nothing from a pack that does not match its index.
TEST(PackScan, VisitsTheCommitsStoredWholeInGoodPacks) {
    TestRepo repo;
    const std::string body(600, 'x');
    for (int i = 0; i < 40; ++i) {
        repo.commit("Change " + std::to_string(i) + "\n\n" + body, {{"f" + std::to_string(i % 3), std::to_string(i)}});
    }
    repo.git({"repack", "-adq", "--window=250", "--depth=50"});
    for (int i = 40; i < 50; ++i) repo.commit("Later " + std::to_string(i), {{"g", std::to_string(i)}});
    repo.git({"repack", "-dq"});  // a second pack next to the first
    repo.commit("Loose", {{"h", "1"}});

    // Each commit the packs store whole, and how many are stored as deltas.
    std::set<std::string> whole;
    size_t deltas = 0;
    for (const auto& o : tw::test::packed_objects(repo)) {
        if (o.type != "commit") continue;
        if (o.delta) {
            ++deltas;
        } else {
            whole.insert(o.id);
        }
    }
    ASSERT_GE(deltas, 10u);
    ASSERT_GE(whole.size(), 8u);
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        const std::map<std::string, std::string> seen = scan(repo, threads);
        std::set<std::string> ids;
        for (const auto& [id, bytes] : seen) {
            ids.insert(id);
            EXPECT_EQ(bytes, tw::test::sh(repo.path(), {"git", "cat-file", "commit", id})) << id;
        }
        EXPECT_EQ(ids, whole);
    }

    // A pack cut short no longer matches its index: none of its commits.
    fs::path later_pack;
    for (const auto& e : fs::directory_iterator(repo.path() / ".git/objects/pack")) {
        if (e.path().extension() != ".pack") continue;
        if (later_pack.empty() || fs::file_size(e.path()) < fs::file_size(later_pack)) later_pack = e.path();
    }
    const std::string later_idx = fs::path(later_pack).replace_extension(".idx").string();
    std::set<std::string> in_later;
    for (const auto& o : tw::test::packed_objects(repo)) {
        if (o.pack == later_idx) in_later.insert(o.id);
    }
    fs::permissions(later_pack, fs::perms::owner_write, fs::perm_options::add);
    fs::resize_file(later_pack, fs::file_size(later_pack) - 1);
    std::set<std::string> expected;
    for (const std::string& id : whole) {
        if (!in_later.count(id)) expected.insert(id);
    }
    ASSERT_LT(expected.size(), whole.size());
    std::set<std::string> ids;
    for (const auto& [id, bytes] : scan(repo, 2)) ids.insert(id);
    EXPECT_EQ(ids, expected);
}

// A pack index whose fanout claims 100 million objects (a sparse file of that
// length, beside a pack whose header claims as many) takes no memory on its
// word: the scan passes it over and reads the good pack beside it.
TEST(PackScan, IndexClaimingHugeCountsTakesNoMemoryOnItsWord) {
    TestRepo repo;
    for (int i = 0; i < 5; ++i) repo.commit("Change " + std::to_string(i), {{"f", std::to_string(i)}});
    repo.git({"repack", "-adq"});
    const std::map<std::string, std::string> expected = scan(repo, 2);
    ASSERT_FALSE(expected.empty());

    const fs::path packs = repo.path() / ".git/objects/pack";
    fs::path real;
    for (const auto& e : fs::directory_iterator(packs)) {
        if (e.path().extension() == ".pack") real = e.path();
    }
    const uint32_t claimed = 100'000'000;
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    std::string pack = tw::test::read_file(real);
    pack.replace(8, 4, be32(claimed));
    tw::test::write_file(packs / "pack-x.pack", pack);
    std::string index = "\377tOc" + be32(2);
    for (uint32_t b = 0; b < 256; ++b) index += be32(static_cast<uint32_t>(uint64_t(claimed) * (b + 1) / 256));
    const uint64_t size = index.size() + uint64_t(claimed) * 28 + 40;
    tw::test::write_file(packs / "pack-x.idx", index);
    fs::resize_file(packs / "pack-x.idx", size);
    {
        // The pack's checksum, as the index records it, then the index's own.
        std::FILE* f = std::fopen((packs / "pack-x.idx").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fseek(f, static_cast<long>(size - 40), SEEK_SET);
        std::fwrite(pack.data() + pack.size() - 20, 1, 20, f);
        std::fclose(f);
    }

    const auto peak = tw::test::peak_kib_in_child([&] { return scan(repo, 2) == expected; });
    ASSERT_TRUE(peak) << "the scan failed or took too much memory";
    EXPECT_LT(*peak, 128 * 1024) << "KiB at the peak";
}
