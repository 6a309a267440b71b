/*
 * Reads git's commit-graph files from mapped memory and answers by position, a number that runs
 * through all layers from the lowest up. Loading takes the single file or else the split chain,
 * and checks the chunk layout of each file once, so that later lookups can index the chunks by
 * plain pointer. An id is first searched for its position, which the other lookups then take.
 * CommitLevels wraps a graph that has every level set and answers by id instead.
 */
#include "core/formats/commit_graph_file.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "core/formats/big_endian.hpp"
#include "core/formats/pack_list.hpp"
#include "core/formats/routes.hpp"
#include "core/base/regular_file.hpp"

namespace tw {

namespace {

constexpr uint32_t graph_no_parent = 0x70000000u;
constexpr uint32_t graph_octopus = 0x80000000u;
constexpr size_t graph_cdat_width = GIT_OID_RAWSZ + 16;
// The highest level the file's 30 bits hold; deeper commits keep it.
constexpr uint32_t graph_max_level = 0x3fffffffu;

// Nothing is returned as soon as one check fails. The layer's base stays 0 here; load() fills it
// in for a chain.
std::optional<CommitGraphFile::Layer> parse_graph_layer(MappedFile file, uint32_t base_layers) {
    const uint8_t* d = file.data();
    const size_t size = file.size();
    if (size < 8 || std::memcmp(d, "CGPH", 4) != 0) return std::nullopt;
    // Version 1 with SHA-1 ids, and the number of base layers this file expects.
    if (d[4] != 1 || d[5] != 1 || d[7] != base_layers) return std::nullopt;
    const size_t chunks = d[6];
    // The table has one entry more than there are chunks, as the end of the last chunk is the
    // offset in the closing entry. With 4 chunks it ends at 8 + 5 * 12 = 68.
    const size_t table_end = 8 + (chunks + 1) * 12;
    // The chunks lie in order between the table and the closing checksum.
    if (table_end + GIT_OID_RAWSZ > size) return std::nullopt;
    CommitGraphFile::Layer layer;
    size_t oidf_len = 0, oidl_len = 0, cdat_len = 0, edge_len = 0;
    for (size_t i = 0; i < chunks; ++i) {
        const uint8_t* entry = d + 8 + i * 12;
        uint32_t id = be32(entry);
        uint64_t off = be64(entry + 4);
        // The offset of the following entry, 12 bytes further on, is where this chunk ends.
        uint64_t next = be64(entry + 16);
        // Refusing off > next keeps the length below from wrapping; the subtraction from size
        // cannot wrap, since the table and checksum were found to fit.
        if (off < table_end || off > next || next > size - GIT_OID_RAWSZ) return std::nullopt;
        const uint8_t* at = d + off;
        size_t len = static_cast<size_t>(next - off);
        switch (id) {
            case 0x4f494446: layer.fanout = at, oidf_len = len; break;  // OIDF
            case 0x4f49444c: layer.oids = at, oidl_len = len; break;    // OIDL
            case 0x43444154: layer.cdat = at, cdat_len = len; break;    // CDAT
            case 0x45444745: layer.edges = at, edge_len = len; break;   // EDGE
            default: break;
        }
    }
    // Only the edge chunk may be absent, as it serves commits of three or more parents. The fanout
    // is 256 numbers of 4 bytes, one for each first byte of an id.
    if (layer.fanout == nullptr || layer.oids == nullptr || layer.cdat == nullptr || oidf_len != 256 * 4) {
        return std::nullopt;
    }
    std::optional<uint32_t> count = fanout_count(layer.fanout);
    if (!count) return std::nullopt;
    layer.count = *count;
    // Each chunk exactly as long as the count makes it, as git writes it.
    if (uint64_t(layer.count) * GIT_OID_RAWSZ != oidl_len || uint64_t(layer.count) * graph_cdat_width != cdat_len ||
        edge_len % 4 != 0 || !fanout_matches_ids(layer.fanout, layer.oids)) {
        return std::nullopt;
    }
    // Without an edge chunk the count is 0, so read() refuses an edge index before it touches the
    // null pointer.
    layer.edge_count = layer.edges != nullptr ? edge_len / 4 : 0;
    // The chunk pointers lead into this mapping, so the layer has to own it for as long as they
    // are used.
    layer.file = std::move(file);
    return layer;
}

}  // namespace

CommitGraphFile CommitGraphFile::load(git_repository* repo) {
    CommitGraphFile g;
    const std::string objects = objects_dir(repo);
    if (objects.empty() || libgit2_routes_only()) return g;
    const std::string info = objects + "info/";
    if (std::optional<MappedFile> f = MappedFile::open(info + "commit-graph")) {
        // A single file that fails its checks does not end the search: the chain is tried next.
        if (auto layer = parse_graph_layer(std::move(*f), 0)) {
            g.layers_.push_back(std::move(*layer));
            return g;
        }
    }
    // A missing chain is no chain; one that cannot be read is none either.
    const Result<std::string> chain = read_regular_file(info + "commit-graphs/commit-graph-chain");
    if (!chain) return g;
    std::string_view rest = *chain;
    std::string line;
    uint64_t total = 0;
    while (!rest.empty()) {
        // A last line without a newline runs to the end of the text; the same clamp below keeps
        // remove_prefix() within it.
        const size_t eol = std::min(rest.find('\n'), rest.size());
        line.assign(rest.substr(0, eol));
        rest.remove_prefix(std::min(eol + 1, rest.size()));
        // The line becomes part of a file name, so nothing but 40 lower-case hex digits is
        // accepted. A blank line fails here too and drops the chain.
        bool hex = line.size() == GIT_OID_HEXSZ &&
                   std::all_of(line.begin(), line.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
        std::optional<MappedFile> f;
        if (hex) f = MappedFile::open(info + "commit-graphs/graph-" + line + ".graph");
        std::optional<Layer> layer;
        // The layers read so far are the base layers this file must name in its header, where the
        // number has a single byte; hence the bound of 255.
        if (f && g.layers_.size() < 255) layer = parse_graph_layer(std::move(*f), static_cast<uint32_t>(g.layers_.size()));
        if (!layer) {
            // One bad layer drops all of them, because positions and parents in the higher layers
            // count on the ones below.
            g.layers_.clear();
            return g;
        }
        // Layers of 100 and 20 commits get the bases 0 and 100, so position 105 is entry 5 of the
        // second.
        layer->base = static_cast<uint32_t>(total);
        total += layer->count;
        g.layers_.push_back(std::move(*layer));
    }
    return g;
}

uint32_t CommitGraphFile::total() const {
    if (layers_.empty()) return 0;
    uint64_t t = uint64_t(layers_.back().base) + layers_.back().count;
    // Positions at or above the "no parent" marker cannot be expressed.
    return t >= graph_no_parent ? 0 : static_cast<uint32_t>(t);
}

uint32_t CommitGraphFile::find(const git_oid& id) const {
    for (const Layer& l : layers_) {
        uint8_t first = id.id[0];
        // Fanout entry b counts the ids whose first byte is at most b, so the ids sharing this
        // first byte lie from the entry before it up to its own, the end excluded.
        uint32_t lo = first == 0 ? 0 : be32(l.fanout + (first - 1) * 4);
        uint32_t hi = be32(l.fanout + first * 4);
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            int c = std::memcmp(l.oids + size_t(mid) * GIT_OID_RAWSZ, id.id, GIT_OID_RAWSZ);
            if (c == 0) return l.base + mid;
            if (c < 0) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
    }
    return npos;
}

std::vector<uint8_t> CommitGraphFile::mark_listed_in(const std::vector<IdTable>& tables) const {
    std::vector<uint8_t> listed(total(), 0);
    for (const Layer& l : layers_) {
        for (const IdTable& t : tables) {
            uint32_t i = 0, j = 0;
            while (i < l.count && j < t.count) {
                int c = std::memcmp(l.oids + size_t(i) * GIT_OID_RAWSZ, t.oids + size_t(j) * GIT_OID_RAWSZ,
                                    GIT_OID_RAWSZ);
                // When total() gives 0 for a count too large, the result is empty and the size
                // check drops every mark.
                if (c == 0 && size_t(l.base) + i < listed.size()) listed[l.base + i] = 1;
                if (c <= 0) ++i;
                if (c >= 0) ++j;
            }
        }
    }
    return listed;
}

git_oid CommitGraphFile::oid_at(uint32_t pos) const {
    const Layer& l = layer_of(pos);
    git_oid id;
    std::memcpy(id.id, l.oids + size_t(pos - l.base) * GIT_OID_RAWSZ, GIT_OID_RAWSZ);
    return id;
}

bool CommitGraphFile::read(uint32_t pos, std::vector<uint32_t>& parents, int64_t& time) const {
    if (pos >= total()) return false;
    const Layer& l = layer_of(pos);
    // Ids are sorted within a layer, so a parent may stand after its child; the bound is the end
    // of the layer, not pos.
    const uint32_t limit = l.base + l.count;
    const uint8_t* e = l.cdat + size_t(pos - l.base) * graph_cdat_width;
    parents.clear();
    uint32_t p1 = be32(e + GIT_OID_RAWSZ);
    uint32_t p2 = be32(e + GIT_OID_RAWSZ + 4);
    if (p1 == graph_no_parent) {
        if (p2 != graph_no_parent) return false;
    } else {
        if (p1 >= limit) return false;
        parents.push_back(p1);
        if (p2 != graph_no_parent) {
            // With the top bit set, the rest of p2 is an index into the edge list, which holds the
            // second and later parents; the last one carries the top bit. For 0x80000005, entries
            // 5 and 6 holding 7 and 0x80000009 add the parents 7 and 9.
            if (p2 & graph_octopus) {
                for (size_t k = p2 & ~graph_octopus;; ++k) {
                    // The second test ends a list that grows past what the layer's commit count
                    // allows.
                    if (k >= l.edge_count || parents.size() > l.count) return false;
                    uint32_t v = be32(l.edges + k * 4);
                    if ((v & ~graph_octopus) >= limit) return false;
                    parents.push_back(v & ~graph_octopus);
                    if (v & graph_octopus) break;
                }
            } else {
                if (p2 >= limit) return false;
                parents.push_back(p2);
            }
        }
    }
    if (const uint32_t own = level(pos); own != 0) {
        uint32_t highest = 0;
        for (uint32_t q : parents) {
            const uint32_t lq = level(q);
            if (lq == 0) {
                highest = UINT32_MAX;  // unset: nothing to compare
                break;
            }
            highest = std::max(highest, lq);
        }
        // Parents of levels 4 and 7 require 8, and a root, with highest still 0, requires 1. A
        // parent at the maximum requires the maximum again, as the level cannot grow beyond its 30
        // bits.
        if (highest != UINT32_MAX && own != std::min(highest, graph_max_level - 1) + 1) return false;
    }
    // The low 2 bits of the level's word are the top bits of the 34-bit time: a 1 there with a
    // second word of 0 gives 4294967296.
    time = static_cast<int64_t>((uint64_t(be32(e + GIT_OID_RAWSZ + 8) & 0x3) << 32) | be32(e + GIT_OID_RAWSZ + 12));
    return true;
}

// The tree id opens the commit's record, so the pointer leads into the mapping and lasts only as
// long as this graph's layers do.
const uint8_t* CommitGraphFile::tree_at(uint32_t pos) const {
    const Layer& l = layer_of(pos);
    return l.cdat + size_t(pos - l.base) * graph_cdat_width;
}

uint32_t CommitGraphFile::level(uint32_t pos) const {
    const Layer& l = layer_of(pos);
    return be32(l.cdat + size_t(pos - l.base) * graph_cdat_width + GIT_OID_RAWSZ + 8) >> 2;
}

bool CommitGraphFile::levels_complete() const {
    const uint32_t n = total();
    if (n == 0) return false;
    for (uint32_t pos = 0; pos < n; ++pos) {
        if (level(pos) == 0) return false;
    }
    return true;
}

const CommitGraphFile::Layer& CommitGraphFile::layer_of(uint32_t pos) const {
    // Needs at least one layer, since the subtraction would wrap on none. The search starts at the
    // top and stops at the first layer whose base is not above pos.
    size_t i = layers_.size() - 1;
    while (i > 0 && pos < layers_[i].base) --i;
    return layers_[i];
}

struct CommitLevels::File {
    CommitGraphFile graph;
    // Scratch space for header(), which rewrites it although it is const; calls on one object must
    // not overlap.
    mutable std::vector<uint32_t> positions;
};

CommitLevels::CommitLevels() = default;
CommitLevels::~CommitLevels() = default;
CommitLevels::CommitLevels(CommitLevels&&) noexcept = default;
CommitLevels& CommitLevels::operator=(CommitLevels&&) noexcept = default;

CommitLevels CommitLevels::load(git_repository* repo) {
    CommitLevels levels;
    CommitGraphFile graph = CommitGraphFile::load(repo);
    // A graph with even one unset level is not kept, so a 0 from of() means that the commit is not
    // listed.
    if (graph.levels_complete()) levels.file_ = std::make_unique<File>(File{std::move(graph), {}});
    return levels;
}

bool CommitLevels::header(const git_oid& id, CommitHeader& out) const {
    if (!file_) return false;
    const CommitGraphFile& graph = file_->graph;
    const uint32_t pos = graph.find(id);
    // A time outside the plain range fails after out.time has been written, so out is of use only
    // on true.
    if (pos == CommitGraphFile::npos || !graph.read(pos, file_->positions, out.time) || !plain_graph_time(out.time)) {
        return false;
    }
    std::memcpy(out.tree.id, graph.tree_at(pos), GIT_OID_RAWSZ);
    out.parents.clear();
    for (uint32_t q : file_->positions) out.parents.push_back(graph.oid_at(q));
    return true;
}

uint32_t CommitLevels::of(const git_oid& id) const {
    if (!file_) return 0;
    uint32_t pos = file_->graph.find(id);
    return pos == CommitGraphFile::npos ? 0 : file_->graph.level(pos);
}

}  // namespace tw
