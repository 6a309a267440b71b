/*
 * Checks that list_stash_entries and stash_entry_id agree with git on the order, ids and messages
 * of stash entries, and that an index without an entry gives an error while an empty stash lists
 * as empty.
 */
#include "core/references/stash_list.hpp"

#include <gtest/gtest.h>

#include "core/base/git2.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

TEST(StashList, NoStashIsEmptyAndNotFound) {
    TestRepo repo;
    repo.commit("one");
    RepoPtr handle = open_git2(repo.path());
    auto entries = list_stash_entries(handle.get());
    ASSERT_TRUE(entries);
    EXPECT_TRUE(entries->empty());
    auto id = stash_entry_id(handle.get(), 0);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().display(), "stash entry not found: stash@{0}");
}

TEST(StashList, EntriesNewestFirstAndLookupByIndex) {
    TestRepo repo;
    repo.commit("one", {{"a.txt", "0\n"}});
    for (int i = 1; i <= 3; ++i) {
        repo.write("a.txt", std::to_string(i) + "\n");
        // Each push restores a.txt to "0", so every round has a change to save. The newest entry
        // gets index 0, hence "state 3" there and "state 1" at index 2.
        repo.git({"stash", "push", "-q", "-m", "state " + std::to_string(i)});
    }
    RepoPtr handle = open_git2(repo.path());
    auto entries = list_stash_entries(handle.get());
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const StashEntry& e = (*entries)[i];
        std::string id = repo.git({"rev-parse", "stash@{" + std::to_string(i) + "}"});
        EXPECT_EQ(e.index, i);
        EXPECT_EQ(e.id, id);
        EXPECT_EQ(e.message, repo.git({"log", "-g", "-1", "--format=%gs", "stash@{" + std::to_string(i) + "}"}));
        EXPECT_EQ(e.message, "On main: state " + std::to_string(3 - i));
        auto found = stash_entry_id(handle.get(), i);
        ASSERT_TRUE(found);
        EXPECT_EQ(oid_hex(*found), id);
    }
    // rfind from position 0 is a prefix test; the id that follows differs between runs.
    EXPECT_EQ(to_json((*entries)[0]).rfind("{\"index\":0,\"message\":\"On main: state 3\",\"id\":\"", 0), 0u);
    EXPECT_FALSE(stash_entry_id(handle.get(), 3));
}
