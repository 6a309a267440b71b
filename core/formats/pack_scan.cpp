#include "core/formats/pack_scan.hpp"

#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>


namespace tw {

namespace {

constexpr size_t oid_size = GIT_OID_RAWSZ;
// The pack's header ("PACK", version, object count) and its closing checksum.
constexpr size_t pack_header = 12;
constexpr size_t pack_trailer = oid_size;
// Commits larger than this are left to the ordinary reading, which reads only
// those the walk reaches: the scan reads every commit of the packs, reachable
// or not, and a few unreachable ones with huge messages would otherwise cost
// as much as the whole history.
constexpr uint64_t max_commit_size = uint64_t(1) << 16;
// The pack is scanned in pieces of this many bytes, each by one thread, whose
// pages are given back once it is done: the scan reads every entry's header,
// which touches the whole pack.
constexpr size_t piece_shift = 20;

// The entries of one pack grouped by the piece their offset falls in:
// entries[first[k] .. first[k + 1]) lie in piece k.
struct Pieces {
    std::vector<uint32_t> first;
    std::vector<uint32_t> entries;
};

// Nothing when an entry's offset lies outside the pack's entries: the index
// is damaged (or counts entries it only claims to hold, as a sparse file
// does), and nothing is kept on its word; the pack is left to the ordinary
// reading.
std::optional<Pieces> group_by_piece(const PackScan::Pack& pack) {
    const size_t pieces = (pack.data.size() >> piece_shift) + 1;
    Pieces g;
    g.first.assign(pieces + 1, 0);
    for (uint32_t i = 0; i < pack.index.count; ++i) {
        uint64_t o = pack.index.offset(i);
        if (o < pack_header || o >= pack.end()) return std::nullopt;
        ++g.first[(o >> piece_shift) + 1];
    }
    for (size_t k = 1; k <= pieces; ++k) g.first[k] += g.first[k - 1];
    g.entries.resize(g.first[pieces]);
    std::vector<uint32_t> fill(g.first.begin(), g.first.end() - 1);
    for (uint32_t i = 0; i < pack.index.count; ++i) g.entries[fill[pack.index.offset(i) >> piece_shift]++] = i;
    return g;
}

class Inflater {
public:
    Inflater() { ok_ = inflateInit(&z_) == Z_OK; }
    ~Inflater() {
        if (ok_) inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Exactly `size` bytes from the zlib stream at `in` (which must end within
    // `avail` bytes); nothing when the stream is damaged or of another length.
    std::optional<std::string_view> inflate_exact(const uint8_t* in, size_t avail, size_t size) {
        if (!ok_ || !tw::inflate_exact(z_, in, avail, size, out_)) return std::nullopt;
        return std::string_view(out_);
    }

private:
    z_stream z_{};
    bool ok_ = false;
    std::string out_;
};

}  // namespace

unsigned pack_scan_threads() {
    unsigned n = std::thread::hardware_concurrency();
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        unsigned allowed = static_cast<unsigned>(CPU_COUNT(&set));
        if (allowed > 0 && (n == 0 || allowed < n)) n = allowed;
    }
    return std::clamp(n, 1u, 8u);
}

PackScan::PackScan() = default;
PackScan::~PackScan() = default;
PackScan::PackScan(PackScan&&) noexcept = default;
PackScan& PackScan::operator=(PackScan&&) noexcept = default;

PackScan PackScan::open(const std::string& objects_dir) {
    PackScan scan;
    scan.packs_ = PackList::of(objects_dir);
    return scan;
}

uint64_t PackScan::object_count() const { return packs_ ? packs_->object_count() : 0; }

void PackScan::scan(unsigned threads,
                    const std::function<void(unsigned worker, const git_oid& id, std::string_view bytes)>& visit) const {
    if (!packs_ || packs_->packs().empty()) return;
    const std::vector<std::shared_ptr<const Pack>>& packs = packs_->packs();
    std::vector<Pieces> pieces;
    struct Work {
        uint32_t pack;
        uint32_t piece;
    };
    std::vector<Work> work;
    for (uint32_t k = 0; k < packs.size(); ++k) {
        std::optional<Pieces> grouped = group_by_piece(*packs[k]);
        pieces.push_back(grouped ? std::move(*grouped) : Pieces{});
        for (uint32_t j = 0; j + 1 < pieces[k].first.size(); ++j) {
            if (pieces[k].first[j] != pieces[k].first[j + 1]) work.push_back(Work{k, j});
        }
    }
    std::atomic<size_t> next{0};
    std::mutex failure_lock;
    std::exception_ptr failure;
    auto run_pieces = [&](unsigned worker) {
        Inflater inflater;
        for (size_t w; (w = next.fetch_add(1, std::memory_order_relaxed)) < work.size();) {
            const Pack& pack = *packs[work[w].pack];
            const Pieces& g = pieces[work[w].pack];
            const uint8_t* base = pack.data.data();
            const size_t end = pack.data.size() - pack_trailer;
            for (uint32_t e = g.first[work[w].piece]; e < g.first[work[w].piece + 1]; ++e) {
                const uint32_t i = g.entries[e];
                const uint64_t offset = pack.index.offset(i);
                unsigned type = 0;
                uint64_t size = 0;
                size_t at = 0;
                if (offset < pack_header || !read_entry_header(pack, offset, type, size, at)) continue;
                if (type != GIT_OBJECT_COMMIT || size > max_commit_size) continue;
                auto bytes = inflater.inflate_exact(base + at, end - at, static_cast<size_t>(size));
                if (!bytes) continue;
                git_oid id;
                std::memcpy(id.id, pack.index.ids + size_t(i) * oid_size, oid_size);
                visit(worker, id, *bytes);
            }
            const size_t piece_begin = size_t(work[w].piece) << piece_shift;
            pack.data.release(piece_begin, piece_begin + (size_t(1) << piece_shift));
        }
    };
    // A failure in `visit` ends every thread's work and is raised once all are done.
    auto run = [&](unsigned worker) {
        try {
            run_pieces(worker);
        } catch (...) {
            next.store(work.size());
            std::lock_guard<std::mutex> hold(failure_lock);
            if (!failure) failure = std::current_exception();
        }
    };
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(work.size())));
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    try {
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run, t);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones started (and this one) share the work.
    }
    run(0);
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tw
