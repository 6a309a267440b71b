// Searches over the commit graph: by summary, author and id through the graph's
// in-memory search index, and by changed code through git's pickaxe options.
// Every answer is a list of graph rows (or paths) in a fixed order; a git run
// that fails answers an empty list, since "nothing found" is all the page can
// act on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <git2.h>

#include "core/base/error.hpp"
#include "core/base/git_args.hpp"
#include "core/history/graph.hpp"

namespace tw {

// The search data of one commit: summary, author name and author e-mail joined
// by line feeds and lower-cased (a part libgit2 gives no valid UTF-8 for is
// empty).
SearchEntry make_search_entry(git_commit* commit);

// The same from a commit's raw bytes, for the plain shapes whose reading is
// certain to match libgit2's; nothing for any other (libgit2 reads those).
std::optional<SearchEntry> search_entry_from_raw(std::string_view raw);

// Builds the graph of `scope` as build_commit_graph does, also keeping in
// `cache` the search text of every commit the build reads, and making the
// graph's search index when every row then has its text (a build for the
// first search reads each commit once).
Result<CommitGraph> build_graph_for_search(git_repository* repo, GraphCache& cache, GraphScope scope);

// Reads into `cache` the search texts of the rows of `graph` from row `from`
// on that it lacks, asking `step_aside` before each row: answers the row to go
// on from, which is the row count once every row has its text (the graph's
// search index is then made as the first search would make it). The work the
// first search would do, done ahead in steps, for the background.
Result<uint32_t> fill_search_texts(CommitGraph& graph, git_repository* repo, GraphCache& cache, uint32_t from,
                                   const std::function<bool()>& step_aside);

// The rows of `graph` whose summary, author name or e-mail contains `query`
// (case-insensitively), or whose id begins with it, at most `limit`, in row
// order. The first non-empty query builds the graph's search index, reusing
// and filling the texts kept in `cache`; an empty query answers nothing and
// reads nothing.
Result<std::vector<GraphRow>> search_graph_commits(CommitGraph& graph, git_repository* repo, GraphCache& cache,
                                                   std::string_view query, uint32_t limit);

// The same answer for the graph of `scope` that is not built yet, when the
// repository's commit-graph file lets its first rows be final before the whole
// history is read: the walk stops once `limit` rows match and their parents
// have rows. Nothing when the file is missing or the query is empty (the
// graph is then built whole). Texts read are kept in `cache` as the index
// build keeps them.
Result<std::optional<std::vector<GraphRow>>> search_graph_prefix(git_repository* repo, GraphScope scope,
                                                                GraphCache& cache, std::string_view query,
                                                                uint32_t limit);

// The row `row` of `graph` as the page sees it; nothing past the last row.
Result<std::optional<GraphRow>> graph_row_record(const CommitGraph& graph, git_repository* repo, uint32_t row);

// Commits of all references whose changes match `query`, at most `limit` as
// git counts them, in git's order. `mode` picks the match: "regex" or "-G" a
// regular expression over changed lines, "path" the commits that touched a
// path (taken literally), anything else the text added or removed. Runs git
// in `run_dir` (git_run_dir) and needs no repository handle, so the caller
// can hold no lock meanwhile; a stop asked for through `stop` ends git and
// answers its error, any other failure answers nothing found.
Result<std::vector<git_oid>> search_code_ids(std::string_view run_dir, const std::optional<std::string>& mode,
                                             std::string_view query, uint32_t limit, std::stop_token stop = {});

// The rows of `graph` of those commits, in the order given; commits outside
// the graph are passed over.
std::vector<GraphRow> code_search_graph_rows(const CommitGraph& graph, git_repository* repo,
                                             const std::vector<git_oid>& ids);

// The git calls of those two searches, `trimmed_query` already trimmed (see
// core/base/git_args.hpp).
Result<GitArgList> code_search_args(const std::optional<std::string>& mode, std::string_view trimmed_query,
                                    uint32_t limit);
Result<GitArgList> code_search_files_args(std::string_view commit_id, std::string_view trimmed_query);

// The paths changed by `commit_id` whose change adds or removes `query` as
// plain text, as git prints them.
std::vector<std::string> code_search_files(git_repository* repo, std::string_view commit_id, std::string_view query);

}  // namespace tw
