#include "core/history/search.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/formats/commit_reader.hpp"
#include "core/base/git2.hpp"
#include "core/base/git_runner.hpp"
#include "core/history/history.hpp"
#include "core/base/text.hpp"

namespace tw {

namespace {

// ---------------------------------------------------------------------------
// The commit search

// A commit's search entry, read from its store as bytes; only a commit whose
// text the plain reading cannot take goes through libgit2's parser.
Result<SearchEntry> read_search_entry(git_repository* repo, RawCommitSource& source, const git_oid& id,
                                      std::string& bytes) {
    if (source.read(id, bytes)) {
        if (std::optional<SearchEntry> entry = search_entry_from_raw(bytes)) return std::move(*entry);
    }
    git_commit* raw = nullptr;
    TW_GIT2_TRY(git_commit_lookup(&raw, repo, &id));
    CommitPtr commit(raw);
    return make_search_entry(raw);
}

// Whether a row answers the (lower-cased) query: its entry's text holds it,
// or its id's lower-case hex text begins with it.
class SearchMatcher {
public:
    explicit SearchMatcher(const std::string& needle) : needle_(needle), searcher_(needle_.begin(), needle_.end()) {}
    bool operator()(const SearchEntry& entry, const git_oid& id) const {
        return id_begins_with(id) || std::search(entry.text.begin(), entry.text.end(), searcher_) != entry.text.end();
    }

private:
    bool id_begins_with(const git_oid& id) const {
        static constexpr char digits[] = "0123456789abcdef";
        if (needle_.size() > GIT_OID_HEXSZ) return false;
        for (size_t i = 0; i < needle_.size(); ++i) {
            const unsigned char byte = id.id[i / 2];
            if (needle_[i] != digits[i % 2 == 0 ? byte >> 4 : byte & 0xF]) return false;
        }
        return true;
    }

    const std::string& needle_;
    std::boyer_moore_horspool_searcher<std::string::const_iterator> searcher_;
};

// Builds the graph's index, taking each commit's entry from the cache or
// reading the commit once and keeping its entry there.
Status build_search_index(CommitGraph& graph, git_repository* repo, GraphCache& cache) {
    std::vector<const SearchEntry*> index;
    index.reserve(graph.nodes.size());
    uint64_t reads = cache.search_reads_by_build;
    cache.search_reads_by_build = 0;
    RawCommitSource source(repo);
    std::string bytes;
    for (const GraphNode& node : graph.nodes) {
        auto known = cache.search_texts.find(node.id);
        if (known != cache.search_texts.end()) {
            index.push_back(&known->second);
            continue;
        }
        ++reads;
        auto entry = read_search_entry(repo, source, node.id, bytes);
        if (!entry) {
            cache.search_reads_last_index = reads;
            return std::move(entry).error();
        }
        index.push_back(&cache.search_texts.emplace(node.id, std::move(*entry)).first->second);
    }
    cache.search_reads_last_index = reads;
    graph.search_index = std::move(index);
    return {};
}

}  // namespace

Result<uint32_t> fill_search_texts(CommitGraph& graph, git_repository* repo, GraphCache& cache, uint32_t from,
                                   const std::function<bool()>& step_aside) {
    if (graph.search_index) return graph.row_count();
    RawCommitSource source(repo);
    std::string bytes;
    uint32_t row = from;
    for (; row < graph.row_count(); ++row) {
        if (step_aside()) return row;
        const git_oid& id = graph.nodes[row].id;
        if (cache.search_texts.contains(id)) continue;
        auto entry = read_search_entry(repo, source, id, bytes);
        if (!entry) return std::move(entry).error();
        cache.search_texts.emplace(id, std::move(*entry));
    }
    // Every text is at hand: the index costs one lookup per row.
    if (Status st = build_search_index(graph, repo, cache); !st) return std::move(st).error();
    return row;
}

namespace {

// The texts a graph build for the search reads on the way.
class SearchTexts : public BuildTexts {
public:
    std::optional<SearchEntry> text_of(std::string_view raw) const override { return search_entry_from_raw(raw); }

