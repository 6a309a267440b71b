#include "core/history/blame.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "core/base/git2.hpp"
#include "core/base/git_args.hpp"
#include "core/base/git_runner.hpp"
#include "core/history/history.hpp"
#include "core/base/json.hpp"
#include "core/workdir/staging.hpp"
#include "core/base/text.hpp"

namespace tw {

void write_json(std::string& out, const BlameLine& v) {
    JsonObject o(out);
    o.field("line", v.line)
        .field("id", v.id)
        .field("shortId", v.short_id)
        .field("authorName", v.author_name)
        .field("time", v.time)
        .field("summary", v.summary)
        .field("content", v.content);
}

namespace {

// The file's lines: each ends at "\n" (a "\r" right before it goes too); what
// follows the last "\n" is a line only when it is not empty, and it keeps a
// "\r" at its end (split_lines would drop it).
std::vector<std::string_view> blob_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') --stop;
        lines.push_back(text.substr(start, stop - start));
        start = end + 1;
    }
    return lines;
}

// What a line shows of the commit that last changed it: the author's name and
// time and the summary, read once per commit and call. A commit that cannot be
// read gives its lines an empty summary rather than failing the whole blame.
struct CommitFacts {
    std::string author_name;
    int64_t time = 0;
    std::string summary;
};

class CommitFactsCache {
public:
    explicit CommitFactsCache(git_repository* repo) : repo_(repo) {}

    const CommitFacts& of(const git_oid& id) {
        std::string key(reinterpret_cast<const char*>(id.id), GIT_OID_RAWSZ);
        auto it = cache_.find(key);
        if (it != cache_.end()) return it->second;
        CommitFacts facts;
        git_commit* raw = nullptr;
        if (git_commit_lookup(&raw, repo_, &id) == 0) {
            CommitPtr commit(raw);
            const char* text = git_commit_summary(commit.get());
            facts.summary = text != nullptr ? utf8_lossy(text) : std::string();
            if (const git_signature* author = git_commit_author(commit.get())) {
                facts.author_name = utf8_or_empty(author->name);
                facts.time = static_cast<int64_t>(author->when.time);
            }
        } else {
            git_error_clear();
        }
        return cache_.emplace(std::move(key), std::move(facts)).first->second;
    }

private:
    git_repository* repo_;
    std::unordered_map<std::string, CommitFacts> cache_;
};

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The commit of every line from git's incremental blame output, read as git
// writes it: each entry starts with "<40 hex> <source line> <result line>
// <count>" and covers `count` lines from `result line` on; the other lines of
// an entry (author, summary, filename and so on) are not needed here. Each
// commit's facts are read as soon as git names it, while git goes on with the
// older history. Lines no entry covers stay unset.
class IncrementalBlame {
public:
    IncrementalBlame(size_t line_count, CommitFactsCache& facts) : commits_(line_count), facts_(facts) {}

    void feed(std::string_view chunk) {
        size_t start = 0;
        while (true) {
            size_t end = chunk.find('\n', start);
            if (end == std::string_view::npos) {
                partial_.append(chunk.substr(start));
                return;
            }
            if (partial_.empty()) {
                take_line(chunk.substr(start, end - start));
            } else {
                partial_.append(chunk.substr(start, end - start));
                take_line(partial_);
                partial_.clear();
            }
            start = end + 1;
        }
    }

    const std::vector<std::optional<git_oid>>& commits() const { return commits_; }

private:
    void take_line(std::string_view line) {
        if (line.size() < GIT_OID_HEXSZ + 6 || line[GIT_OID_HEXSZ] != ' ' ||
            !std::all_of(line.begin(), line.begin() + GIT_OID_HEXSZ, is_hex_digit)) {
            return;
        }
        unsigned long long numbers[3] = {0, 0, 0};
        const char* p = line.data() + GIT_OID_HEXSZ;
        const char* stop = line.data() + line.size();
        for (unsigned long long& n : numbers) {
            if (p == stop || *p != ' ') return;
            ++p;
            auto [next, ec] = std::from_chars(p, stop, n);
            if (ec != std::errc() || next == p) return;
            p = next;
        }
        if (p != stop || numbers[1] == 0) return;
        git_oid id;
        if (git_oid_fromstrn(&id, line.data(), GIT_OID_HEXSZ) < 0) {
            git_error_clear();
            return;
        }
        for (unsigned long long k = 0; k < numbers[2]; ++k) {
            unsigned long long at = numbers[1] - 1 + k;
            if (at >= commits_.size()) break;
            commits_[at] = id;
        }
        facts_.of(id);
    }

