#include "core/formats/pack_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tests/support/test_env.hpp"

using namespace tw;
namespace fs = std::filesystem;
using tw::test::TestRepo;

namespace {

std::string objects_of(const TestRepo& repo) { return (repo.path() / ".git/objects/").string(); }

std::set<const PackFile*> packs_of(const PackList& list) {
    std::set<const PackFile*> out;
    for (const auto& p : list.packs()) out.insert(p.get());
    return out;
}

}  // namespace

// A list holds the packs as they were when it was made; the next list shares
// the packs whose files are untouched, adds a pack written since, drops one
// removed, and opens again a pack whose file was replaced.
TEST(PackList, SharesUnchangedPacksAndSeesEveryChange) {
    TestRepo repo;
    repo.commit("one", {{"a.txt", "a\n"}});
    repo.git({"repack", "-q"});
    const auto first = PackList::of(objects_of(repo));
    ASSERT_EQ(first->packs().size(), 1u);
    const uint64_t first_count = first->object_count();
    EXPECT_EQ(first_count, 3u);  // commit, tree, blob
    EXPECT_EQ(packs_of(*PackList::of(objects_of(repo))), packs_of(*first)) << "the untouched pack is opened again";

    repo.commit("two", {{"b.txt", "b\n"}});
    repo.git({"repack", "-q"});  // a second pack with the new objects only
    const auto second = PackList::of(objects_of(repo));
    ASSERT_EQ(second->packs().size(), 2u);
    EXPECT_EQ(first->packs().size(), 1u) << "a list made before does not change";
    EXPECT_EQ(second->object_count(), first_count + 3);

    // One pack of everything in place of the two.
    repo.git({"repack", "-adq"});
    const auto third = PackList::of(objects_of(repo));
    ASSERT_EQ(third->packs().size(), 1u);
    EXPECT_EQ(third->object_count(), 6u);
    // The earlier lists still read their packs, removed or not.
    uint32_t entry = 0;
    EXPECT_TRUE(first->packs()[0]->index.find(first->packs()[0]->index.ids, entry));

    // A pack whose file is replaced (same name, other bytes) is checked
    // again: here it no longer matches its index and is left out.
    fs::path pack_file;
    for (const auto& e : fs::directory_iterator(repo.path() / ".git/objects/pack")) {
        if (e.path().extension() == ".pack") pack_file = e.path();
    }
    std::string bytes = tw::test::read_file(pack_file);
    bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 1);
    fs::remove(pack_file);
    tw::test::write_file(pack_file, bytes);
    EXPECT_TRUE(PackList::of(objects_of(repo))->packs().empty());
}

// No folder, or a folder without packs, gives an empty list.
TEST(PackList, MissingFoldersGiveNoPacks) {
    TestRepo repo;
    for (const std::string& dir : {std::string(), objects_of(repo), (repo.path() / "nowhere/").string()}) {
        SCOPED_TRACE(dir);
        const auto list = PackList::of(dir);
        EXPECT_TRUE(list->packs().empty());
        EXPECT_EQ(list->object_count(), 0u);
    }
}
