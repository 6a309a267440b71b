// Parsing JSON documents with positions and repeated-key checks, and reading
// records from them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/base/json_parse.hpp"

namespace {

using namespace tw;

// Folds both outcomes into one string, so a table can list "ok" beside the error texts. The
// default of `Reject` is what turns a repeated key into an error in the cases that pass no second
// argument.
std::string parse_error(std::string_view text, DuplicateKeys d = DuplicateKeys::Reject) {
    auto r = parse_json_document(text, d);
    return r.ok() ? "ok" : r.error().display();
}

TEST(ParseJsonDocument, ErrorsCarryLineAndColumn) {
    struct {
        std::string text, error;
    } cases[] = {
        {"{\"a\": 1,\n \"b\": 2,\n \"a\": 3}", "duplicate field `a` at line 3 column 4"},
        {"[{\"x\": {\"k\": 1, \"k\": 2}}]", "duplicate field `k` at line 1 column 19"},
        {"{\"a\": 1} x", "syntax error while parsing value - invalid literal; expected end of input at line 1 column 10"},
        {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 1"},
        {"{\"a\": [1, 2", "syntax error while parsing array - unexpected end of input; expected ']' at line 1 column 12"},
        {"{\n  \"a\": tru\n}", "syntax error while parsing value - invalid literal at line 2 column 11"},
        {"{\"a\": 1}  \n\t", "ok"},  // whitespace after the value is allowed
        {"[\"\xff\"]", "syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 column 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

// The later value replaces the earlier one without an error, and `a` is still written before `b`.
// The value 1 leaves no trace in the output.
TEST(ParseJsonDocument, RepeatedKeysKeptLastWhenAllowed) {
    auto doc = parse_json_document(R"({"a": 1, "b": [true], "a": {"c": null}})", DuplicateKeys::KeepLast);
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc->value().dump(), R"({"a":{"c":null},"b":[true]})");
}

TEST(ParseJsonDocument, RepeatedKeysAllKeptAndTrailingCharactersNamed) {
    auto doc = parse_json_document(R"({"a": 1, "b": {"k": 1, "k": 2}, "a": [3]})", DuplicateKeys::KeepAll);
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc->value().dump(), R"({"a":1,"b":{"k":1,"k":2},"a":[3]})");
    // Looking up `a` by name could not tell the two members apart, so the third one is reached by
    // its place in the object. The reference matters too: positions belong to the document's own
    // nodes, and a copied member would have none.
    const auto& members = doc->value().get_ref<const Json::object_t&>();
    // Stops the test on a wrong count, because `begin() + 2` below would otherwise run past the
    // end.
    ASSERT_EQ(members.size(), 3u);
    auto where = doc->start_of((members.begin() + 2)->second);
    ASSERT_TRUE(where);
    // The second `a` has its key in columns 33 to 35, a colon and a space, and then its `[` in
    // column 38. Finding that column shows that both members keep a position of their own.
    EXPECT_EQ(where->column, 38u);

    struct {
        std::string text, error;
    } cases[] = {
        {"{\"a\": 1} x", "trailing characters at line 1 column 10"},
        {"[] []", "trailing characters at line 1 column 4"},
        {"12 3", "trailing characters at line 1 column 4"},
        {"12\n\u00a0", "trailing characters at line 2 column 1"},
        {" [1]\r\n\t ", "ok"},
        {"[1", "syntax error while parsing array - unexpected end of input; expected ']' at line 1 column 3"},
    };
    for (const auto& c : cases) {
        auto r = parse_json_document(c.text, DuplicateKeys::Reject, AfterValue::TrailingCharacters);
        EXPECT_EQ(r.ok() ? "ok" : r.error().display(), c.error) << c.text;
    }
}

TEST(ParseJsonDocument, KnowsWhereEachValueStands) {
    const std::string text = "{\n  \"tabs\": [\"/a\", 12],\n  \"active\": null\n}";
    auto doc = parse_json_document(text);
    ASSERT_TRUE(doc.ok());
    // Has to be a reference, since the table below holds addresses of nodes inside this document.
    const Json& root = doc->value();
    struct {
        const Json* node;
        size_t start_line, start_col, end_line, end_col;
    } cases[] = {
        {&root, 1, 1, 4, 1},
        {&root.at("tabs"), 2, 11, 2, 20},
        {&root.at("tabs").at(0), 2, 12, 2, 15},
        {&root.at("tabs").at(1), 2, 18, 2, 19},
        {&root.at("active"), 3, 13, 3, 16},
    };
    for (const auto& c : cases) {
        auto start = doc->start_of(*c.node);
        auto end = doc->end_of(*c.node);
        // Both optionals are dereferenced below, so a missing position has to end the test here.
        ASSERT_TRUE(start && end);
        EXPECT_EQ(start->line, c.start_line);
        EXPECT_EQ(start->column, c.start_col);
        EXPECT_EQ(end->line, c.end_line);
        EXPECT_EQ(end->column, c.end_col);
    }
    // Equal in value to the second tab but not a node of the document, so it has no position: the
    // lookup goes by identity, not by content.
    Json other = 12;
    EXPECT_FALSE(doc->start_of(other));

    // Node addresses survive moving the document.
    ParsedJson moved = std::move(doc).value();
    EXPECT_EQ(moved.end_of(moved.value().at("tabs").at(1))->column, 19u);
}

// Nesting is bounded while parsing: whoever copies, prints or compares the
// value later recurses once per level.
TEST(ParseJsonDocument, DeepNestingIsBoundedWithoutExhaustingTheStack) {
    // Builds that many empty arrays one inside the other; a depth of 2 gives `[[]]`.
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    auto doc = parse_json_document(nested(512));
    ASSERT_TRUE(doc.ok()) << doc.error().display();
    // The outermost array closes with the last character: 512 opening and 512 closing brackets
    // make column 1024. This also shows that 512 levels are still accepted.
    EXPECT_EQ(doc->end_of(doc->value())->column, 1024u);
    Json copy = doc->value();  // a recursive copy is safe at this depth
    EXPECT_EQ(copy, doc->value());

    // Both depths fail at the same place, the 513th opening bracket, so the parser gives up on
    // reaching the limit and the rest of a huge input adds no depth.
    for (size_t depth : {513u, 100000u}) {
        auto deep = parse_json_document(nested(depth));
        ASSERT_FALSE(deep.ok());
        EXPECT_EQ(deep.error().display(), "nesting deeper than 512 levels at line 1 column 513");
    }
    // Objects count as well: 300 arrays, then objects from column 301 on, five
    // characters each; the 213th object is one level too deep.
    std::string mixed(300, '[');
    // Nothing is ever closed here, so the depth error has to come before the parser could complain
    // about the end of the input. The 300 arrays leave room for 212 objects, which take 212 * 5 =
    // 1060 characters; the next brace stands in column 300 + 1060 + 1 = 1361.
    for (int i = 0; i < 300; ++i) mixed += "{\"k\":";
    auto objects = parse_json_document(mixed);
    ASSERT_FALSE(objects.ok());
    EXPECT_EQ(objects.error().display(), "nesting deeper than 512 levels at line 1 column 1361");
}

// A record with a required field, an optional one and one with its own
// default, as the persisted files use them.
struct Prefs {
    std::string host;
    std::optional<std::string> name;
    // An absent key leaves 3, but an explicit null is refused, unlike for `name`, where null and
    // absent mean the same.
    uint32_t interval = 3;
};

}  // namespace

// A specialization has to stand in a namespace that encloses the template's own, so the unnamed
// namespace is closed before it and opened again after. It also has to come before the test that
// reads `Prefs`.
template <>
struct tw::JsonReader<Prefs> {
    static JsonRead<Prefs> read(const Json& v, JsonSource src) {
        // Built on the first call and shared by later ones. The order of the fields is part of the
        // format: a record written as an array is read by position, so `["h","n",7]` fills host,
        // name and interval in turn. Reordering these calls would change what such arrays mean.
        static const auto spec = RecordSpec<Prefs>("Prefs")
                                     .field("host", &Prefs::host)
                                     .field("name", &Prefs::name)
                                     .defaulted("interval", &Prefs::interval);
        return spec.read(v, src);
    }
};

namespace {

TEST(RecordSpec, AbsentNullAndShortOrLongArrays) {
    auto describe = [](const Prefs& p) {
        return p.host + "|" + p.name.value_or("<none>") + "|" + std::to_string(p.interval);
    };
    // Each text is read twice, as a document, whose errors end in a position, and as an argument,
    // whose errors have none. The readings differ most for an array that is too long: the document
    // reports the extra element where it stands, column 12, while the argument reports the whole
    // length, 4. `["h"]` is enough because just the host is required. Names match by exact case,
    // so `Interval` is ignored as an unknown key. In `{"interval":-3}` the bad value is reported
    // before the missing host.
    struct {
        std::string text, document, argument;
    } cases[] = {
        {R"({"host":"h"})", "h|<none>|3", "h|<none>|3"},
        {R"({"name":null,"host":"h","interval":0,"Interval":9})", "h|<none>|0", "h|<none>|0"},
        {R"(["h"])", "h|<none>|3", "h|<none>|3"},
        {R"(["h","n",7])", "h|n|7", "h|n|7"},
        {R"([])", "invalid length 0, expected struct Prefs with 3 elements at line 1 column 2",
         "invalid length 0, expected struct Prefs with 3 elements"},
        {R"(["h","n",7,8])", "trailing characters at line 1 column 12", "invalid length 4, expected fewer elements in array"},
        {R"({"interval":null,"host":"h"})", "invalid type: null, expected u32 at line 1 column 16",
         "invalid type: null, expected u32"},
        {R"({"interval":-3})", "invalid value: integer `-3`, expected u32 at line 1 column 14",
         "invalid value: integer `-3`, expected u32"},
        {R"({"name":"n"})", "missing field `host` at line 1 column 12", "missing field `host`"},
        {"null", "invalid type: null, expected struct Prefs at line 1 column 4", "invalid type: null, expected struct Prefs"},
    };
    for (const auto& c : cases) {
        auto doc = parse_json_as<Prefs>(c.text);
        EXPECT_EQ(doc.ok() ? describe(*doc) : doc.error().display(), c.document) << c.text;
        // An argument arrives as a value already parsed, so a plain parse stands in for the caller
        // and no positions exist. That is why the bare `reason` is compared here and not the
        // display text.
        auto arg = read_json_value<Prefs>(Json::parse(c.text), JsonSource::Argument);
        EXPECT_EQ(arg.ok() ? describe(arg.value()) : arg.error().reason, c.argument) << c.text;
    }
}

}  // namespace
