/*
 * Checks the text parsers behind the LFS support, with neither Git nor a server involved: strings
 * go in, and the parsed value or the exact error text is compared. Pointer files go through
 * parse_lfs_pointer, which answers with an optional, so a refused text carries no reason. Lock
 * JSON goes through parse_lfs_lock_list or parse_lfs_lock_output, whose results are flattened to
 * one string per row, and to_json is checked for the way back. The error texts are pinned with
 * line and column, so a change in wording or in the position reported breaks rows here. The rows
 * are independent of each other and share just two constants.
 */
#include <gtest/gtest.h>

#include "core/base/json.hpp"
#include "core/remotes/lfs.hpp"
#include "core/remotes/lfs_types.hpp"

using namespace tw;

namespace {

// The first line of a valid pointer. Later versions are accepted as well, such as "spec/v2-beta",
// but a line that ends at "spec" is not, and neither is one with blanks in front.
const std::string kVersion = "version https://git-lfs.github.com/spec/v1";
// Contains the "sha256:" prefix because the parser returns the text after "oid " with the blanks
// around it trimmed and nothing else removed or checked; "second" is accepted as an oid too.
const std::string kOid = "sha256:4d7a214614ab2935c943f9e0ff69d22eadbb8f32b1258daaa5e2ca24d17e2393";

}  // namespace

// The first line that is not blank must be the version line; after it, oid and size may come in
// either order and other lines are ignored. Both have to be present at the end. A later line
// replaces an earlier one, even with a worse value: "size 10" then "size abc" leaves no size and
// the text is refused, while "size abc" then "size 10" gives 10. A bare "size" has no blank after
// the key, so it is no size line and an earlier 10 stays.
TEST(ParseLfsPointer, RecognisesPointersAndRefusesOthers) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::optional<std::string> oid;  // absent: not a pointer
        // Compared only for rows that expect a pointer, so the refused rows leave it at 0.
        uint64_t size = 0;
    };
    const std::string oid_line = "oid " + kOid;
    // The size rows mark the limits of the number format. A leading plus, leading zeros and outer
    // blanks are accepted, so "+42" is 42 and "007" is 7; a minus, an exponent, a hex prefix or a
    // blank between digits is not. 18446744073709551615 is the largest uint64_t, and one more must
    // be refused and not wrap round to 0.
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
        // Adds the row's name to a failure message from any check in this pass of the loop.
        SCOPED_TRACE(c.name);
        auto p = parse_lfs_pointer(c.lines);
        // An ASSERT because the next block dereferences c.oid, which is empty in the refused rows.
        // It also ends the test at the first mismatch, so later rows are not run.
        ASSERT_EQ(p.has_value(), c.oid.has_value());
        if (p) {
            // Presence and content are separate: the row with "oid " expects a pointer whose oid
            // is the empty string, whereas a text without any oid line is no pointer.
            EXPECT_EQ(p->oid, *c.oid);
            EXPECT_EQ(p->size, c.size);
        }
    }
}

namespace {

// "id|path|locked_at|owner;" per lock ("-" without owner), or the error text.
std::string locks_text(const Result<std::vector<LfsLock>>& r) {
    if (!r) return r.error().display();
    std::string out;
    // The dash keeps a lock without owner apart from an owner whose name is empty: the first would
    // end in "-;", the second gives "|||;" when the other fields are empty too.
    for (const auto& l : *r) out += l.id + "|" + l.path + "|" + l.locked_at + "|" + (l.owner ? l.owner->name : "-") + ";";
    return out;
}

}  // namespace

