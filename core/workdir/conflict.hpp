// The back end of the conflict editor: the conflict blocks of a working-tree
// text file, rewriting the file with one block settled, and whole-file reads
// and writes of working-tree text. Only the working-tree file is touched:
// nothing is staged, git is not run, and the repository state stays as it is.
#pragma once

#include <git2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace tw {

// One plain run (`lines`) or one conflict block (`ours`, `theirs`) of a file,
// as the page shows it. Marker lines and base sections appear nowhere.
struct ConflictSegment {
    bool is_conflict = false;
    std::vector<std::string> lines;
    std::vector<std::string> ours;
    std::vector<std::string> theirs;
};
void write_json(std::string& out, const ConflictSegment& v);

// The parse result: a plain chunk holds `lines`; a conflict chunk holds its two
// sections and `raw`, every line of the block from the opening marker through
// the closing one (labels and base section included), so that a block left
// alone can be written back exactly.
struct ConflictChunk {
    bool is_conflict = false;
    std::vector<std::string> lines;
    std::vector<std::string> ours;
    std::vector<std::string> theirs;
    std::vector<std::string> raw;
};

// The lines of a text: cut after every LF, the LF and one CR right before it
// removed; a last piece without LF is a line as it stands (a CR at its end
// stays). An empty text has no lines.
std::vector<std::string> split_text_lines(std::string_view text);

// The chunks of a text in file order. A block opened and not closed fails with
// "unterminated conflict markers in file".
Result<std::vector<ConflictChunk>> parse_conflicts(std::string_view text);

// The absolute path of a repository-relative `file`. Refuses with
// "invalid repository path: {file}" an empty path, a leading "/" and any ".."
// component ("." components are accepted and dropped); also refuses a NUL
// byte, a path inside a ".git" folder and a path whose parent folders pass
// through a symbolic link. NoWorkdir for a bare repository.
Result<std::string> resolve_workdir_path(git_repository* repo, std::string_view file);

// The file's whole text, unchanged; must be UTF-8. Errors read
// "failed to read {file}: {reason}". A file that is a symbolic link is read
// only when its target lies inside the working tree.
Result<std::string> read_workdir_text(git_repository* repo, std::string_view file);

// Replaces (or creates) the file with exactly `content`. The new text goes to a
// temporary file beside it, which is then renamed over the file, so a failed
// write leaves the old file whole; the file's permission bits are kept.
// Missing parent folders are not created. Errors read
// "failed to write {file}: {reason}".
Status write_workdir_text(git_repository* repo, std::string_view file, std::string_view content);

// The segments of the file (read, parsed, `raw` dropped).
Result<std::vector<ConflictSegment>> load_conflict_segments(git_repository* repo, std::string_view file);

// Rewrites the file with block number `block` (counted from 0 among the
// conflict blocks only) replaced by "ours", "theirs" or "both" (ours then
// theirs). Other blocks stay as they were, markers included. The file is
// written back with LF line ends, ending in LF exactly when it did before.
Status apply_conflict_choice(git_repository* repo, std::string_view file, uint64_t block, std::string_view choice);

// The same with the lines of `text` as the replacement.
Status apply_conflict_text(git_repository* repo, std::string_view file, uint64_t block, std::string_view text);

}  // namespace tw
