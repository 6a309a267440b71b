#include <gtest/gtest.h>

#include "core/remotes/lfs.hpp"

using namespace tw;

namespace {

const std::string kVersion = "version https://git-lfs.github.com/spec/v1";
const std::string kOid = "sha256:4d7a214614ab2935c943f9e0ff69d22eadbb8f32b1258daaa5e2ca24d17e2393";

}  // namespace

TEST(ParseLfsPointer, RecognisesPointersAndRefusesOthers) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::optional<std::string> oid;  // absent: not a pointer
        uint64_t size = 0;
    };
    const std::string oid_line = "oid " + kOid;
    const Case cases[] = {
        {"written by git lfs", {kVersion, oid_line, "size 12345"}, kOid, 12345},
        {"blank lines skipped, size first", {"", " \t", kVersion, "", "size 12345", "  ", oid_line}, kOid, 12345},
        {"other version name", {"version https://git-lfs.github.com/spec/v2-beta", oid_line, "size 1"}, kOid, 1},
        {"extension and unknown keys ignored",
         {kVersion, "ext-0-foo sha256:abc", "OID sha256:x", "Size 9", "size", oid_line, "size 7"}, kOid, 7},
        {"later oid wins", {kVersion, "oid first", "oid  second ", "size 3"}, "second", 3},
        {"empty oid", {kVersion, "oid ", "size 5"}, "", 5},
        {"size zero", {kVersion, oid_line, "size 0"}, kOid, 0},
        {"size with plus", {kVersion, oid_line, "size +42"}, kOid, 42},
        {"size leading zeros", {kVersion, oid_line, "size 007"}, kOid, 7},
        {"size trimmed", {kVersion, oid_line, "size   42  "}, kOid, 42},
        {"size max", {kVersion, oid_line, "size 18446744073709551615"}, kOid, UINT64_MAX},
        {"bad then good size", {kVersion, oid_line, "size abc", "size 10"}, kOid, 10},
        {"size without space keeps earlier", {kVersion, oid_line, "size 10", "size"}, kOid, 10},
        // Not pointers.
        {"empty", {}, std::nullopt},
        {"only blanks", {"", "  ", "\t"}, std::nullopt},
        {"indented version", {"  " + kVersion, oid_line, "size 1"}, std::nullopt},
        {"short version line", {"version https://git-lfs.github.com/spec", oid_line, "size 1"}, std::nullopt},
        {"other first line", {"hello", kVersion, oid_line, "size 1"}, std::nullopt},
        {"no oid", {kVersion, "size 1"}, std::nullopt},
        {"no size", {kVersion, oid_line}, std::nullopt},
        {"negative size", {kVersion, oid_line, "size -1"}, std::nullopt},
        {"exponent size", {kVersion, oid_line, "size 1e3"}, std::nullopt},
        {"hex size", {kVersion, oid_line, "size 0x10"}, std::nullopt},
        {"inner blank in size", {kVersion, oid_line, "size 1 000"}, std::nullopt},
        {"lone plus", {kVersion, oid_line, "size +"}, std::nullopt},
        {"size overflow", {kVersion, oid_line, "size 18446744073709551616"}, std::nullopt},
        {"good then bad size", {kVersion, oid_line, "size 10", "size abc"}, std::nullopt},
        {"size line with empty rest clears", {kVersion, oid_line, "size 10", "size "}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = parse_lfs_pointer(c.lines);
        ASSERT_EQ(p.has_value(), c.oid.has_value());
        if (p) {
            EXPECT_EQ(p->oid, *c.oid);
            EXPECT_EQ(p->size, c.size);
        }
    }
}