// The lock listing's JSON, rule by rule: objects by key, arrays by position,
// owners, the types met and their descriptions, and what may follow the value.
TEST(LfsLockJson, ReadsTheListRuleByRule) {
    // A lock may be an object or an array. Objects are read by key: unknown keys are skipped and
    // may repeat, but a known key given twice fails. Arrays are read by position as id, path,
    // locked_at and owner, and three elements are enough, although the error for shorter ones
    // names 4. One bad lock fails the whole list, so a caller gets all locks or an error.
    struct Case {
        const char* rule;
        // Positions count from 1 and depend on the kind of problem. A missing field is reported at
        // the closing brace: `[{"locked_at":"t"}]` gives column 18. A repeated key is reported
        // where its second value begins: `[{"id":"1","id":"2"}]` gives column 17. A wrong type is
        // reported at the last character of the value: null in `[{"id":null}]` fills columns 8 to
        // 11 and gives 11. Changing the white space in a row therefore shifts its expected column.
        std::string text;
        // Either the locks as locks_text writes them or the bare error text. An empty result is a
        // successful empty list.
        std::string result;
    } cases[] = {
        // Objects: keys in any order, others skipped whatever they hold.
        {"empty list", "[]", ""},
        {"white space inside", "[ \n\t ]", ""},
        {"key order free", R"([{"id":"1","path":"a","owner":{"name":"ann"},"locked_at":"t"}])", "1|a|t|ann;"},
        {"other keys skipped", R"([{"size":5,"id":"1","x":{"y":[1,{"z":null}]},"path":"a","locked_at":"t","q":null}])",
         "1|a|t|-;"},
        {"owner null or absent", R"([{"id":"1","path":"a","locked_at":"t","owner":null},{"id":"2","path":"b","locked_at":"t"}])",
         "1|a|t|-;2|b|t|-;"},
        {"escapes decoded in keys and values", R"([{"i\u0064":"1","path":"a\"b","locked_at":"t"}])", "1|a\"b|t|-;"},
        {"empty texts accepted", R"([{"id":"","path":"","locked_at":"","owner":{"name":""}}])", "|||;"},
        {"keys are case-sensitive", R"([{"ID":"1","id":"2","path":"a","locked_at":"t"}])", "2|a|t|-;"},
        // Missing fields: the first missing in the order id, path, locked_at.
        {"missing id first", R"([{"locked_at":"t"}])", "missing field `id` at line 1 column 18"},
        {"missing locked_at", "[\n {\"id\":\"1\",\"path\":\"a\"}\n]", "missing field `locked_at` at line 2 column 22"},
        {"second lock fails the whole list", R"([{"id":"1","path":"a","locked_at":"t"},{"id":"2","locked_at":"t"}])",
         "missing field `path` at line 1 column 65"},
        // Repeats: a read key twice fails its record; skipped keys may repeat.
        {"id twice", R"([{"id":"1","id":"2"}])", "duplicate field `id` at line 1 column 17"},
        {"locked_at twice", R"([{"id":"1","path":"a","locked_at":"t","locked_at":"u"}])",
         "duplicate field `locked_at` at line 1 column 51"},
        {"owner twice", R"([{"id":"1","path":"a","locked_at":"t","owner":null,"owner":null}])",
         "duplicate field `owner` at line 1 column 60"},
        {"name twice", R"([{"id":"1","path":"a","locked_at":"t","owner":{"name":"a","name":"b"}}])",
         "duplicate field `name` at line 1 column 66"},
        {"skipped key twice", R"([{"x":1,"id":"1","x":2,"path":"a","locked_at":"t","owner":{"e":1,"e":2,"name":"n"}}])",
         "1|a|t|n;"},
        {"repeats inside a skipped value", R"([{"id":"1","path":"a","locked_at":"t","x":{"k":1,"k":[{"k":2,"k":3}]}}])",
         "1|a|t|-;"},
        {"the first problem in the text counts", R"([{"id":"1","path":5,"id":"2"}])",
         "invalid type: integer `5`, expected a string at line 1 column 19"},
        // Arrays by position: three elements are a lock without owner.
        {"array of 0", "[[]]", "invalid length 0, expected struct LfsLock with 4 elements at line 1 column 3"},
        {"array of 1", R"([["1"]])", "invalid length 1, expected struct LfsLock with 4 elements at line 1 column 6"},
        {"array of 2", R"([["1","a"]])", "invalid length 2, expected struct LfsLock with 4 elements at line 1 column 10"},
        {"array of 3", R"([["1","a","t"]])", "1|a|t|-;"},
        {"array of 4", R"([["1","a","t",{"name":"n"}],["2","b","t",null]])", "1|a|t|n;2|b|t|-;"},
        {"array of 5", R"([["1","a","t",null,"x"]])", "trailing characters at line 1 column 20"},
        {"array element typed as its field", R"([["1","a",5]])",
         "invalid type: integer `5`, expected a string at line 1 column 11"},
        // Owners: null, an object with a name, or an array of the name alone.
        {"owner with other keys", R"([{"id":"1","path":"a","locked_at":"t","owner":{"name":"ann","email":"x"}}])",
         "1|a|t|ann;"},
        {"owner without name", R"([{"id":"1","path":"a","locked_at":"t","owner":{}}])",
         "missing field `name` at line 1 column 48"},
        {"owner as array", R"([["1","a","t",["ann"]]])", "1|a|t|ann;"},
        {"owner as empty array", R"([["1","a","t",[]]])",
         "invalid length 0, expected struct LfsLockOwner with 1 element at line 1 column 16"},
        {"owner as longer array", R"([["1","a","t",["a","b"]]])", "trailing characters at line 1 column 20"},
        {"owner as string", R"([{"id":"1","path":"a","locked_at":"t","owner":"ann"}])",
         "invalid type: string \"ann\", expected struct LfsLockOwner at line 1 column 51"},
        {"owner as boolean", R"([["1","a","t",true]])",
         "invalid type: boolean `true`, expected struct LfsLockOwner at line 1 column 18"},
        {"name not a string", R"([["1","a","t",{"name":5}]])",
         "invalid type: integer `5`, expected a string at line 1 column 23"},
        // Invalid types and their descriptions.
        {"id as integer", R"([{"id":1}])", "invalid type: integer `1`, expected a string at line 1 column 8"},
        {"id as null", R"([{"id":null}])", "invalid type: null, expected a string at line 1 column 11"},
        {"path as map", R"([{"id":"1","path":{}}])", "invalid type: map, expected a string at line 1 column 20"},
        {"locked_at as sequence", R"([{"id":"1","path":"a","locked_at":[]}])",
         "invalid type: sequence, expected a string at line 1 column 36"},
        {"lock as integer", "[5]", "invalid type: integer `5`, expected struct LfsLock at line 1 column 2"},
        {"lock as negative integer", "[-5]", "invalid type: integer `-5`, expected struct LfsLock at line 1 column 3"},
        {"lock as float", "[1.5]", "invalid type: floating point `1.5`, expected struct LfsLock at line 1 column 4"},
        {"lock as null", "[null]", "invalid type: null, expected struct LfsLock at line 1 column 5"},
        {"lock as string", R"(["x"])", "invalid type: string \"x\", expected struct LfsLock at line 1 column 4"},
        {"list as map", R"({"id":"1"})", "invalid type: map, expected a sequence at line 1 column 10"},
        {"list as string", R"("locks")", "invalid type: string \"locks\", expected a sequence at line 1 column 7"},
        {"list as boolean", "false", "invalid type: boolean `false`, expected a sequence at line 1 column 5"},
        // One value, only white space around it.
        {"white space around", " \r\n\t[] \n\r\t ", ""},
        {"a second value", "[] []", "trailing characters at line 1 column 4"},
        {"a note after the list", "[]\nwarning: x", "trailing characters at line 2 column 1"},
        {"a number and more", "5 6", "trailing characters at line 1 column 3"},
        {"no value", "  ", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal "
                           "at line 1 column 3"},
        {"unterminated string", R"([{"id":"1)",
         "syntax error while parsing value - invalid string: missing closing quote at line 1 column 10"},
    };
    // The parser stops at the first problem in reading order. In the row with path 5 and a second
    // id, the wrong type at column 19 is reported and the repeated key after it is not reached.
    for (const auto& c : cases) EXPECT_EQ(locks_text(parse_lfs_lock_list(c.text)), c.result) << c.rule;
}

