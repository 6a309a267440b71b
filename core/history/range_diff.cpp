#include "core/history/range_diff.hpp"


#include "core/base/git2.hpp"
#include "core/base/git_args.hpp"
#include "core/base/git_runner.hpp"
#include "core/base/json.hpp"
#include "core/base/process.hpp"
#include "core/base/text.hpp"

namespace tw {

void write_json(std::string& out, const RangeDiffEntry& v) {
    JsonObject o(out);
    o.field("status", v.status)
        .field("oldNum", v.old_num)
        .field("oldId", v.old_id)
        .field("oldShortId", v.old_short_id)
        .field("newNum", v.new_num)
        .field("newId", v.new_id)
        .field("newShortId", v.new_short_id)
        .field("summary", v.summary)
        .field("diffLines", v.diff_lines);
}

void write_json(std::string& out, const RangeDiff& v) {
    JsonObject o(out);
    o.field("range1", v.range1).field("range2", v.range2).field("entries", v.entries);
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// Words of a line split at runs of white space (ASCII, and the other Unicode
// white space as it appears in UTF-8).
std::vector<std::string> words_of(std::string_view line) {
    std::vector<std::string> words;
    std::string_view text = line;
    // Other Unicode white space becomes a blank first, so one split serves all.
    std::string spaced;
    spaced.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        std::string_view ch = text.substr(i, len);
        const bool other_space = ch == "\xC2\x85" || ch == "\xC2\xA0" || ch == "\xE1\x9A\x80" ||
                                 (ch.size() == 3 && ch[0] == '\xE2' && ch[1] == '\x80' &&
                                  ((static_cast<unsigned char>(ch[2]) >= 0x80 && static_cast<unsigned char>(ch[2]) <= 0x8A) ||
                                   ch[2] == '\xA8' || ch[2] == '\xA9' || ch[2] == '\xAF')) ||
                                 ch == "\xE2\x81\x9F" || ch == "\xE3\x80\x80";
        if (other_space) {
            spaced.push_back(' ');
        } else {
            spaced.append(ch);
        }
        i += ch.size();
    }
    size_t i = 0;
    while (i < spaced.size()) {
        while (i < spaced.size() && is_space(spaced[i])) ++i;
        size_t start = i;
        while (i < spaced.size() && !is_space(spaced[i])) ++i;
        if (i > start) words.emplace_back(spaced.substr(start, i - start));
    }
    return words;
}

// A position: digits with an optional "+" before them, trailing ":" dropped.
std::optional<uint64_t> position_of(std::string_view word) {
    while (!word.empty() && word.back() == ':') word.remove_suffix(1);
    return parse_u64(word);
}

// git prints a row of dashes where one side has no commit.
std::optional<std::string> commit_word(const std::vector<std::string>& words, size_t at) {
    if (at >= words.size() || words[at].find('-') != std::string::npos) return std::nullopt;
    return words[at];
}

std::optional<std::string> short_of(const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    return id->substr(0, 8);
}

// The first word of a pair line: the commit's position in its range, or
// dashes where that range has no commit, then ":".
bool is_position_word(std::string_view word) {
    size_t colons = 0;
    while (colons < word.size() && word[word.size() - 1 - colons] == ':') ++colons;
    std::string_view text = word.substr(0, word.size() - colons);
    if (colons == 0 || text.empty()) return false;
    if (text.find_first_not_of('-') == std::string_view::npos) return true;
    return parse_u64(text).has_value();
}

const char* status_of_marker(std::string_view word) {
    if (word == "!") return "modified";
    if (word == "<") return "deleted";
    if (word == "=") return "equal";
    if (word == ">") return "added";
    return nullptr;
}

// git indents every line of a pair's inner diff by four blanks, and a pair
// line by fewer: only to right-align its position under the widest one
// (" 9:" above "10:"). Inner lines can look like
// pairs once their blanks are dropped, a line of code such as "x = a + b;"
// or a test's expected range-diff output ("1:  $(test_oid t1) = 1:  ..."),
// so the indentation decides. Only a range of some ten thousand commits,
// far beyond what git pairs in reasonable time, indents a pair line by four.
constexpr size_t kInnerIndent = 4;

bool indented_as_inner(std::string_view line) {
    size_t blanks = 0;
    while (blanks < line.size() && blanks < kInnerIndent && is_space(line[blanks])) ++blanks;
    return blanks == kInnerIndent;
}

}  // namespace

std::vector<RangeDiffEntry> parse_range_diff(std::string_view output) {
    std::vector<RangeDiffEntry> entries;
    for (std::string_view line : split_lines(output)) {
        std::vector<std::string> words = words_of(line);
        size_t marker = words.size();
        const char* status = nullptr;
        if (words.size() >= 5 && !indented_as_inner(line) && is_position_word(words[0])) {
            for (size_t i = 0; i < words.size() && status == nullptr; ++i) {
                status = status_of_marker(words[i]);
                if (status != nullptr) marker = i;
            }
        }
        if (status == nullptr) {
            if (!entries.empty()) entries.back().diff_lines.emplace_back(line);
            continue;
        }
        RangeDiffEntry entry;
        entry.status = status;
        entry.old_num = position_of(words[0]);
        if (marker >= 2) entry.old_id = commit_word(words, 1);
        if (marker + 1 < words.size()) entry.new_num = position_of(words[marker + 1]);
        entry.new_id = commit_word(words, marker + 2);
        entry.old_short_id = short_of(entry.old_id);
        entry.new_short_id = short_of(entry.new_id);
        for (size_t i = marker + 3; i < words.size(); ++i) {
            if (!entry.summary.empty()) entry.summary.push_back(' ');
            entry.summary += words[i];
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

Result<RangeDiff> run_range_diff(git_repository* repo, std::string_view range1, std::string_view range2) {
    auto workdir = require_workdir(repo);
    if (!workdir) return workdir.error();
    auto list = GitArgs{"range-diff", "--no-color"}.bare(range1, "the first range").bare(range2, "the second range").finish();
    if (!list) return list.error();
    ProcessSpec spec = git_command(*workdir, *list);
    spec.cwd = *workdir;
    ProcessRun run = run_process(spec);
    if (run.failure != ProcessRun::Failure::None) {
        return CoreError::message("failed to run git range-diff: " +
                                  (run.error_text.empty() ? os_error_text(run.error) : run.error_text));
    }
    if (run.exit_code != 0) return CoreError::message("git range-diff failed: " + utf8_lossy(run.err));
    RangeDiff result;
    result.range1 = std::string(range1);
    result.range2 = std::string(range2);
    result.entries = parse_range_diff(utf8_lossy(run.out));
    return result;
}

}  // namespace tw
