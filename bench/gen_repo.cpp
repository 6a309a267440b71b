// Writes a deterministic `git fast-import` stream of a large repository to
// standard output: N commits on a main line with topic branches that merge back,
// touching M files. Besides those, one long file (HOT_PATH) is edited a few
// lines at a time in thousands of main-line commits, and near the end one
// commit (tagged RENAME_TAG) moves every one of the M files into "moved/",
// editing one in twenty on the way. Usage:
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

constexpr const char* kHotPath = "src/hot/module.txt";
constexpr uint64_t kHotLines = 3000;
constexpr const char* kRenameTag = "refs/tags/bench-mass-rename";

void emit_data(const std::string& path, const std::string& body) {
    std::printf("M 100644 inline %s\ndata %zu\n", path.c_str(), body.size());
    std::fwrite(body.data(), 1, body.size(), stdout);
    std::printf("\n");
}

// The long file: numbered lines, a few of them rewritten, inserted or removed
// by each edit.
class HotFile {
public:
    HotFile() {
        for (uint64_t i = 0; i < kHotLines; ++i) lines_.push_back(line_text(i, 0));
    }
    void edit(uint64_t mark) {
        uint64_t changes = 1 + next_rand() % 4;
        for (uint64_t k = 0; k < changes; ++k) {
            size_t at = next_rand() % lines_.size();
            uint64_t what = next_rand() % 10;
            if (what == 0 && lines_.size() < kHotLines * 2) {
                lines_.insert(lines_.begin() + static_cast<long>(at), line_text(at, mark));
            } else if (what == 1 && lines_.size() > kHotLines / 2) {
                lines_.erase(lines_.begin() + static_cast<long>(at));
            } else {
                lines_[at] = line_text(at, mark);
            }
        }
    }
    void emit() const {
        std::string body;
        for (const std::string& l : lines_) body += l;
        emit_data(kHotPath, body);
    }

private:
    static std::string line_text(uint64_t i, uint64_t mark) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "    value_%06" PRIu64 " = compute(%" PRIu64 ", rev %" PRIu64 ");\n", i,
                      (i * 2654435761u) % 100000, mark);
        return buf;
    }
    std::vector<std::string> lines_;
};

// The version each generated file holds on main (topic branches never merge
// their trees into main: a merge commit keeps main's tree plus its own change).
std::vector<uint64_t> versions;

void emit_blob_inline(uint64_t file, uint64_t version, bool on_main) {
    const std::string path = file_name(file);
    if (on_main) versions[file] = version;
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
    HotFile hot;
    versions.assign(files, 0);
    commit_header("refs/heads/main", 0, "Initial import");
    for (uint64_t f = 0; f < files; ++f) emit_blob_inline(f, 0, true);
    hot.emit();
    std::printf("\n");
    main_tip = mark;
    const uint64_t rename_at = commits > 100 ? commits - 20 : 0;

    for (uint64_t c = 1; c < commits; ++c) {
        uint64_t roll = next_rand() % 100;
        if (c == rename_at) {
            commit_header("refs/heads/main", main_tip, "Move every file");
            for (uint64_t f = 0; f < files; ++f) {
                std::string from = file_name(f);
                std::printf("R %s moved/%s\n", from.c_str(), from.c_str());
                if (f % 20 == 7) {
                    // One line added to three: similar enough to count as a rename.
                    char body[160];
                    std::snprintf(body, sizeof body, "%s version %" PRIu64 "\nline two\nline three\nline four, new\n",
                                  from.c_str(), versions[f]);
                    emit_data("moved/" + from, body);
                }
            }
            std::printf("\n");
            main_tip = mark;
            std::printf("reset %s\nfrom :%" PRIu64 "\n\n", kRenameTag, mark);
        } else if (roll < 6 && topics.size() < branches) {
            // Start a topic branch from main.
            uint64_t id = topic_counter++;
            std::string ref = "refs/heads/topic/" + std::to_string(id);
            commit_header(ref, main_tip, "Start topic");
            emit_blob_inline(next_rand() % files, mark, false);
            std::printf("\n");
            topics.emplace_back(id, mark);
        } else if (roll < 30 && !topics.empty()) {
            // Work on a topic branch.
            auto& t = topics[next_rand() % topics.size()];
            std::string ref = "refs/heads/topic/" + std::to_string(t.first);
            commit_header(ref, t.second, "Topic work");
            emit_blob_inline(next_rand() % files, mark, false);
            std::printf("\n");
            t.second = mark;
        } else if (roll < 34 && !topics.empty()) {
            // Merge a topic into main; the branch ref stays behind as history.
            size_t k = next_rand() % topics.size();
            std::string name = "topic/" + std::to_string(topics[k].first);
            commit_header("refs/heads/main", main_tip, ("Merge branch '" + name + "'").c_str());
            std::printf("merge :%" PRIu64 "\n", topics[k].second);
            emit_blob_inline(next_rand() % files, mark, true);
            std::printf("\n");
            main_tip = mark;
            topics.erase(topics.begin() + static_cast<long>(k));
        } else {
            commit_header("refs/heads/main", main_tip, "Change");
            uint64_t touched = 1 + next_rand() % 3;
            for (uint64_t t = 0; t < touched; ++t) emit_blob_inline(next_rand() % files, mark, true);
            if (next_rand() % 33 == 0) {
                hot.edit(mark);
                hot.emit();
            }
            std::printf("\n");
            main_tip = mark;
        }
    }
    std::printf("done\n");
    return 0;
}