// The answer of taking a lock: one lock first, then a list; a value that is
// neither says so without the reasons of the two attempts.
TEST(LfsLockJson, ReadsTheLockAnswerAsOneLockElseAList) {
    // Expected when the text is valid JSON but fits neither form. That includes texts that the
    // list reader would explain in detail, such as a repeated key or a lock without path; here the
    // detail is dropped.
    const std::string neither = "data did not match any variant of untagged enum LockOutput";
    // The order of attempts decides the array rows. `["1","a","t"]` fits a lock by position, so it
    // is one lock. In `[["1","a","t"]]` the first element is no string, so the first attempt fails
    // and the list reading gives one entry. `[]` is too short for a lock but a valid list of 0.
    // Five elements are too many for a lock, and as a list its strings are no locks, so neither
    // form fits.
    struct Case {
        const char* rule;
        std::string text;
        // The last two rows of the table keep their own error: a syntax error or text after the
        // value is found whichever form is tried, and is passed on with its position instead of
        // the general message.
        std::string result;  // "one <id>", "list <n>" or the error text
    } cases[] = {
        {"an object", R"({"id":"1","path":"a","locked_at":"t"})", "one 1"},
        {"an array of three strings", R"(["1","a","t"])", "one 1"},
        {"an array of four", R"(["1","a","t",{"name":"n"}])", "one 1"},
        {"a list of objects", R"([{"id":"1","path":"a","locked_at":"t"},{"id":"2","path":"b","locked_at":"t"}])",
         "list 2"},
        {"a list of arrays", R"([["1","a","t"]])", "list 1"},
        {"an empty array", "[]", "list 0"},
        {"an array of five", R"(["1","a","t",null,"x"])", neither},
        {"an empty object", "{}", neither},
        {"a string", R"("locked")", neither},
        {"a repeated key", R"({"id":"1","id":"2","path":"a","locked_at":"t"})", neither},
        {"a bad lock in a list", R"([{"id":"1","path":"a","locked_at":"t"},{"id":"2"}])", neither},
        {"trailing characters", R"({"id":"1","path":"a","locked_at":"t"} x)", "trailing characters at line 1 column 39"},
        {"a syntax error", "{", "syntax error while parsing object key - unexpected end of input; expected string literal "
                                "at line 1 column 2"},
    };
    for (const auto& c : cases) {
        auto r = parse_lfs_lock_output(c.text);
        std::string got;
        // Three outcomes are told apart: an error, a single lock and a list. The prefixes "one"
        // and "list" matter because a list with one entry must not pass for a single lock.
        if (!r) {
            got = r.error().display();
        } else if (auto* one = std::get_if<LfsLock>(&*r)) {
            got = "one " + one->id;
        } else {
            // Reached when the variant holds no LfsLock, which leaves the list; std::get would
            // throw if that did not hold.
            got = "list " + std::to_string(std::get<std::vector<LfsLock>>(*r).size());
        }
        EXPECT_EQ(got, c.result) << c.rule;
    }
}

// Fixes the written form: no white space, and the keys in the order id, path, locked_at, owner.
// The comparison is by text, so a different key order fails although it would mean the same JSON.
TEST(LfsLockJson, WritesCompactObjectsWithEveryKey) {
    // The path is the text a "b" \c once C++ has read the literal. In the JSON both quotes and the
    // backslash must be escaped again, which the raw string below shows as they are written.
    LfsLock held{"1", "a \"b\" \\c", "2024-01-02T03:04:05Z", LfsLockOwner{"ann"}};
    EXPECT_EQ(to_json(held), R"({"id":"1","path":"a \"b\" \\c","locked_at":"2024-01-02T03:04:05Z","owner":{"name":"ann"}})");
    // A missing owner is written as null and its key is kept, so a consumer finds four keys in
    // both cases. The list reader accepts this form as well as an absent key.
    LfsLock free_lock{"2", "x", "t", std::nullopt};
    // A vector becomes a JSON array of the same objects, even with a single lock in it.
    EXPECT_EQ(to_json(std::vector<LfsLock>{free_lock}), R"([{"id":"2","path":"x","locked_at":"t","owner":null}])");
}
