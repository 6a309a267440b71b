/*
 * Answers large diffs in parts and checks that the parts add up to the whole. Below 10000 lines
 * answer_json gives the plain FileDiff JSON; from there on it gives a handle, compact hunk records
 * and the first texts, and the remaining texts are fetched from the store with `lines`.
 * `join_pages` plays the reader and rebuilds the full form, which must equal to_json of the same
 * diff. The store holds a limited number of diffs and forgets the least recently used one, and
 * line numbers that the compact form cannot express keep the whole form.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/workdir/diff.hpp"
#include "core/workdir/diff_pages.hpp"
#include "core/base/json.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using tw::test::TestRepo;
using nlohmann::json;

namespace {

std::string lines_of(const std::string& prefix, int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += prefix + std::to_string(i) + "\n";
    return s;
}

FileDiff unstaged_diff(const TestRepo& repo, const std::string& file) {
    // The repository is closed on return while the diff lives on, so the diff must own its texts.
    RepoPtr handle = tw::test::open_git2(repo.path());
    auto diff = diff_workdir_file(handle.get(), file, false, false);
    EXPECT_TRUE(diff) << diff.error().display();
    // The function returns a value and so cannot stop the test with ASSERT; an empty diff lets the
    // caller's own checks fail instead.
    return diff ? std::move(*diff) : FileDiff{};
}

json texts_of(const DiffPageStore& store, uint64_t handle, uint64_t start, uint64_t count) {
    auto texts = store.lines(handle, start, count);
    EXPECT_TRUE(texts) << texts.error().display();
    return texts ? json::parse(to_json(*texts)) : json::array();
}

// The FileDiff JSON a paged answer stands for, its texts read in pages of
// `page` lines the way the page reads them: kinds and numbers from the hunk
// records, texts from the first answer and then from the store.
json join_pages(const DiffPageStore& store, const json& paged, uint64_t page) {
    std::vector<std::string> texts = paged["lines"].get<std::vector<std::string>>();
    const uint64_t total = paged["lineCount"].get<uint64_t>();
    while (texts.size() < total) {
        // The number of texts held so far is also the index of the next one wanted, because starts
        // count from 0 over the whole diff, not per hunk.
        json more = texts_of(store, paged["handle"].get<uint64_t>(), texts.size(), page);
        EXPECT_FALSE(more.empty());
        // An empty page would otherwise repeat the same request forever.
        if (more.empty()) break;
        for (auto& t : more) texts.push_back(t.get<std::string>());
    }
    // The order in which keys are set here does not matter: nlohmann's json sorts object keys, so
    // equal content gives equal dumps.
    json diff = json::object();
    for (const char* key : {"path", "oldPath", "status", "isBinary", "isSubmodule", "lfsOld", "lfsNew"})
        diff[key] = paged[key];
    diff["hunks"] = json::array();
    size_t at = 0;
    for (const json& h : paged["hunks"]) {
        json hunk = {{"header", h["header"]}, {"lines", json::array()}};
        uint32_t old_no = h["oldStart"].get<uint32_t>();
        uint32_t new_no = h["newStart"].get<uint32_t>();
        // Each character stands for one line. With both starts at 5, the kinds " -+" give context
        // 5/5, deletion 6/null and addition null/6.
        for (char k : h["kinds"].get<std::string>()) {
            json line;
            line["kind"] = k == '+' ? "addition" : k == '-' ? "deletion" : "context";
            // Only the chosen branch runs, so an added line leaves the old counter alone, and a
            // deleted line leaves the new one alone below.
            line["oldLineno"] = k == '+' ? json(nullptr) : json(old_no++);
            line["newLineno"] = k == '-' ? json(nullptr) : json(new_no++);
            // `at` keeps counting across hunks, since the texts form one flat list; too few of
            // them make at() throw.
            line["content"] = texts.at(at++);
            hunk["lines"].push_back(line);
        }
        diff["hunks"].push_back(hunk);
    }
    // Catches the opposite case, texts that no hunk accounts for.
    EXPECT_EQ(at, texts.size());
    return diff;
}

}  // namespace

TEST(DiffPages, BelowTenThousandLinesTheAnswerIsTheFileDiffItself) {
    TestRepo repo;
    repo.commit("base", {{"keep.txt", "x\n"}});
    struct Case {
        int lines;
        bool paged;
    };
    // The two sizes sit on either side of the limit, and 10000 itself is already paged.
    for (Case c : {Case{9999, false}, Case{10000, true}}) {
        // An untracked file: one hunk of only added lines.
        const std::string name = "new" + std::to_string(c.lines) + ".txt";
        repo.write(name, lines_of("line ", c.lines));
        FileDiff diff = unstaged_diff(repo, name);
        ASSERT_EQ(file_diff_line_count(diff), static_cast<size_t>(c.lines));
        const std::string whole = to_json(diff);
        DiffPageStore store;
        json answer = json::parse(store.answer_json(diff));
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(answer.contains("handle"), c.paged);
        if (!c.paged) {
            // Both sides pass through the same parser, so only content is compared, not spacing or
            // key order.
            EXPECT_EQ(answer.dump(), json::parse(whole).dump());
            continue;
        }
        EXPECT_EQ(answer["lineCount"], c.lines);
        EXPECT_EQ(answer["lines"].size(), kFirstPageLines);
        EXPECT_EQ(answer["hunks"][0]["kinds"], std::string(c.lines, '+'));
        EXPECT_EQ(join_pages(store, answer, 4096).dump(), json::parse(whole).dump());
    }
}

TEST(DiffPages, PagesJoinToExactlyTheWholeAnswer) {
    // Many hunks of every kind of line, a last line without a line break,
    // CR LF endings and text that is not valid UTF-8.
    std::string before, after;
    // Edits fall only on multiples of ten, far enough apart for the usual three context lines to
    // leave them in separate hunks. Where rules meet, deletion wins: row 280 is divisible by 40
    // and 70 and is dropped, and row 440 is dropped without its added line.
    for (int i = 1; i <= 40000; ++i) {
        std::string text = "row " + std::to_string(i) + (i % 5 == 0 ? "\r\n" : "\n");
        before += text;
        if (i % 40 == 0) continue;                                        // deleted
        if (i % 70 == 0) after += "changed \xff " + std::to_string(i) + "\n";  // replaced
        else after += text;
        if (i % 110 == 0) after += "\tadded after " + std::to_string(i) + "\n";
    }
    after += "no line break at the end";
    TestRepo repo;
    repo.commit("base", {{"big.txt", before}});
    repo.write("big.txt", after);
    FileDiff diff = unstaged_diff(repo, "big.txt");
    // Guards the test itself: a smaller diff would be answered whole and no page would be read.
    ASSERT_GE(file_diff_line_count(diff), kPagedDiffMinLines);
    ASSERT_GT(diff.hunks.size(), 100u);
    const json whole = json::parse(to_json(diff));

    DiffPageStore store;
    json answer = json::parse(store.answer_json(diff));
    ASSERT_TRUE(answer.contains("handle"));
    EXPECT_EQ(answer["hunks"].size(), diff.hunks.size());
    // Pages that end inside a hunk, one page past the end, and one of a single line.
    for (uint64_t page : {1000u, 4999u, 1u << 20, 1u}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(join_pages(store, answer, page).dump(), whole.dump());
    }
}

TEST(DiffPages, LinesOutsideTheDiffOrOfAForgottenDiffAreRefused) {
    TestRepo repo;
    repo.commit("base", {{"keep.txt", "x\n"}});
    repo.write("big.txt", lines_of("line ", 10000));
    const FileDiff diff = unstaged_diff(repo, "big.txt");
    // Two are kept; reading the first makes the second the least recently used.
    DiffPageStore store(2);
    // Every call stores the diff anew under its own handle, even for the same diff, so three calls
    // are enough to overflow a store of two.
    auto answer = [&] { return json::parse(store.answer_json(diff))["handle"].get<uint64_t>(); };
    std::vector<uint64_t> handles{answer(), answer()};
    EXPECT_EQ(texts_of(store, handles[0], 0, 1), json::array({"line 1"}));
    handles.push_back(answer());

    // Starts count from 0, so 9998 is the line numbered 9999, and a count that reaches past the
    // end is cut to the two lines left.
    EXPECT_EQ(texts_of(store, handles[2], 9998, 10), json::array({"line 9999", "line 10000"}));
    // A start equal to the line count is the valid end position and gives an empty page; one more
    // is an error, as the last case below shows.
    EXPECT_EQ(texts_of(store, handles[0], 10000, 10), json::array());
    struct Refused {
        uint64_t handle;
        uint64_t start;
        const char* text;
    };
    // A forgotten handle and one that was not given out get the same answer, since the store has
    // no record of either.
    for (Refused r : {Refused{handles[1], 0, "the lines of this diff are no longer kept: read the diff again"},
                      Refused{999, 0, "the lines of this diff are no longer kept: read the diff again"},
                      Refused{handles[2], 10001, "line 10001 is past the end of the diff (10000 lines)"}}) {
        auto texts = store.lines(r.handle, r.start, 10);
        ASSERT_FALSE(texts);
        EXPECT_EQ(texts.error().display(), r.text);
    }
}

TEST(DiffPages, NumbersThatDoNotRunOnKeepTheWholeForm) {
    FileDiff diff;
    diff.path = "odd.txt";
    DiffHunk& hunk = diff.hunks.emplace_back();
    hunk.header = "@@ -1,10000 +1,10000 @@";
    for (uint32_t i = 1; i <= 10000; ++i) {
        hunk.lines.push_back(DiffLine{DiffLineKind::Context, i, i == 5000 ? i + 7 : i, "same"});
    }
    DiffPageStore store;
    // The diff has 10000 lines and would be paged by size alone. The strings are compared unparsed
    // because the answer must be the plain form itself.
    EXPECT_EQ(store.answer_json(diff), to_json(diff));
}
