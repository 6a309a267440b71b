#include "core/workdir/status_scan.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include "tests/support/test_env.hpp"

using namespace tw;
namespace fs = std::filesystem;
using tw::test::TestRepo;

namespace {

// The index of `repo` with its extensions replaced by `extensions` (each
// "<4 letters><be32 length><data>"), and its closing checksum made right.
std::string index_with_extensions(const TestRepo& repo, const std::string& extensions) {
    std::string bytes = tw::test::read_file(repo.path() / ".git/index");
    const size_t tree = bytes.find("TREE");
    bytes.resize(tree == std::string::npos ? bytes.size() - 20 : tree);
    bytes += extensions;
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), sum, &len, EVP_sha1(), nullptr);
    bytes.append(reinterpret_cast<const char*>(sum), len);
    return bytes;
}

std::string extension(const std::string& name, const std::string& data) {
    const auto n = static_cast<uint32_t>(data.size());
    return name + std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + data;
}

}  // namespace

// A named pipe in place of the index file is passed over without waiting for
// a writer: the narrowed way declines, and the general way decides.
TEST(NarrowStatus, NamedPipeInPlaceOfTheIndexDoesNotWait) {
    TestRepo r;
    r.commit("init", {{"a.txt", "a\n"}});
    const fs::path pipe = r.path() / "index-pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    RepoPtr repo = tw::test::open_git2(r.path());
    EXPECT_TRUE(tw::test::returns_in_time([&] { EXPECT_FALSE(narrow_status(repo.get(), r.str() + "/", pipe, 2)); },
                                          [&] { tw::test::release_pipe(pipe); }));
}

// A tree cache whose records nest 60 deep, each claiming a million subtrees
// in about a megabyte, takes no memory on the counts' word: the narrowed way
// declines the index with little memory.
TEST(NarrowStatus, TreeCacheClaimingHugeCountsTakesNoMemoryOnItsWord) {
    TestRepo r;
    r.commit("init", {{"a.txt", "a\n"}});
    std::string records;
    for (int depth = 0; depth < 60; ++depth) records += std::string(depth == 0 ? "" : "d") + '\0' + "-1 1000000\n";
    records += std::string(1 << 20, 'x');
    const fs::path index = r.path() / ".git/index";
    const std::string bytes = index_with_extensions(r, extension("TREE", records));
    fs::remove(index);
    tw::test::write_file(index, bytes);
    const auto peak = tw::test::peak_kib_in_child([&] {
        RepoPtr repo = tw::test::open_git2(r.path());
        return !narrow_status(repo.get(), r.str() + "/", index.string(), 2).has_value();
    });
    ASSERT_TRUE(peak) << "the reading failed or took too much memory";
    EXPECT_LT(*peak, 128 * 1024) << "KiB at the peak";
}