    // Keeps the fresh texts; when every row then has one, the search index
    // is made here at once.
    void finish(CommitGraph& graph, GraphCache& cache, std::vector<FreshText> fresh) override {
        cache.search_reads_by_build = fresh.size();
        cache.search_texts.reserve(cache.search_texts.size() + fresh.size());
        // Each fresh text goes to its row straight away; the others are
        // looked up.
        std::vector<const SearchEntry*> index(graph.nodes.size(), nullptr);
        for (FreshText& f : fresh) {
            const SearchEntry* kept = &cache.search_texts.try_emplace(f.id, std::move(f.entry)).first->second;
            if (f.row < index.size()) index[f.row] = kept;
        }
        fresh = {};
        for (uint32_t r = 0; r < index.size(); ++r) {
            if (index[r] != nullptr) continue;
            auto it = cache.search_texts.find(graph.nodes[r].id);
            if (it == cache.search_texts.end()) return;
            index[r] = &it->second;
        }
        graph.search_index = std::move(index);
        cache.search_reads_last_index = cache.search_reads_by_build;
        cache.search_reads_by_build = 0;
    }
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// The summary libgit2 makes of a message: the first paragraph, each run of
// white space that holds a line break folded into one space, other runs
// kept; nothing when the paragraph holds a line of only spaces or tabs (the
// library versions disagree on where such a paragraph ends).
std::optional<std::string> plain_summary(std::string_view message) {
    while (!message.empty() && message.front() == '\n') message.remove_prefix(1);
    std::string out;
    size_t space = std::string_view::npos;
    bool space_has_newline = false;
    for (size_t i = 0; i < message.size(); ++i) {
        char c = message[i];
        if (c == '\n') {
            if (i + 1 == message.size() || message[i + 1] == '\n') break;
            size_t next = i + 1;
            while (next < message.size() && message[next] != '\n' && is_space(message[next])) ++next;
            if (next == message.size() || message[next] == '\n') return std::nullopt;
        }
        if (is_space(c)) {
            if (space == std::string_view::npos) {
                space = i;
                space_has_newline = false;
            }
            space_has_newline |= c == '\n';
        } else {
            if (space != std::string_view::npos) {
                if (space_has_newline) {
                    out.push_back(' ');
                } else {
                    out.append(message.substr(space, i - space));
                }
                space = std::string_view::npos;
            }
            out.push_back(c);
        }
    }
    return out;
}

// The Git run of a code search, with every failure read as "nothing found".
std::string git_output_or_empty(git_repository* repo, const GitArgList& args) {
    auto out = run_git(git_run_dir(repo), args);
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

CodeSearchMode code_search_mode(const std::optional<std::string>& mode) {
    if (!mode) return CodeSearchMode::Text;
    if (*mode == "-G" || *mode == "regex") return CodeSearchMode::Regex;
    if (*mode == "path") return CodeSearchMode::Path;
    return CodeSearchMode::Text;
}

}  // namespace

Result<GitArgList> code_search_args(const std::optional<std::string>& mode, std::string_view trimmed_query,
                                    uint32_t limit) {
    // The query is glued to its option ("-S<text>") so that no query can be
    // read as another option.
    GitArgs args{"log", "--all", "--format=%H", "-n", std::to_string(limit)};
    switch (code_search_mode(mode)) {
        case CodeSearchMode::Text: args.option_joined("-S", trimmed_query); break;
        case CodeSearchMode::Regex: args.option_joined("-G", trimmed_query); break;
        case CodeSearchMode::Path: args.operand(trimmed_query); break;
    }
    return args.finish();
}

Result<GitArgList> code_search_files_args(std::string_view commit_id, std::string_view trimmed_query) {
    // "--root": a root commit's files count as added, so the first commit of a
    // history has files like any other.
    return GitArgs{"diff-tree", "--no-commit-id", "--root", "-r"}
        .option_joined("-S", trimmed_query)
        .add("--name-only")
        .revision(commit_id)
        .finish();
}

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
    return SearchEntry{unicode_lower(text)};
}

std::optional<SearchEntry> search_entry_from_raw(std::string_view raw) {
    // Headers up to the first empty line; the message after it. A NUL ends
    // libgit2's texts early, so such a commit is left to libgit2.
    if (raw.find('\0') != std::string_view::npos) return std::nullopt;
    size_t end_of_headers = raw.find("\n\n");
    std::string_view headers = raw.substr(0, end_of_headers == std::string_view::npos ? raw.size() : end_of_headers + 1);
    std::string_view message =
        end_of_headers == std::string_view::npos ? std::string_view() : raw.substr(end_of_headers + 2);
    // "tree", any "parent" lines, then the author line: "author NAME <EMAIL>
    // ...", with one "<" and one ">".
    if (!headers.starts_with("tree ")) return std::nullopt;
    size_t at = headers.find('\n') + 1;
    while (headers.substr(at).starts_with("parent ")) at = headers.find('\n', at) + 1;
    if (!headers.substr(at).starts_with("author ")) return std::nullopt;
    std::string_view line = headers.substr(at + 7);
    line = line.substr(0, line.find('\n'));
    size_t lt = line.find('<');
    size_t gt = line.find('>');
    if (lt == std::string_view::npos || gt == std::string_view::npos || gt < lt ||
        line.find('<', lt + 1) != std::string_view::npos || line.find('>', gt + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<std::string> summary = plain_summary(message);
    if (!summary) return std::nullopt;
    // No part holds a NUL (checked above), so each is whole as libgit2 gives it.
    const std::string_view name = trimmed(line.substr(0, lt));
    const std::string_view email = trimmed(line.substr(lt + 1, gt - lt - 1));
    std::string text;
    text.reserve(summary->size() + name.size() + email.size() + 2);
    auto append_valid = [&text](std::string_view part) {
        if (is_valid_utf8(part)) text.append(part);
    };
    append_valid(*summary);
    text += '\n';
    append_valid(name);
    text += '\n';
    append_valid(email);
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return SearchEntry{std::move(text)};
    }
    return SearchEntry{unicode_lower(text)};
}

Result<CommitGraph> build_graph_for_search(git_repository* repo, GraphCache& cache, GraphScope scope) {
    SearchTexts texts;
    return build_commit_graph(repo, cache, scope, &texts);
}

Result<std::vector<GraphRow>> search_graph_commits(CommitGraph& graph, git_repository* repo, GraphCache& cache,
                                                   std::string_view query, uint32_t limit) {
    const std::string needle = unicode_lower(query);
    std::vector<GraphRow> rows;
    if (needle.empty()) return rows;
    if (!graph.search_index) {
        if (Status st = build_search_index(graph, repo, cache); !st) return std::move(st).error();
    }
    const std::vector<const SearchEntry*>& index = *graph.search_index;
    const SearchMatcher matches(needle);
    for (uint32_t row = 0; row < index.size() && rows.size() < limit; ++row) {
        if (!matches(*index[row], graph.nodes[row].id)) continue;
        auto record = make_graph_row(repo, graph, row);
        if (!record) return std::move(record).error();
        rows.push_back(std::move(*record));
    }
    return rows;
}

Result<std::optional<std::vector<GraphRow>>> search_graph_prefix(git_repository* repo, GraphScope scope,
                                                                GraphCache& cache, std::string_view query,
                                                                uint32_t limit) {
    const std::string needle = unicode_lower(query);
    if (needle.empty()) return std::optional<std::vector<GraphRow>>();
    auto opened = GraphPrefix::open(repo, scope);
    if (!opened) return std::move(opened).error();
    if (!*opened) return std::optional<std::vector<GraphRow>>();
    GraphPrefix& prefix = **opened;

    // Rows in order, each matched as it is handed out, until `limit` match.
    const SearchMatcher matches(needle);
    RawCommitSource source(repo);
    std::string bytes;
    struct Match {
        uint32_t row;
        GraphPrefix::Row data;
    };
    std::vector<Match> found;
    while (found.size() < limit) {
        std::optional<GraphPrefix::Row> row = prefix.next();
        if (!row) break;
        auto known = cache.search_texts.empty() ? cache.search_texts.end() : cache.search_texts.find(row->id);
        bool match = false;
        if (known != cache.search_texts.end()) {
            match = matches(known->second, row->id);
        } else {
            auto read = read_search_entry(repo, source, row->id, bytes);
            if (!read) return std::move(read).error();
            match = matches(*read, row->id);
        }
        if (match) found.push_back(Match{prefix.rows_handed_out() - 1, std::move(*row)});
    }

    // A row names its parents by row, so the walk goes on until each parent
    // of a found row has one.
    std::unordered_set<uint32_t> awaited;
    for (const Match& m : found) {
        for (uint32_t p : m.data.parent_nodes) {
            if (prefix.row_of_node(p) == CommitTable::npos) awaited.insert(p);
        }
    }
    while (!awaited.empty()) {
        std::optional<GraphPrefix::Row> row = prefix.next();
        if (!row) break;
        awaited.erase(row->node);
    }

    if (!prefix.usable()) return std::optional<std::vector<GraphRow>>();

    std::vector<GraphRow> rows;
    rows.reserve(found.size());
    std::vector<uint32_t> parent_rows;
    for (const Match& m : found) {
        parent_rows.clear();
        for (uint32_t p : m.data.parent_nodes) parent_rows.push_back(prefix.row_of_node(p));
        auto record = make_graph_row(repo, m.data.id, m.row, m.data.lane, parent_rows, m.data.parent_lanes);
        if (!record) return std::move(record).error();
        rows.push_back(std::move(*record));
    }
    return std::optional<std::vector<GraphRow>>(std::move(rows));
}

Result<std::optional<GraphRow>> graph_row_record(const CommitGraph& graph, git_repository* repo, uint32_t row) {
    if (row >= graph.row_count()) return std::optional<GraphRow>();
    auto record = make_graph_row(repo, graph, row);
    if (!record) return std::move(record).error();
    return std::optional<GraphRow>(std::move(*record));
}

Result<std::vector<git_oid>> search_code_ids(std::string_view run_dir, const std::optional<std::string>& mode,
                                             std::string_view query, uint32_t limit, std::stop_token stop) {
    std::vector<git_oid> ids;
    const std::string trimmed = trim_unicode(query);
    if (trimmed.empty()) return ids;
    auto args = code_search_args(mode, trimmed, limit);
    if (!args) return ids;
    EnvPairs env;
    // A path query names a file or folder: no wildcard or ":(...)" magic.
    if (code_search_mode(mode) == CodeSearchMode::Path) env.emplace_back("GIT_LITERAL_PATHSPECS", "1");
    auto out = run_git(run_dir, *args, env, stop);
    if (!out) {
        // A stopped search answers that, never "nothing found".
        if (is_stopped_run(out.error())) return std::move(out).error();
        return ids;
    }
    for (const std::string& line : output_lines(*out)) {
        git_oid id;
        if (git_oid_fromstrn(&id, line.data(), line.size()) < 0) {
            git_error_clear();
            continue;
        }
        ids.push_back(id);
    }
    return ids;
}

std::vector<GraphRow> code_search_graph_rows(const CommitGraph& graph, git_repository* repo,
                                             const std::vector<git_oid>& ids) {
    std::vector<GraphRow> rows;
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
    auto args = code_search_files_args(commit_id, trimmed);
    if (!args) return {};
    return output_lines(git_output_or_empty(repo, *args));
}

}  // namespace tw
