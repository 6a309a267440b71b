// Writes a deterministic `git fast-import` stream of a large repository to
// standard output: N commits on a main line with topic branches that merge back,
// touching M files. Usage:
//   gen_repo COMMITS FILES [BRANCHES] | git -C <bare-or-new-repo> fast-import --quiet
// The same arguments always give the same repository (the same object ids).
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

uint64_t rng_state = 0x9E3779B97F4A7C15ull;
uint64_t next_rand() {
    // xorshift64*: small, fast and deterministic.
    rng_state ^= rng_state >> 12;
    rng_state ^= rng_state << 25;
    rng_state ^= rng_state >> 27;
    return rng_state * 2685821657736338717ull;
}

std::string file_name(uint64_t i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "src/d%02" PRIu64 "/d%02" PRIu64 "/file%06" PRIu64 ".txt", i % 97, (i / 97) % 31, i);
    return buf;
}

void emit_blob_inline(const std::string& path, uint64_t version) {
    char body[128];
    int n = std::snprintf(body, sizeof body, "%s version %" PRIu64 "\nline two\nline three\n", path.c_str(), version);
    std::printf("M 100644 inline %s\ndata %d\n%s\n", path.c_str(), n, body);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s COMMITS FILES [BRANCHES]\n", argv[0]);
        return 2;
    }
    const uint64_t commits = std::strtoull(argv[1], nullptr, 10);
    const uint64_t files = std::strtoull(argv[2], nullptr, 10);
    const uint64_t branches = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20;
    if (commits == 0 || files == 0) {
        std::fprintf(stderr, "COMMITS and FILES must be positive\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 20);

    int64_t when = 1500000000;
    uint64_t mark = 0;
    uint64_t main_tip = 0;
    // Open topic branches: name index -> tip mark.
    std::vector<std::pair<uint64_t, uint64_t>> topics;
    uint64_t topic_counter = 0;

    auto commit_header = [&](const std::string& ref, uint64_t from, const char* msg_prefix) {
        ++mark;
        when += 1 + static_cast<int64_t>(next_rand() % 600);
        std::printf("commit %s\nmark :%" PRIu64 "\n", ref.c_str(), mark);
        std::printf("author Bench Author <bench@example.com> %" PRId64 " +0000\n", when);
        std::printf("committer Bench Author <bench@example.com> %" PRId64 " +0000\n", when);
        char msg[96];
        int n = std::snprintf(msg, sizeof msg, "%s %" PRIu64 "\n", msg_prefix, mark);
        std::printf("data %d\n%s", n, msg);
        if (from != 0) std::printf("from :%" PRIu64 "\n", from);
    };

    // The first commit writes every file once, so the tree has M entries.
    commit_header("refs/heads/main", 0, "Initial import");
    for (uint64_t f = 0; f < files; ++f) emit_blob_inline(file_name(f), 0);
    std::printf("\n");
    main_tip = mark;

    for (uint64_t c = 1; c < commits; ++c) {
        uint64_t roll = next_rand() % 100;
        if (roll < 6 && topics.size() < branches) {
            // Start a topic branch from main.
            uint64_t id = topic_counter++;
            std::string ref = "refs/heads/topic/" + std::to_string(id);
            commit_header(ref, main_tip, "Start topic");
            emit_blob_inline(file_name(next_rand() % files), mark);
            std::printf("\n");
            topics.emplace_back(id, mark);
        } else if (roll < 30 && !topics.empty()) {
            // Work on a topic branch.
            auto& t = topics[next_rand() % topics.size()];
            std::string ref = "refs/heads/topic/" + std::to_string(t.first);
            commit_header(ref, t.second, "Topic work");
            emit_blob_inline(file_name(next_rand() % files), mark);
            std::printf("\n");
            t.second = mark;
        } else if (roll < 34 && !topics.empty()) {
            // Merge a topic into main; the branch ref stays behind as history.
            size_t k = next_rand() % topics.size();
            std::string name = "topic/" + std::to_string(topics[k].first);
            commit_header("refs/heads/main", main_tip, ("Merge branch '" + name + "'").c_str());
            std::printf("merge :%" PRIu64 "\n", topics[k].second);
            emit_blob_inline(file_name(next_rand() % files), mark);
            std::printf("\n");
            main_tip = mark;
            topics.erase(topics.begin() + static_cast<long>(k));
        } else {
            commit_header("refs/heads/main", main_tip, "Change");
            uint64_t touched = 1 + next_rand() % 3;
            for (uint64_t t = 0; t < touched; ++t) emit_blob_inline(file_name(next_rand() % files), mark);
            std::printf("\n");
            main_tip = mark;
        }
    }
    std::printf("done\n");
    return 0;
}