    std::vector<std::optional<git_oid>> commits_;
    CommitFactsCache& facts_;
    std::string partial_;
};

}  // namespace

Result<GitArgList> blame_args(std::string_view head_id, std::string_view path) {
    // git's blame knows no "--end-of-options"; the revision is our own id,
    // which never starts with "-".
    return GitArgs{"blame", "--incremental", "--no-textconv"}.bare(head_id, "revision").operand(path).finish();
}

Result<std::vector<BlameLine>> blame_lines(git_repository* repo, std::string_view file) {
    auto path = check_index_path(file);
    if (!path) return std::move(path).error();
    const std::string shown(file);

    git_reference* head_raw = nullptr;
    TW_GIT2_TRY(git_repository_head(&head_raw, repo));
    ReferencePtr head(head_raw);
    git_object* commit_raw = nullptr;
    TW_GIT2_TRY(git_reference_peel(&commit_raw, head.get(), GIT_OBJECT_COMMIT));
    CommitPtr head_commit(reinterpret_cast<git_commit*>(commit_raw));
    git_tree* tree_raw = nullptr;
    TW_GIT2_TRY(git_commit_tree(&tree_raw, head_commit.get()));
    TreePtr tree(tree_raw);

    // HEAD's file is looked up before git runs: a file HEAD lacks gets
    // libgit2's "does not exist" error, and a binary file is refused without
    // blaming it first.
    git_tree_entry* entry_raw = nullptr;
    TW_GIT2_TRY(git_tree_entry_bypath(&entry_raw, tree.get(), path->c_str()));
    TreeEntryPtr entry(entry_raw);
    git_blob* blob_raw = nullptr;
    TW_GIT2_TRY(git_blob_lookup(&blob_raw, repo, git_tree_entry_id(entry.get())));
    BlobPtr blob(blob_raw);
    if (git_blob_is_binary(blob.get())) return CoreError::message("cannot blame binary file " + shown);

    const std::string text = utf8_lossy(std::string_view(static_cast<const char*>(git_blob_rawcontent(blob.get())),
                                                         static_cast<size_t>(git_blob_rawsize(blob.get()))));
    const std::vector<std::string_view> lines = blob_lines(text);
    std::vector<BlameLine> out;
    if (lines.empty()) return out;

    // git's blame does the attribution: it follows the file through renames
    // the way the user's git does, much faster than a per-commit rename search
    // over the whole tree. It blames the commit HEAD named when the file was
    // read, so a HEAD that moves meanwhile cannot mix two versions; textconv
    // stays off so that its lines are the blob's lines.
    const std::string head_id = oid_hex(*git_commit_id(head_commit.get()));
    CommitFactsCache facts(repo);
    IncrementalBlame blame(lines.size(), facts);
    auto args = blame_args(head_id, *path);
    if (!args) return std::move(args).error();
    auto blamed = run_git_streaming(git_run_dir(repo), *args, [&](std::string_view chunk) { blame.feed(chunk); });
    if (!blamed) return std::move(blamed).error();
    const std::vector<std::optional<git_oid>>& commits = blame.commits();

    out.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!commits[i]) continue;
        const CommitFacts& f = facts.of(*commits[i]);
        BlameLine line;
        line.line = static_cast<uint32_t>(i + 1);
        line.id = oid_hex(*commits[i]);
        line.short_id = line.id.substr(0, 8);
        line.author_name = f.author_name;
        line.time = f.time;
        line.summary = f.summary;
        line.content = shown_line(lines[i]);
        out.push_back(std::move(line));
    }
    return out;
}

Result<std::vector<BlameLine>> blame_lines_at(const std::string& repo_dir, std::string_view file) {
    git_repository* raw = nullptr;
    TW_GIT2_TRY(open_repository(&raw, repo_dir.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH));
    RepoPtr repo(raw);
    return blame_lines(repo.get(), file);
}

}  // namespace tw
