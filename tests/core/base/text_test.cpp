#include <gtest/gtest.h>

#include "core/base/text.hpp"

TEST(Utf8Lossy, ReplacesEachInvalidSubpart) {
    struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"a\xff" "b", "a\xef\xbf\xbd" "b"},
        {"\xc3", "\xef\xbf\xbd"},                        // truncated at the end
        {"\xe2\x82" "x", "\xef\xbf\xbd" "x"},             // truncated 3-byte sequence: one replacement
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},          // emoji kept
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},          // overlong
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tw::utf8_lossy(c.in), c.out);
        EXPECT_TRUE(tw::is_valid_utf8(tw::utf8_lossy(c.in)));
    }
    EXPECT_FALSE(tw::is_valid_utf8("a\xff"));
}

TEST(TrimUnicode, RemovesWhiteSpaceAtBothEndsOnly) {
    struct {
        std::string in, out;
    } cases[] = {
        {"  a b \n", "a b"},
        {"\t\r\n\v\f", ""},
        {"\xc2\x85x\xc2\xa0", "x"},          // U+0085, U+00A0
        {"\xe3\x80\x80x y\xe3\x80\x80", "x y"},  // U+3000
        {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},   // U+200B is not White_Space
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tw::trim_unicode(c.in), c.out);
}

TEST(OsErrorText, NamesTheErrorNumber) {
    EXPECT_EQ(tw::os_error_text(2), "No such file or directory (os error 2)");
    EXPECT_EQ(tw::os_error_text(32), "Broken pipe (os error 32)");
}
