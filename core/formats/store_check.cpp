#include "core/formats/store_check.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/regular_file.hpp"
#include "core/formats/big_endian.hpp"
#include "core/formats/file_stamp.hpp"
#include "core/formats/index_file.hpp"
#include "core/formats/mapped_file.hpp"
#include "core/formats/pack_file.hpp"
#include "core/formats/pack_index.hpp"

namespace tw {

namespace {

// How deep libgit2 follows alternates that name further alternates.
constexpr int kAlternatesDepth = 5;
// Alternates files longer than this are not read (git's are a line or two).
constexpr size_t kAlternatesLimit = size_t(1) << 20;

// The files that passed, by path, with the stamps they had then (a pack's
// index and data, or the index file's): checked again only once changed.
struct Passed {
    FileStamp first;
    FileStamp second;
};
constexpr size_t kPassedKept = 4096;
std::mutex passed_lock;
std::unordered_map<std::string, Passed> passed_files;

bool passed(const std::string& key, const FileStamp& first, const FileStamp& second) {
    std::lock_guard<std::mutex> hold(passed_lock);
    auto it = passed_files.find(key);
    return it != passed_files.end() && it->second.first == first && it->second.second == second;
}

void remember(const std::string& key, const FileStamp& first, const FileStamp& second) {
    std::lock_guard<std::mutex> hold(passed_lock);
    if (passed_files.size() >= kPassedKept) passed_files.clear();
    passed_files[key] = Passed{first, second};
}

// What `path` names (links followed); nothing when there is nothing there
// (or it cannot be reached: libgit2 then gives its own error).
std::optional<struct stat> stat_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

Status refuse(std::string text) { return CoreError::message(std::move(text)); }

Status must_be_regular(const char* what, const std::string& path, const struct stat& st) {
    if (S_ISREG(st.st_mode)) return {};
    return refuse(std::string(what) + " " + path + " is " + not_regular_file_text(st.st_mode));
}

Status check_index_file(const std::string& path) {
    const std::optional<struct stat> st = stat_of(path);
    if (!st) return {};
    if (Status regular = must_be_regular("the index file", path, *st); !regular) return regular;
    const FileStamp stamp = FileStamp::of(*st);
    if (passed(path, stamp, stamp)) return {};
    struct stat opened_st {};
    Result<int> opened = open_regular_file(path, opened_st);
    if (!opened) return refuse("the index file " + path + " cannot be read: " + opened.error().display());
    uint8_t header[kIndexHeaderSize];
    const ssize_t got = ::pread(*opened, header, sizeof header, 0);
    ::close(*opened);
    // Anything but git's index with a count too large is left to libgit2,
    // which refuses it without first making room for it.
    if (got == ssize_t(sizeof header) && std::memcmp(header, "DIRC", 4) == 0 &&
        !index_count_fits(be32(header + 8), uint64_t(opened_st.st_size))) {
        return refuse("the index file " + path + " is damaged: it claims " + std::to_string(be32(header + 8)) +
                      " entries, more than its " + std::to_string(opened_st.st_size) + " bytes can hold");
    }
    remember(path, stamp, stamp);
    return {};
}

// One pack: its index holds together, its data goes with it, and every
// offset lies among the data's entries.
Status check_pack(const std::string& base, const struct stat& index_st, const struct stat& data_st) {
    const FileStamp index_stamp = FileStamp::of(index_st);
    const FileStamp data_stamp = FileStamp::of(data_st);
    if (passed(base, index_stamp, data_stamp)) return {};
    const std::string index_path = base + ".idx";
    const std::string data_path = base + ".pack";
    auto damaged = [&](const std::string& why) { return refuse("the pack index " + index_path + " is damaged: " + why); };

    std::optional<MappedFile> index = MappedFile::open(index_path);
    // An empty file maps to nothing; one that cannot be opened is libgit2's
    // to report.
    if (!index) return index_st.st_size == 0 ? damaged("it is empty") : Status{};
    Result<PackIndexLayout> layout = PackIndexLayout::of(index->data(), index->size());
    if (!layout) return damaged(layout.error().display());
    auto mismatched = [&](const std::string& why) {
        return refuse("the pack " + data_path + " does not go with its index: " + why);
    };
    std::optional<MappedFile> data = MappedFile::open(data_path);
    if (!data) return data_st.st_size == 0 ? mismatched("it is empty") : Status{};
    const uint8_t* recorded = index->data() + index->size() - 2 * GIT_OID_RAWSZ;
    if (auto why = pack_mismatch(data->data(), data->size(), layout->count, recorded)) return mismatched(*why);
    if (std::optional<std::string> outside = offset_outside_pack(*layout, data->size())) return damaged(*outside);
    remember(base, index_stamp, data_stamp);
    return {};
}

// The packs of one object folder as libgit2 finds them: every "*.idx" whose
// ".pack" is a regular file (libgit2 passes over the others), and the
// multi-pack index.
Status check_packs(const std::string& objects) {
    const std::string dir = objects + "/pack/";
    if (std::optional<struct stat> st = stat_of(dir + "multi-pack-index")) {
        if (Status regular = must_be_regular("the multi-pack index", dir + "multi-pack-index", *st); !regular)
            return regular;
    }
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return {};
    std::vector<std::string> bases;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".idx") bases.push_back(dir + std::string(name.substr(0, name.size() - 4)));
    }
    ::closedir(d);
    for (const std::string& base : bases) {
        const std::optional<struct stat> data = stat_of(base + ".pack");
        if (!data || !S_ISREG(data->st_mode)) continue;
        const std::optional<struct stat> index = stat_of(base + ".idx");
        if (!index) continue;
        if (Status regular = must_be_regular("the pack index", base + ".idx", *index); !regular) return regular;
        if (Status st = check_pack(base, *index, *data); !st) return st;
    }
    return {};
}

// The object folders an alternates file names, as libgit2 takes them: one a
// line, "#" lines and empty ones skipped, a line starting with "." relative
// to the object folder only in the repository's own file.
std::vector<std::string> alternate_dirs(const std::string& objects, const std::string& text, int depth) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        out.push_back(line[0] == '.' && depth == 0 ? objects + "/" + line : line);
    }
    return out;
}

Status check_object_dir(const std::string& objects, int depth, std::vector<std::string>& seen) {
    for (const std::string& s : seen) {
        if (s == objects) return {};
    }
    seen.push_back(objects);
    if (Status st = check_packs(objects); !st) return st;
    const std::string alternates = objects + "/info/alternates";
    const std::optional<struct stat> st = stat_of(alternates);
    if (!st) return {};
    if (Status regular = must_be_regular("the alternates file", alternates, *st); !regular) return regular;
    if (depth >= kAlternatesDepth) return {};
    Result<std::string> text = read_regular_file(alternates, kAlternatesLimit);
    if (!text) return {};
    for (const std::string& dir : alternate_dirs(objects, *text, depth)) {
        if (Status checked = check_object_dir(dir, depth + 1, seen); !checked) return checked;
    }
    return {};
}

}  // namespace

Status check_repository_files(const std::string& git_dir, const std::string& common_dir) {
    if (git_dir.empty() || common_dir.empty()) return {};
    if (Status st = check_index_file(git_dir + "index"); !st) return st;
    std::vector<std::string> seen;
    return check_object_dir(common_dir + "objects", 0, seen);
}

}  // namespace tw
