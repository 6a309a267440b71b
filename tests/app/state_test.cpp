#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/state.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using tw::test::TestRepo;
namespace fs = std::filesystem;

namespace {

SharedSession lookup(AppState& state, const std::string& path) {
    auto s = get_session(state, path);
    if (!s) throw std::runtime_error(s.error().display());
    return std::move(s).value();
}

}  // namespace

TEST(GetSession, SpellingsOfOneFolderShareOneSession) {
    TestRepo r;
    r.commit("init");
    fs::path link = tw::test::make_temp_dir("links") / "repo-link";
    fs::create_directory_symlink(r.path(), link);
    std::string parent = r.path().parent_path().string();
    std::string name = r.path().filename().string();

    AppState state;
    SharedSession first = lookup(state, r.str());
    for (const std::string& p : {r.str() + "/", r.str() + "//", parent + "/./" + name, parent + "//" + name + "/.",
                                 link.string(), link.string() + "/"}) {
        EXPECT_TRUE(lookup(state, p).same_as(first)) << p;
    }
    EXPECT_EQ(state.sessions.size(), 1u);
    EXPECT_EQ(session_key(link.string()), r.str());
}

TEST(GetSession, SubfolderHasItsOwnSessionOnTheSameRepository) {
    TestRepo r;
    r.commit("init", {{"sub/f.txt", "x\n"}});
    AppState state;
    SharedSession top = lookup(state, r.str());
    SharedSession sub = lookup(state, (r.path() / "sub").string());
    EXPECT_FALSE(sub.same_as(top));
    EXPECT_EQ(state.sessions.size(), 2u);
    // Separate locks: both can be held at once.
    auto a = top.lock();
    auto b = sub.lock();
    EXPECT_EQ(read_repo_info(a->raw())->path, r.str());
    EXPECT_EQ(read_repo_info(b->raw())->path, r.str());
}

TEST(GetSession, FailedOpenStoresNothingAndIsRetried) {
    fs::path dir = tw::test::make_temp_dir("later") / "repo";
    std::string sent = dir.string() + "//";
    AppState state;
    auto missing = get_session(state, sent);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "not a git repository: " + sent);

    fs::create_directories(dir);
    auto plain = get_session(state, sent);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().display(), "not a git repository: " + sent);
    EXPECT_EQ(state.sessions.size(), 0u);

    tw::test::sh(dir, {"git", "init", "-q"});
    EXPECT_TRUE(get_session(state, sent));
    EXPECT_EQ(state.sessions.size(), 1u);
}

TEST(GetSession, ConcurrentFirstLookupsOpenOnce) {
    TestRepo r;
    SessionMap map;
    std::atomic<int> opens{0};
    SessionMap::Opener opener = [&](const std::string& p) {
        ++opens;
        // Widen the window in which an unlocked lookup would open twice.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return Session::open(p);
    };
    std::optional<Result<SharedSession>> got[4];
    std::vector<std::thread> threads;
    for (auto& g : got) threads.emplace_back([&] { g.emplace(map.get(r.str(), opener)); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(opens.load(), 1);
    EXPECT_EQ(map.size(), 1u);
    for (auto& g : got) {
        ASSERT_TRUE(g && *g);
        EXPECT_TRUE((*g)->same_as(got[0]->value()));
    }
}

TEST(GetSession, ThrowingOpenBecomesAnErrorAndLeavesTheMapUsable) {
    TestRepo r;
    SessionMap map;
    auto failed = map.get(r.str(), [](const std::string&) -> Result<Session> { throw std::runtime_error("boom"); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "failed to open the repository " + r.str() + ": boom");
    EXPECT_EQ(map.size(), 0u);
    EXPECT_TRUE(map.get(r.str(), [](const std::string& p) { return Session::open(p); }));
    EXPECT_EQ(map.size(), 1u);
}
