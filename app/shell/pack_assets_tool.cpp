// Build tool: packs the page build folder into a blob, its table and the
// assembly file that embeds it. Fails (and so fails the build) when the folder
// has no index.html.
#include <cstdio>

#include "app/asset_pack.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PAGE_DIR BLOB TABLE_CPP BLOB_ASM\n", argv[0]);
        return 2;
    }
    auto packed = tw::pack_directory(argv[1]);
    if (!packed) {
        std::fprintf(stderr, "packing the page failed: %s\n", packed.error().display().c_str());
        return 1;
    }
    bool has_index = false;
    for (const auto& f : packed->files) has_index = has_index || f.key == "/index.html";
    if (!has_index) {
        std::fprintf(stderr, "packing the page failed: %s has no index.html\n", argv[1]);
        return 1;
    }
    auto st = tw::write_pack_outputs(*packed, argv[2], argv[3], argv[4]);
    if (!st) {
        std::fprintf(stderr, "packing the page failed: %s\n", st.error().display().c_str());
        return 1;
    }
    size_t plain = 0, compressed = 0;
    for (const auto& f : packed->files) {
        plain += f.plain_size;
        compressed += f.compressed.size();
    }
    std::printf("packed %zu page files: %zu bytes into %zu\n", packed->files.size(), plain, compressed);
    return 0;
}
