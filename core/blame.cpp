#include "core/blame.hpp"

#include <cstring>
#include <unordered_map>

#include "core/git2.hpp"
#include "core/json.hpp"
#include "core/staging.hpp"
#include "core/text.hpp"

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
// follows the last "\n" is a line only when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text) {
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

// A commit's summary, looked up once per commit and call. A commit that cannot
// be read gives "" rather than failing the whole blame.
class SummaryCache {
public:
    explicit SummaryCache(git_repository* repo) : repo_(repo) {}

    const std::string& of(const git_oid& id) {
        std::string key(reinterpret_cast<const char*>(id.id), GIT_OID_RAWSZ);
        auto it = cache_.find(key);
        if (it != cache_.end()) return it->second;
        std::string summary;
        git_commit* raw = nullptr;
        if (git_commit_lookup(&raw, repo_, &id) == 0) {
            CommitPtr commit(raw);
            const char* text = git_commit_summary(commit.get());
            summary = text != nullptr ? utf8_lossy(text) : std::string();
        } else {
            git_error_clear();
        }
        return cache_.emplace(std::move(key), std::move(summary)).first->second;
    }

private:
    git_repository* repo_;
    std::unordered_map<std::string, std::string> cache_;
};

}  // namespace

Result<std::vector<BlameLine>> blame_lines(git_repository* repo, std::string_view file) {
    auto path = check_index_path(file);
    if (!path) return std::move(path).error();
    const std::string shown(file);

    git_reference* head_raw = nullptr;
    TW_GIT2_TRY(git_repository_head(&head_raw, repo));
    ReferencePtr head(head_raw);
    git_object* tree_raw = nullptr;
    TW_GIT2_TRY(git_reference_peel(&tree_raw, head.get(), GIT_OBJECT_TREE));
    TreePtr tree(reinterpret_cast<git_tree*>(tree_raw));

    // HEAD's file is looked up before the blame runs: libgit2's blame gives the
    // same "does not exist" error for a file HEAD lacks but leaks memory on
    // that path, and a binary file is refused without blaming it first.
    git_tree_entry* entry_raw = nullptr;
    TW_GIT2_TRY(git_tree_entry_bypath(&entry_raw, tree.get(), path->c_str()));
    TreeEntryPtr entry(entry_raw);
    git_blob* blob_raw = nullptr;
    TW_GIT2_TRY(git_blob_lookup(&blob_raw, repo, git_tree_entry_id(entry.get())));
    BlobPtr blob(blob_raw);
    if (git_blob_is_binary(blob.get())) return CoreError::message("cannot blame binary file " + shown);

    git_blame* blame_raw = nullptr;
    TW_GIT2_TRY(git_blame_file(&blame_raw, repo, path->c_str(), nullptr));
    BlamePtr blame(blame_raw);

    const std::string text = utf8_lossy(std::string_view(static_cast<const char*>(git_blob_rawcontent(blob.get())),
                                                         static_cast<size_t>(git_blob_rawsize(blob.get()))));
    const std::vector<std::string_view> lines = split_lines(text);

    SummaryCache summaries(repo);
    std::vector<BlameLine> out;
    out.reserve(lines.size());
    uint32_t number = 0;
    for (std::string_view content : lines) {
        ++number;
        const git_blame_hunk* hunk = git_blame_get_hunk_byline(blame.get(), number);
        if (hunk == nullptr) continue;
        BlameLine line;
        line.line = number;
        line.id = oid_hex(hunk->final_commit_id);
        line.short_id = line.id.substr(0, 8);
        if (const git_signature* sig = hunk->final_signature) {
            line.author_name = utf8_or_empty(sig->name);
            line.time = static_cast<int64_t>(sig->when.time);
        }
        line.summary = summaries.of(hunk->final_commit_id);
        line.content = std::string(content);
        out.push_back(std::move(line));
    }
    return out;
}

}  // namespace tw
