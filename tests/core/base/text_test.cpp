/*
 * Runs the low-level text helpers through tables of small inputs: repairing UTF-8, trimming,
 * naming system errors, parsing numbers and splitting. The tables dwell on the edges, such as
 * empty input, cut sequences and numbers one past the range. The two ways of splitting differ on
 * purpose: an empty text has no lines but has one field.
 */
#include <gtest/gtest.h>

#include "core/base/text.hpp"

// Bytes that begin a valid sequence but are cut short share one U+FFFD, so `\xe2\x82` gives one. A
// surrogate gives three, because `\xa0` may not follow `\xed` and each byte then fails by itself.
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
        // Whatever went in, the repaired text has to pass the strict check.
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

// Leading zeros are accepted, spaces and line feeds are not. The value 2^64 has to be refused, not
// wrapped round to 0.
TEST(ParseU64, DigitsWithinSixtyFourBitsAndAPlusOnlyWhereAllowed) {
    struct {
        std::string in;
        // The second column differs from the first for `+5` alone; a minus is refused by both
        // functions.
        std::optional<uint64_t> digits, signed_ok;  // parse_u64_digits, parse_u64
    } cases[] = {
        {"0", 0, 0},
        {"007", 7, 7},
        {"42", 42, 42},
        {"18446744073709551615", UINT64_MAX, UINT64_MAX},
        {"18446744073709551616", std::nullopt, std::nullopt},  // one past the top
        {"99999999999999999999", std::nullopt, std::nullopt},
        {"+5", std::nullopt, 5},
        {"+", std::nullopt, std::nullopt},
        {"++5", std::nullopt, std::nullopt},
        {"-5", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {" 5", std::nullopt, std::nullopt},
        {"5 ", std::nullopt, std::nullopt},
        {"5\n", std::nullopt, std::nullopt},
        {"1a", std::nullopt, std::nullopt},
        {"\xd9\xa3", std::nullopt, std::nullopt},  // a digit outside ASCII
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tw::parse_u64_digits(c.in), c.digits) << c.in;
        EXPECT_EQ(tw::parse_u64(c.in), c.signed_ok) << c.in;
    }
}

// A line feed ends a line and does not start another, so `a` with and without one gives the same
// single line, while a lone line feed gives one empty line. A carriage return at the very end of
// the text is dropped too, as `x\r` shows.
TEST(SplitLines, EndsLinesAtLfAndDropsTheCrBeforeIt) {
    using Lines = std::vector<std::string_view>;
    struct {
        std::string in;
        Lines out;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"\n", {""}},
        {"a\n\n", {"a", ""}},
        {"a\rb\r\r\n", {"a\rb\r"}},  // only the CR right before the LF goes
        {"x\r", {"x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(tw::split_lines(c.in), c.out) << c.in;
}

// A text with n separators gives n + 1 pieces, so the empty text still gives one empty piece.
TEST(SplitFields, KeepsEveryPieceEmptyOnesIncluded) {
    using Fields = std::vector<std::string_view>;
    struct {
        // May be the zero byte, which is why that case's text is built with its length of 10: a
        // plain literal would end after `G`.
        std::string in;
        char sep;
        Fields out;
    } cases[] = {
        {"", '.', {""}},
        {"1.2.3", '.', {"1", "2", "3"}},
        {".a.", '.', {"", "a", ""}},
        {"a..b", '.', {"a", "", "b"}},
        {std::string("G\0name\0key", 10), '\0', {"G", "name", "key"}},
        {"no separator", ',', {"no separator"}},
    };
    for (const auto& c : cases) EXPECT_EQ(tw::split_fields(c.in, c.sep), c.out) << c.in;
}
