// The plain text file commands: exact bytes both ways, the system's error
// texts, and refusing bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/files.hpp"
#include "tests/support/test_env.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

TEST(FileText, WriteThenReadIsByteExact) {
    auto dir = test::make_temp_dir("files");
    const std::string texts[] = {
        "",
        "\xEF\xBB\xBF" "starts with a byte-order mark\r\nCRLF kept\n",
        "no newline at the end \xE2\x80\x94 \xF0\x9F\x8C\xB2",
    };
    for (const auto& text : texts) {
        auto path = (dir / "note.txt").string();
        ASSERT_TRUE(write_file_text(path, "a longer text that the next write must truncate").ok());
        ASSERT_TRUE(write_file_text(path, text).ok());
        EXPECT_EQ(test::read_file(path), text);
        auto back = read_file_text(path);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, text);
    }
}

TEST(FileText, FailuresGiveTheSystemText) {
    auto dir = test::make_temp_dir("files");
    struct Case {
        const char* what;
        std::string error;
        std::string expected;
    };
    test::write_file(dir / "utf16.txt", std::string("\xFF\xFEh\0i\0", 6));
    const Case cases[] = {
        {"write into a missing folder", write_file_text((dir / "missing/x.txt").string(), "x").error().display(),
         "No such file or directory (os error 2)"},
        {"read a missing file", read_file_text((dir / "nope.txt").string()).error().display(),
         "No such file or directory (os error 2)"},
        {"read a folder", read_file_text(dir.string()).error().display(), "Is a directory (os error 21)"},
        {"write a folder", write_file_text(dir.string(), "x").error().display(), "Is a directory (os error 21)"},
        {"read UTF-16", read_file_text((dir / "utf16.txt").string()).error().display(),
         "stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error, c.expected) << c.what;
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace tw
