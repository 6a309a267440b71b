/*
 * Reads commits and trees as raw bytes and parses the plain form of a commit itself. view() finds
 * the bytes, in the pack reader first and then in libgit2's object database backends, and the
 * other reads build on it. CommitReader::read() falls back to libgit2's own commit lookup when no
 * bytes are found or the commit is not in plain form. RawCommitSource passes calls on to a
 * CommitReader without that fallback. Bytes are lent from buffers that a later read may overwrite.
 */
#include "core/formats/commit_reader.hpp"

#include <git2/sys/odb_backend.h>

#include <array>
#include <cstring>

#include "core/formats/routes.hpp"

namespace tw {

namespace {

// The value of each lower-case hex digit; -1 for every other byte.
constexpr std::array<int8_t, 256> hex_values = [] {
    std::array<int8_t, 256> v{};
    v.fill(-1);
    for (int c = '0'; c <= '9'; ++c) v[c] = static_cast<int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) v[c] = static_cast<int8_t>(c - 'a' + 10);
    return v;
}();

// The cast matters where char is signed: a byte above 0x7f would otherwise be a negative index.
int hexval(char c) { return hex_values[static_cast<unsigned char>(c)]; }

// "<prefix><40 lower-case hex>\n" at p; advances p past it.
bool take_oid_line(const char*& p, const char* end, std::string_view prefix, git_oid& out) {
    // For "tree " this is 5 + 40 + 1 = 46 bytes. Checking them all at once keeps every read below
    // within the buffer.
    size_t need = prefix.size() + GIT_OID_HEXSZ + 1;
    if (size_t(end - p) < need || std::memcmp(p, prefix.data(), prefix.size()) != 0) return false;
    const char* h = p + prefix.size();
    for (int i = 0; i < GIT_OID_RAWSZ; ++i) {
        int hi = hexval(h[2 * i]), lo = hexval(h[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // Two digits make one byte: "a3" gives 10 << 4 | 3 = 163. On a later bad digit out is left
        // partly written, while p has not moved.
        out.id[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    if (h[GIT_OID_HEXSZ] != '\n') return false;
    p += need;
    return true;
}

// A signature line in its plain form, "<prefix>name <email> <seconds> <+|-hhmm>\n",
// which libgit2 reads the same way; its seconds go to `time`. Anything else is
// left to libgit2's own parser.
bool take_signature_line(const char*& p, const char* end, std::string_view prefix, int64_t& time) {
    if (size_t(end - p) <= prefix.size() || std::memcmp(p, prefix.data(), prefix.size()) != 0) return false;
    const char* line = p + prefix.size();
    const char* eol = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
    if (eol == nullptr) return false;
    const char* lt = nullptr;
    const char* gt = nullptr;
    // Later brackets replace earlier ones, so the seconds are looked for after the last '>' of the
    // line.
    for (const char* c = line; c < eol; ++c) {
        if (*c == '<') lt = c;
        if (*c == '>') gt = c;
    }
    if (lt == nullptr || gt == nullptr || gt <= lt) return false;
    const char* c = gt + 1;
    if (c >= eol || *c != ' ') return false;
    ++c;
    int64_t value = 0;
    int digits = 0;
    while (c < eol && *c >= '0' && *c <= '9') {
        // Eighteen digits always fit in an int64_t, so the sum cannot overflow; longer numbers are
        // refused.
        if (++digits > 18) return false;
        value = value * 10 + (*c - '0');
        ++c;
    }
    // A negative time ends up here, as its minus sign is not a digit.
    if (digits == 0) return false;
    // " +hhmm" or " -hhmm", then the end of the line.
    if (eol - c != 6 || c[0] != ' ' || (c[1] != '+' && c[1] != '-')) return false;
    for (int i = 2; i < 6; ++i) {
        if (c[i] < '0' || c[i] > '9') return false;
    }
    // The time is stored and p moved only once the whole line has passed.
    time = value;
    p = eol + 1;
    return true;
}

}  // namespace

// The lines must come in the order tree, parents, author, committer; anything after the committer
// line is not looked at. On false, parents and tree may already hold what was read before the
// failure.
bool parse_plain_commit(const char* data, size_t size, std::vector<git_oid>& parents, int64_t& time,
                        git_oid* tree) {
    const char* p = data;
    const char* end = data + size;
    git_oid id;
    parents.clear();
    if (!take_oid_line(p, end, "tree ", id)) return false;
    if (tree != nullptr) *tree = id;
    while (size_t(end - p) >= 7 && std::memcmp(p, "parent ", 7) == 0) {
        // A line that starts as a parent but is malformed fails the whole parse, rather than
        // ending the list with a parent missing.
        if (!take_oid_line(p, end, "parent ", id)) return false;
        parents.push_back(id);
    }
    int64_t author_time = 0;
    if (!take_signature_line(p, end, "author ", author_time)) return false;
    return take_signature_line(p, end, "committer ", time);
}

CommitReader::CommitReader(git_repository* repo, bool pack_files) : repo_(repo) {
    // With the own readers off, no bytes are read past libgit2's parsers:
    // view() finds no store, and every read takes the libgit2 way.
    const bool own = !libgit2_routes_only();
    if (pack_files && own) packs_ = std::make_unique<PackObjects>(repo);
    git_odb* raw = nullptr;
    if (git_repository_odb(&raw, repo) == 0) {
        // The backend pointers collected below are borrowed from this database, so it must be held
        // as long as they are used.
        odb_.reset(raw);
        size_t n = own ? git_odb_num_backends(raw) : 0;
        for (size_t i = 0; i < n; ++i) {
            git_odb_backend* b = nullptr;
            // A backend may come without a read function; view() calls it unchecked, so such a one
            // is left out here.
            if (git_odb_get_backend(&b, raw, i) == 0 && b != nullptr && b->read != nullptr) backends_.push_back(b);
        }
    }
    git_error_clear();
}

bool CommitReader::readable(const git_oid& id) {
    int64_t time = 0;
    // The parents go to a scratch list that each call overwrites; only the outcome counts.
    return read(id, scratch_, time) == Outcome::Commit;
}

CommitReader::Outcome CommitReader::read(const git_oid& id, std::vector<git_oid>& parents, int64_t& time,
                                         const std::function<void(std::string_view)>* raw_sink) {
    git_object_t type = GIT_OBJECT_INVALID;
    std::string_view bytes;
    if (view(id, type, bytes)) {
        // Bytes that were found settle the type, so libgit2 is not asked again about an object
        // that is no commit.
        if (type != GIT_OBJECT_COMMIT) return Outcome::NotCommit;
        if (parse_plain_commit(bytes.data(), bytes.size(), parents, time)) {
            // The sink gets the bytes on this path only. A commit read through libgit2 below also
            // gives Outcome::Commit, but without a call to the sink.
            if (raw_sink != nullptr) (*raw_sink)(bytes);
            return Outcome::Commit;
        }
    }
    git_commit* raw = nullptr;
    if (git_commit_lookup(&raw, repo_, &id) < 0) {
        git_error_clear();
        return Outcome::Failed;
    }
    CommitPtr commit(raw);
    parents.clear();
    unsigned n = git_commit_parentcount(raw);
    for (unsigned i = 0; i < n; ++i) parents.push_back(*git_commit_parent_id(raw, i));
    time = git_commit_time(raw);
    return Outcome::Commit;
}

bool CommitReader::read_raw(const git_oid& id, std::string& out, git_object_t want) {
    git_object_t type = GIT_OBJECT_INVALID;
    std::string_view bytes;
    if (!view(id, type, bytes) || type != want) return false;
    // view() only lends its bytes, so they are copied for the caller to keep.
    out.assign(bytes);
    return true;
}

// Without the pack reader the answer is false, even for an object that lies in a pack.
bool CommitReader::packed(const git_oid& id) { return packs_ && packs_->contains(id); }

// On true, out points into the pack reader's memory or into bytes_, and the next call may
// overwrite either; use or copy it before reading again.
bool CommitReader::view(const git_oid& id, git_object_t& type, std::string_view& out) {
    if (packs_ && packs_->read(id, type, out)) return true;
    for (git_odb_backend* b : backends_) {
        void* data = nullptr;
        size_t len = 0;
        if (b->read(&data, &len, &type, b, &id) != 0) continue;
        // The backend allocated the buffer, so it is copied and handed back to that backend to
        // free.
        bytes_.assign(static_cast<const char*>(data), len);
        git_odb_backend_data_free(b, data);
        // Backends tried earlier may have left a "not found" error behind, which must not outlive
        // a successful read.
        git_error_clear();
        out = bytes_;
        return true;
    }
    git_error_clear();
    return false;
}

CommitReader::~CommitReader() = default;
CommitReader::CommitReader(CommitReader&&) noexcept = default;
CommitReader& CommitReader::operator=(CommitReader&&) noexcept = default;

struct RawCommitSource::Reader {
    CommitReader reader;
};

RawCommitSource::RawCommitSource(git_repository* repo, bool pack_files)
    : reader_(std::make_unique<Reader>(Reader{CommitReader(repo, pack_files)})) {}
RawCommitSource::~RawCommitSource() = default;
bool RawCommitSource::read(const git_oid& id, std::string& out) { return reader_->reader.read_raw(id, out); }
// The view is lent until the next read. For an object of another type the answer is false although
// out may have been set.
bool RawCommitSource::read_tree(const git_oid& id, std::string_view& out) {
    git_object_t type = GIT_OBJECT_INVALID;
    return reader_->reader.view(id, type, out) && type == GIT_OBJECT_TREE;
}
bool RawCommitSource::packed(const git_oid& id) { return reader_->reader.packed(id); }
// A commit that is not in plain form gives false here, with no try through libgit2, and out may
// then be partly filled.
bool RawCommitSource::read_header(const git_oid& id, CommitHeader& out) {
    git_object_t type = GIT_OBJECT_INVALID;
    std::string_view bytes;
    if (!reader_->reader.view(id, type, bytes) || type != GIT_OBJECT_COMMIT) return false;
    return parse_plain_commit(bytes.data(), bytes.size(), out.parents, out.time, &out.tree);
}

}  // namespace tw
