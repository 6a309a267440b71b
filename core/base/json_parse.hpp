// Reading JSON: a parser that keeps where each value stood in the text and
// refuses repeated keys, and typed readers that turn a parsed value into a
// record with the fixed reason texts of the wire contract ("invalid type: ...",
// "missing field `...`", ...).
//
// Two sources share the readers:
//   - an IPC argument, already parsed; a reason is used as it stands;
//   - a document (a settings file, a tool's JSON output) parsed with
//     parse_json_document; a reason gets " at line L column C" appended.
//
// A record reader is declared once as a table of fields:
//
//   template <> struct JsonReader<RebaseStep> {
//       static JsonRead<RebaseStep> read(const Json& v, JsonSource src) {
//           static const auto spec = RecordSpec<RebaseStep>("RebaseStep")
//                                        .field("action", &RebaseStep::action)
//                                        .field("id", &RebaseStep::id)
//                                        .field("message", &RebaseStep::message);
//           return spec.read(v, src);
//       }
//   };
//
// A field is required unless its member is a std::optional (absent or null
// gives none) or it is declared with defaulted() (absent keeps the member's
// default). Objects are read by key in document order (unknown keys skipped,
// then the first missing required field in declaration order), arrays by
// position (trailing non-required fields may be left off).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"

namespace tw {

// Objects keep their keys in document order, so a record's fields are visited
// in the order they were written.
using Json = nlohmann::ordered_json;

struct TextPosition {
    size_t line = 1;    // 1-based
    size_t column = 1;  // 1-based byte column
};

enum class DuplicateKeys {
    Reject,    // a key given twice in one object is an error ("duplicate field")
    KeepLast,  // the later value replaces the earlier one
    // Every member stays, repeats included, in document order: a record
    // reader then refuses a repeat of a key it reads ("duplicate field") and
    // passes over repeats of keys it skips, also inside skipped values.
    KeepAll,
};

// What follows the value in the text.
enum class AfterValue {
    WhiteSpace,  // anything else is the parser's syntax error ("expected end of input")
    // Anything but white space (space, tab, line feed, carriage return) is
    // "trailing characters", at the first such character.
    TrailingCharacters,
};

// A parsed document: the value and, when duplicate keys were rejected, the
// position of every value in it. Node addresses stay valid while the
// ParsedJson lives, moves included.
class ParsedJson {
public:
    const Json& value() const { return *value_; }
    // Moves the value out; positions are no longer available afterwards.
    Json take();

    // Where a node of value() starts (its first character) and ends (its last
    // character); nothing for a node that is not part of this document.
    std::optional<TextPosition> start_of(const Json& node) const;
    std::optional<TextPosition> end_of(const Json& node) const;
    // The position of a byte offset of the text.
    TextPosition position_at(size_t offset) const;

    // `reason` followed by " at line L column C".
    std::string with_position(std::string_view reason, TextPosition where) const;

private:
    friend Result<ParsedJson> parse_json_document(std::string_view, DuplicateKeys, AfterValue);
    struct Span {
        size_t start;
        size_t end;
    };
    std::unique_ptr<Json> value_ = std::make_unique<Json>();
    std::unordered_map<const Json*, Span> spans_;
    std::vector<size_t> line_starts_{0};
    size_t text_size_ = 0;
};

// How deeply arrays and objects may nest in a parsed document.
inline constexpr size_t kMaxJsonDepth = 512;

// Parses one JSON value; whitespace may follow it, nothing else. A failure is
// CoreError::message with the reader's description and its position, e.g.
// "duplicate field `tabs` at line 3 column 8"; a document nested deeper than
// kMaxJsonDepth is refused ("nesting deeper than 512 levels"). Never throws on
// bad input.
Result<ParsedJson> parse_json_document(std::string_view text, DuplicateKeys duplicates = DuplicateKeys::Reject,
                                       AfterValue after = AfterValue::WhiteSpace);

// Parses one JSON value as parse_json_document does (repeated keys keep the
// last value) for a reader that wants little of a large answer: no positions
// are kept, and in every array only objects are kept, at most `max_objects`
// of them; its other elements are read past without being built, so the
// value's size follows what is kept, not what was sent.
Result<Json> parse_json_bounded(std::string_view text, size_t max_objects);

// The reader's description of a value inside "invalid type: {}, expected {}":
// null, boolean `true`, integer `5`, floating point `1.5`, string "x", sequence, map.
std::string describe_json_value(const Json& value);

// ---------------------------------------------------------------------------
// Typed readers

enum class JsonSource {
    Argument,  // a value the IPC bridge already parsed
    Document,  // a value of a ParsedJson (surplus array elements are "trailing characters")
};

// A reading failure: the reason and the node it concerns (its end, or its
// start when at_start is set), for a document's position.
struct JsonReadError {
    std::string reason;
    const Json* node = nullptr;
    bool at_start = false;
};

// A value or a reading failure.
template <class T>
class [[nodiscard]] JsonRead {
public:
    JsonRead(T value) : value_(std::move(value)) {}
    JsonRead(JsonReadError error) : error_(std::move(error)) {}

