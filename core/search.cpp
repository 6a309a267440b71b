#include "core/search.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>

#include "core/git2.hpp"
#include "core/git_runner.hpp"
#include "core/history.hpp"
#include "core/text.hpp"

namespace tw {

namespace {

// ---------------------------------------------------------------------------
// The commit search

// Builds the graph's index, taking each commit's entry from the cache or
// reading the commit once and keeping its entry there.
Status build_search_index(CommitGraph& graph, git_repository* repo, GraphCache& cache) {
    std::vector<SearchEntry> index;
    index.reserve(graph.nodes.size());
    uint64_t reads = 0;
    for (const GraphNode& node : graph.nodes) {
        auto known = cache.search_texts.find(node.id);
        if (known != cache.search_texts.end()) {
            index.push_back(known->second);
            continue;
        }
        git_commit* raw = nullptr;
        int rc = git_commit_lookup(&raw, repo, &node.id);
        ++reads;
        if (rc < 0) {
            cache.search_reads_last_index = reads;
            return CoreError::from_libgit2(rc);
        }
        CommitPtr commit(raw);
        SearchEntry entry = make_search_entry(raw);
        cache.search_texts.emplace(node.id, entry);
        index.push_back(std::move(entry));
    }
    cache.search_reads_last_index = reads;
    graph.search_index = std::move(index);
    return {};
}

// The Git run of a code search, with every failure read as "nothing found".
std::string git_output_or_empty(git_repository* repo, const std::vector<std::string>& args,
                                const EnvPairs& env = {}) {
    auto out = run_git(git_run_dir(repo), args, env);
    return out ? std::move(*out) : std::string();
}

// The lines of git's output: split at LF, one CR before the LF dropped,
// trimmed, empty ones left out.
std::vector<std::string> output_lines(std::string_view out) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string_view::npos) end = out.size();
        std::string_view line = out.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string trimmed = trim_unicode(line);
        if (!trimmed.empty()) lines.push_back(std::move(trimmed));
        start = end + 1;
    }
    return lines;
}

// How search_code matches: text added or removed (the default), a regular
// expression over changed lines, or the commits that touched a path.
enum class CodeSearchMode { Text, Regex, Path };

// The git call of search_code. The query is glued to its option ("-S<text>")
// so that no query can be read as another option, and a path query is taken
// literally (no glob or pathspec magic).
struct CodeSearchCall {
    std::vector<std::string> args;
    EnvPairs env;
};

CodeSearchMode code_search_mode(const std::optional<std::string>& mode) {
    if (!mode) return CodeSearchMode::Text;
    if (*mode == "-G" || *mode == "regex") return CodeSearchMode::Regex;
    if (*mode == "path") return CodeSearchMode::Path;
    return CodeSearchMode::Text;
}

CodeSearchCall code_search_call(CodeSearchMode mode, std::string_view trimmed_query, uint32_t limit) {
    CodeSearchCall call;
    call.args = {"log", "--all", "--format=%H", "-n", std::to_string(limit)};
    switch (mode) {
        case CodeSearchMode::Text:
            call.args.push_back("-S" + std::string(trimmed_query));
            break;
        case CodeSearchMode::Regex:
            call.args.push_back("-G" + std::string(trimmed_query));
            break;
        case CodeSearchMode::Path:
            // The query names a file or folder: no wildcard or ":(...)" magic.
            call.args.push_back("--");
            call.args.emplace_back(trimmed_query);
            call.env.emplace_back("GIT_LITERAL_PATHSPECS", "1");
            break;
    }
    return call;
}

}  // namespace

SearchEntry make_search_entry(git_commit* commit) {
    std::string text = utf8_or_empty(git_commit_summary(commit));
    text += '\n';
    if (const git_signature* author = git_commit_author(commit)) {
        text += utf8_or_empty(author->name);
        text += '\n';
        text += utf8_or_empty(author->email);
    } else {
        text += '\n';
    }
    return SearchEntry{unicode_lower(text), oid_hex(*git_commit_id(commit))};
}

Result<std::vector<GraphRow>> search_graph_commits(CommitGraph& graph, git_repository* repo, GraphCache& cache,
                                                   std::string_view query, uint32_t limit) {
    const std::string needle = unicode_lower(query);
    std::vector<GraphRow> rows;
    if (needle.empty()) return rows;
    if (!graph.search_index) {
        if (Status st = build_search_index(graph, repo, cache); !st) return std::move(st).error();
    }
    const std::vector<SearchEntry>& index = *graph.search_index;
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    for (uint32_t row = 0; row < index.size() && rows.size() < limit; ++row) {
        const SearchEntry& entry = index[row];
        bool match = entry.hex_id.starts_with(needle) ||
                     std::search(entry.text.begin(), entry.text.end(), searcher) != entry.text.end();
        if (!match) continue;
        auto record = make_graph_row(repo, graph, row);
        if (!record) return std::move(record).error();
        rows.push_back(std::move(*record));
    }
    return rows;
}

Result<std::optional<GraphRow>> graph_row_record(const CommitGraph& graph, git_repository* repo, uint32_t row) {
    if (row >= graph.row_count()) return std::optional<GraphRow>();
    auto record = make_graph_row(repo, graph, row);
    if (!record) return std::move(record).error();
    return std::optional<GraphRow>(std::move(*record));
}

std::vector<GraphRow> search_code_rows(const CommitGraph& graph, git_repository* repo,
                                       const std::optional<std::string>& mode, std::string_view query,
                                       uint32_t limit) {
    std::vector<GraphRow> rows;
    const std::string trimmed = trim_unicode(query);
    if (trimmed.empty()) return rows;
    CodeSearchCall call = code_search_call(code_search_mode(mode), trimmed, limit);
    std::vector<git_oid> ids;
    for (const std::string& line : output_lines(git_output_or_empty(repo, call.args, call.env))) {
        git_oid id;
        if (git_oid_fromstrn(&id, line.data(), line.size()) < 0) {
            git_error_clear();
            continue;
        }
        ids.push_back(id);
    }
    if (ids.empty()) return rows;

    // One pass over the graph finds the row of every printed id (ids are
    // unique in a graph, so the first row with an id is its only row).
    std::unordered_map<git_oid, uint32_t, OidHash, OidEqual> wanted;
    for (const git_oid& id : ids) wanted.emplace(id, UINT32_MAX);
    size_t unresolved = wanted.size();
    for (uint32_t row = 0; row < graph.row_count() && unresolved > 0; ++row) {
        auto it = wanted.find(graph.nodes[row].id);
        if (it != wanted.end() && it->second == UINT32_MAX) {
            it->second = row;
            --unresolved;
        }
    }
    for (const git_oid& id : ids) {
        uint32_t row = wanted.at(id);
        if (row == UINT32_MAX) continue;  // outside the graph's scope
        auto record = graph_row_record(graph, repo, row);
        if (record && *record) rows.push_back(std::move(**record));
    }
    return rows;
}

std::vector<std::string> code_search_files(git_repository* repo, std::string_view commit_id, std::string_view query) {
    const std::string trimmed = trim_unicode(query);
    if (trimmed.empty()) return {};
    // "--root": a root commit's files count as added, so the first commit of a
    // history has files like any other. The id comes from the page: after
    // "--end-of-options" it can only name a revision, never switch on an option
    // such as "--output".
    std::vector<std::string> args = {"diff-tree",   "--no-commit-id", "--root", "-r", "-S" + trimmed,
                                     "--name-only", "--end-of-options", std::string(commit_id)};
    return output_lines(git_output_or_empty(repo, args));
}

}  // namespace tw
