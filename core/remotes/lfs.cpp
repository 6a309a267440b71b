#include "core/remotes/lfs.hpp"

#include <string_view>

#include "core/base/text.hpp"

namespace tw {
namespace {

// The fixed first 40 bytes of a pointer's version line; the format version
// name that follows them is not examined.
constexpr std::string_view kVersionPrefix = "version https://git-lfs.github.com/spec/";
static_assert(kVersionPrefix.size() == 40);

bool is_blank(const std::string& line) { return trim_unicode(utf8_lossy(line)).empty(); }

}  // namespace

std::optional<LfsPointer> parse_lfs_pointer(const std::vector<std::string>& lines) {
    size_t i = 0;
    while (i < lines.size() && is_blank(lines[i])) ++i;
    if (i == lines.size() || !std::string_view(lines[i]).starts_with(kVersionPrefix)) return std::nullopt;

    std::optional<std::string> oid;
    std::optional<uint64_t> size;
    for (++i; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.starts_with("oid ")) {
            oid = trim_unicode(utf8_lossy(line.substr(4)));
        } else if (line.starts_with("size ")) {
            // Each size line replaces what the earlier ones gave, a bad one included.
            size = parse_u64(trim_unicode(utf8_lossy(line.substr(5))));
        }
    }
    if (!oid || !size) return std::nullopt;
    return LfsPointer{std::move(*oid), *size};
}

}  // namespace tw