    bool ok() const { return value_.has_value(); }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const JsonReadError& error() const { return error_; }

private:
    std::optional<T> value_;
    JsonReadError error_;
};

JsonReadError invalid_type(const Json& value, std::string_view expected);

// One specialisation per readable type: static JsonRead<T> read(const Json&, JsonSource).
template <class T>
struct JsonReader;

template <>
struct JsonReader<std::string> {
    static JsonRead<std::string> read(const Json& v, JsonSource);
};
template <>
struct JsonReader<bool> {
    static JsonRead<bool> read(const Json& v, JsonSource);
};
template <>
struct JsonReader<uint32_t> {
    static JsonRead<uint32_t> read(const Json& v, JsonSource);
};
template <>
struct JsonReader<uint64_t> {
    static JsonRead<uint64_t> read(const Json& v, JsonSource);
};
template <>
struct JsonReader<int64_t> {
    static JsonRead<int64_t> read(const Json& v, JsonSource);
};

template <class T>
struct JsonReader<std::optional<T>> {
    static JsonRead<std::optional<T>> read(const Json& v, JsonSource src) {
        if (v.is_null()) return std::optional<T>();
        auto r = JsonReader<T>::read(v, src);
        if (!r.ok()) return r.error();
        return std::optional<T>(std::move(r).value());
    }
};

template <class T>
struct JsonReader<std::vector<T>> {
    static JsonRead<std::vector<T>> read(const Json& v, JsonSource src) {
        if (!v.is_array()) return invalid_type(v, "a sequence");
        std::vector<T> out;
        out.reserve(v.size());
        for (const auto& element : v) {
            auto r = JsonReader<T>::read(element, src);
            if (!r.ok()) return r.error();
            out.push_back(std::move(r).value());
        }
        return out;
    }
};

template <class T>
JsonRead<T> read_json_value(const Json& v, JsonSource src) {
    return JsonReader<T>::read(v, src);
}

// Reads the whole document as T; a failure names its position.
template <class T>
Result<T> read_document(const ParsedJson& doc) {
    auto r = JsonReader<T>::read(doc.value(), JsonSource::Document);
    if (r.ok()) return std::move(r).value();
    const JsonReadError& e = r.error();
    const Json& node = e.node != nullptr ? *e.node : doc.value();
    auto where = e.at_start ? doc.start_of(node) : doc.end_of(node);
    if (!where) where = doc.end_of(doc.value());
    if (!where) return CoreError::message(e.reason);
    return CoreError::message(doc.with_position(e.reason, *where));
}

// Parses `text` (repeated keys refused) and reads it as T.
template <class T>
Result<T> parse_json_as(std::string_view text) {
    auto doc = parse_json_document(text, DuplicateKeys::Reject);
    if (!doc) return std::move(doc).error();
    return read_document<T>(*doc);
}

// ---------------------------------------------------------------------------
// Records

namespace json_detail {
template <class F>
struct is_optional : std::false_type {};
template <class F>
struct is_optional<std::optional<F>> : std::true_type {};

// "invalid length {}, expected struct X with N elements" and friends.
JsonReadError invalid_length(size_t count, std::string_view expected, const Json& node);
JsonReadError missing_field(std::string_view key, const Json& node);
std::string struct_with_elements(std::string_view name, size_t count);
}  // namespace json_detail

template <class T>
class RecordSpec {
public:
    explicit RecordSpec(std::string name) : name_(std::move(name)) {}

    // A field; required unless the member is a std::optional.
    template <class F>
    RecordSpec& field(const char* key, F T::*member) {
        add(key, member, !json_detail::is_optional<F>::value);
        return *this;
    }
    // A field that keeps the member's default value when absent.
    template <class F>
    RecordSpec& defaulted(const char* key, F T::*member) {
        add(key, member, false);
        return *this;
    }

    JsonRead<T> read(const Json& v, JsonSource src) const {
        if (v.is_object()) return read_object(v, src);
        if (v.is_array()) return read_array(v, src);
        return invalid_type(v, "struct " + name_);
    }

private:
    struct Field {
        const char* key;
        bool required;
        std::function<std::optional<JsonReadError>(const Json&, T&, JsonSource)> read;
    };

    template <class F>
    void add(const char* key, F T::*member, bool required) {
        fields_.push_back({key, required, [member](const Json& v, T& out, JsonSource src) -> std::optional<JsonReadError> {
                               auto r = JsonReader<F>::read(v, src);
                               if (!r.ok()) return r.error();
                               out.*member = std::move(r).value();
                               return std::nullopt;
                           }});
    }

    JsonRead<T> read_object(const Json& v, JsonSource src) const {
        T out{};
        std::vector<bool> seen(fields_.size(), false);
        for (const auto& [key, value] : v.items()) {
            for (size_t i = 0; i < fields_.size(); ++i) {
                if (key != fields_[i].key) continue;
                // Only a document parsed with DuplicateKeys::KeepAll still holds repeats.
                if (seen[i]) return JsonReadError{"duplicate field `" + key + "`", &value, true};
                if (auto err = fields_[i].read(value, out, src)) return *err;
                seen[i] = true;
                break;
            }
        }
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].required && !seen[i]) return json_detail::missing_field(fields_[i].key, v);
        }
        return out;
    }

    JsonRead<T> read_array(const Json& v, JsonSource src) const {
        size_t needed = 0;
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].required) needed = i + 1;
        }
        T out{};
        size_t i = 0;
        for (const auto& element : v) {
            if (i == fields_.size()) {
                if (src == JsonSource::Document) return JsonReadError{"trailing characters", &element, true};
                return json_detail::invalid_length(v.size(), "fewer elements in array", v);
            }
            if (auto err = fields_[i].read(element, out, src)) return *err;
            ++i;
        }
        if (i < needed) return json_detail::invalid_length(i, json_detail::struct_with_elements(name_, fields_.size()), v);
        return out;
    }

    std::string name_;
    std::vector<Field> fields_;
};

}  // namespace tw
