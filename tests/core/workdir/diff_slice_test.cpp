#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/workdir/diff_slice.hpp"
#include "core/base/git2.hpp"

using namespace tw;

namespace {

// The hunks of libgit2's default diff of two texts, every line with its
// numbers, those numbers shifted by `shift` (the lines a slice left out above).
std::string hunks_of(std::string_view old_text, std::string_view new_text, uint32_t shift = 0) {
    ensure_libgit2();
    git_diff_options opts;
    git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
    git_patch* raw = nullptr;
    EXPECT_EQ(git_patch_from_buffers(&raw, old_text.data(), old_text.size(), nullptr, new_text.data(),
                                     new_text.size(), nullptr, &opts),
              0);
    PatchPtr patch(raw);
    auto shifted = [&](int n) { return std::to_string(n <= 0 ? n : n + static_cast<int>(shift)); };
    std::string out;
    for (size_t h = 0; h < git_patch_num_hunks(patch.get()); ++h) {
        const git_diff_hunk* hunk = nullptr;
        size_t count = 0;
        git_patch_get_hunk(&hunk, &count, patch.get(), h);
        // A range of no lines names the line before it, which may be line 0.
        auto start = [&](int s, int n) { return std::to_string(s + (n > 0 || s > 0 ? static_cast<int>(shift) : 0)); };
        out += "@@ -" + start(hunk->old_start, hunk->old_lines) + "," + std::to_string(hunk->old_lines) + " +" +
               start(hunk->new_start, hunk->new_lines) + "," + std::to_string(hunk->new_lines) + "\n";
        for (size_t l = 0; l < count; ++l) {
            const git_diff_line* line = nullptr;
            git_patch_get_line_in_hunk(&line, patch.get(), h, l);
            out += std::string(1, line->origin) + " " + shifted(line->old_lineno) + " " + shifted(line->new_lineno) +
                   " " + std::string(line->content, line->content_len) + "|\n";
        }
    }
    return out;
}

// Texts built to trip a slice: few distinct lines (blank lines, braces, a
// handful of words) so changed blocks can slide and lines have many copies,
// with some unique lines between them.
struct TextMaker {
    std::mt19937 rng;
    explicit TextMaker(uint32_t seed) : rng(seed) {}

    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }

    std::string line(bool repetitive) {
        static const char* common[] = {"", "}", "{", "a", "b", "return;", "x = 1;", "\t", "a\r"};
        if (repetitive || pick(3) != 0) return common[pick(std::size(common))];
        return "line " + std::to_string(pick(1000000));
    }

    std::vector<std::string> lines(size_t n, bool repetitive) {
        std::vector<std::string> out;
        for (size_t i = 0; i < n; ++i) out.push_back(line(repetitive));
        return out;
    }

    // One to three edits close together: insertions, deletions, replacements
    // or a block moved a little way.
    std::vector<std::string> edit(std::vector<std::string> v, bool repetitive) {
        auto it = [&](size_t i) { return v.begin() + static_cast<long>(i); };
        size_t at = v.empty() ? 0 : pick(v.size() + 1);
        size_t edits = 1 + pick(3);
        for (size_t e = 0; e < edits; ++e) {
            at = std::min(v.size(), at + pick(8));
            size_t len = 1 + pick(4);
            switch (pick(4)) {
                case 0: {
                    auto add = lines(len, repetitive);
                    v.insert(it(at), add.begin(), add.end());
                    break;
                }
                case 1:
                    v.erase(it(at), it(std::min(v.size(), at + len)));
                    break;
                case 2:
                    for (size_t i = at; i < std::min(v.size(), at + len); ++i) v[i] = line(repetitive);
                    break;
                default: {
                    size_t end = std::min(v.size(), at + len);
                    std::vector<std::string> block(it(at), it(end));
                    v.erase(it(at), it(end));
                    size_t to = std::min(v.size(), at + pick(12));
                    v.insert(it(to), block.begin(), block.end());
                }
            }
        }
        return v;
    }

    static std::string join(const std::vector<std::string>& v, bool final_newline) {
        std::string out;
        for (size_t i = 0; i < v.size(); ++i) {
            out += v[i];
            if (i + 1 < v.size() || final_newline) out += '\n';
        }
        return out;
    }
};

}  // namespace

// Whatever two texts, a slice the check allows gives exactly the hunks of the
// whole texts, line numbers included; and it is allowed often enough to
// matter. Sizes run past 1,024 lines and repeated lines have hundreds of
// copies, so a line's copies can fall in another class once cut.
TEST(DiffSlice, SameHunksAsTheWholeTexts) {
    size_t sliced = 0, cases = 0;
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        TextMaker make(seed);
        const bool repetitive = make.pick(4) == 0;
        const size_t n = seed % 10 == 0 ? 1500 + make.pick(1500) : 30 + make.pick(600);
        auto base = make.lines(n, repetitive);
        auto changed = make.edit(base, repetitive);
        const std::string old_text = TextMaker::join(base, make.pick(5) != 0);
        const std::string new_text = TextMaker::join(changed, make.pick(5) != 0);
        ++cases;
        auto slice = safe_diff_slice(old_text, new_text, 3);
        if (!slice) continue;
        ++sliced;
        SCOPED_TRACE("seed " + std::to_string(seed));
        ASSERT_LE(slice->old_begin, slice->old_end);
        ASSERT_LE(slice->old_end, old_text.size());
        ASSERT_LE(slice->new_end, new_text.size());
        std::string_view o(old_text), w(new_text);
        ASSERT_EQ(hunks_of(o.substr(slice->old_begin, slice->old_end - slice->old_begin),
                           w.substr(slice->new_begin, slice->new_end - slice->new_begin), slice->lines_above),
                  hunks_of(old_text, new_text));
    }
    EXPECT_GT(sliced, cases / 2) << sliced << " of " << cases;
}

TEST(DiffSlice, RefusedWhereNothingIsGained) {
    const std::string many = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "line " + std::to_string(i) + "\n";
        return s;
    }();
    struct {
        const char* name;
        std::string old_text, new_text;
    } cases[] = {
        {"equal texts", many, many},
        {"a NUL byte", many + std::string("\0\n", 2), many + "x\n"},
        {"change at both ends", "first\n" + many + "last\n", "FIRST\n" + many + "LAST\n"},
        {"empty side", "", many},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(safe_diff_slice(c.old_text, c.new_text, 3).has_value());
    }
    // One line changed in the middle: only the lines around it are diffed.
    std::string edited = many;
    edited.replace(edited.find("line 50\n"), 8, "changed\n");
    auto slice = safe_diff_slice(many, edited, 3);
    ASSERT_TRUE(slice.has_value());
    EXPECT_LT(slice->old_end - slice->old_begin, 200u);
    EXPECT_EQ(hunks_of(std::string_view(many).substr(slice->old_begin, slice->old_end - slice->old_begin),
                       std::string_view(edited).substr(slice->new_begin, slice->new_end - slice->new_begin),
                       slice->lines_above),
              hunks_of(many, edited));
}
