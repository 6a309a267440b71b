#include "core/formats/pack_list.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "core/formats/file_stamp.hpp"
#include "core/formats/routes.hpp"

namespace tw {

namespace {

struct OpenPack {
    std::string base;
    FileStamp index;
    FileStamp data;
    std::shared_ptr<const PackFile> pack;
};

// The packs kept open, by object store folder, the folder asked last first.
// Only a few folders are kept: a process seldom has more repositories open,
// and the mappings of a folder dropped go with the last list that uses them.
struct OpenFolder {
    std::string objects_dir;
    std::vector<OpenPack> packs;
};
constexpr size_t kFoldersKept = 16;
std::mutex open_folders_lock;
std::list<OpenFolder> open_folders;

}  // namespace

std::string objects_dir(git_repository* repo) {
    const char* common = git_repository_commondir(repo);
    return common != nullptr ? std::string(common) + "objects/" : std::string();
}

std::vector<std::string> pack_paths(const std::string& objects_dir) {
    std::vector<std::string> out;
    const std::string dir = objects_dir + "pack/";
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return out;
    while (const dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name.size() <= 9 || name.substr(0, 5) != "pack-" || name.substr(name.size() - 4) != ".idx") continue;
        std::string base = dir + std::string(name.substr(0, name.size() - 4));
        struct stat st {};
        if (::stat((base + ".pack").c_str(), &st) == 0) out.push_back(std::move(base));
    }
    ::closedir(d);
    return out;
}

std::shared_ptr<const PackList> PackList::of(const std::string& objects_dir) {
    auto list = std::make_shared<PackList>();
    if (objects_dir.empty() || libgit2_routes_only()) return list;
    std::lock_guard<std::mutex> hold(open_folders_lock);
    auto folder = std::find_if(open_folders.begin(), open_folders.end(),
                               [&](const OpenFolder& f) { return f.objects_dir == objects_dir; });
    if (folder == open_folders.end()) {
        open_folders.push_front(OpenFolder{objects_dir, {}});
        if (open_folders.size() > kFoldersKept) open_folders.pop_back();
    } else {
        open_folders.splice(open_folders.begin(), open_folders, folder);
    }
    std::vector<OpenPack>& known = open_folders.front().packs;
    std::vector<OpenPack> now;
    for (std::string& base : pack_paths(objects_dir)) {
        // Stamped before opening: a file replaced in between is opened anew
        // next time, never kept under the stamp of the one it replaced.
        const std::optional<FileStamp> index = FileStamp::of(base + ".idx");
        const std::optional<FileStamp> data = FileStamp::of(base + ".pack");
        if (!index || !data) continue;
        auto same = std::find_if(known.begin(), known.end(), [&](const OpenPack& p) {
            return p.base == base && p.index == *index && p.data == *data;
        });
        std::shared_ptr<const PackFile> pack;
        if (same != known.end()) {
            pack = same->pack;
        } else if (std::optional<PackFile> opened = PackFile::open(base)) {
            pack = std::make_shared<const PackFile>(std::move(*opened));
        } else {
            continue;
        }
        list->packs_.push_back(pack);
        now.push_back(OpenPack{std::move(base), *index, *data, std::move(pack)});
    }
    known = std::move(now);
    return list;
}

std::shared_ptr<const PackList> PackList::of(git_repository* repo) { return of(objects_dir(repo)); }

uint64_t PackList::object_count() const {
    uint64_t n = 0;
    for (const auto& p : packs_) n += p->index.count;
    return n;
}

}  // namespace tw
