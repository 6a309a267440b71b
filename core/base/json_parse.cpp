#include "core/base/json_parse.hpp"

#include <algorithm>
#include <iterator>

#include "core/base/json.hpp"

namespace tw {
namespace {

// What the parser has read so far. nlohmann's SAX events carry no position, so
// the input iterator reports every byte it hands out: the last byte read, and
// the first byte since the previous event that can begin a value.
struct ReadTracker {
    const char* begin = nullptr;
    const char* last = nullptr;
    const char* token_start = nullptr;

    void on_read(const char* p) {
        last = p;
        if (token_start != nullptr) return;
        switch (*p) {
            case ' ': case '\t': case '\n': case '\r': case ',': case ':': case ']': case '}': return;
            default: token_start = p;
        }
    }
};

class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator() = default;
    TrackingIterator(const char* p, ReadTracker* tracker) : p_(p), tracker_(tracker) {}

    reference operator*() const {
        tracker_->on_read(p_);
        return *p_;
    }
    TrackingIterator& operator++() {
        ++p_;
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator old = *this;
        ++p_;
        return old;
    }
    bool operator==(const TrackingIterator& other) const { return p_ == other.p_; }
    bool operator!=(const TrackingIterator& other) const { return p_ != other.p_; }

private:
    const char* p_ = nullptr;
    ReadTracker* tracker_ = nullptr;
};

struct Span {
    size_t start;
    size_t end;
};

// nlohmann's parse error as a reason: its what() reads "[json.exception.
// parse_error.N] parse error at line L, column C: <text>"; only the text is
// kept, the position is added in our own form. Its "; last read: '<token>'"
// part may quote stale or invalid bytes, so it goes too.
std::string parse_error_reason(const nlohmann::detail::exception& ex, const std::string& last_token) {
    std::string what = ex.what();
    auto colon = what.find(": ");
    std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
    const std::string quoted = "; last read: '" + last_token + "'";
    if (auto at = reason.find(quoted); at != std::string::npos) reason.erase(at, quoted.size());
    return reason;
}

std::string nesting_reason() { return "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels"; }

// What the value builders share: nlohmann's SAX types, and the error a parse
// stopped with and where.
class SaxBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool binary(binary_t&) { return false; }  // not produced by the text parser

    bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) {
        error_ = parse_error_reason(ex, last_token);
        error_offset_ = position > 0 ? position - 1 : 0;
        return false;
    }

    const std::string& error() const { return error_; }
    size_t error_offset() const { return error_offset_; }

protected:
    std::string error_;
    size_t error_offset_ = 0;
};

// Builds the value like nlohmann's own DOM parser, records the span of each
// value in completion order (post-order) and checks keys for repeats.
class DomBuilder : public SaxBuilder {
public:
    DomBuilder(Json& root, ReadTracker& tracker, DuplicateKeys duplicates)
        : root_(root), tracker_(tracker), duplicates_(duplicates) {}

    bool null() { return scalar(nullptr, false); }
    bool boolean(bool v) { return scalar(v, false); }
    bool number_integer(number_integer_t v) { return scalar(v, true); }
    bool number_unsigned(number_unsigned_t v) { return scalar(v, true); }
    bool number_float(number_float_t v, const string_t&) { return scalar(v, true); }
    bool string(string_t& v) { return scalar(std::move(v), false); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(string_t& k) {
        Json& object = *stack_.back();
        if (object.contains(k)) {
            if (duplicates_ == DuplicateKeys::Reject) {
                error_ = "duplicate field `" + k + "`";
                error_offset_ = offset(tracker_.last);
                return false;
            }
            if (duplicates_ == DuplicateKeys::KeepAll) {
                // Past the map's own insertion, which would find the first one.
                auto& members = object.get_ref<Json::object_t&>();
                members.Json::object_t::Container::emplace_back(std::move(k), nullptr);
                pending_ = &members.back().second;
                tracker_.token_start = nullptr;
                return true;
            }
            // The later value replaces the earlier one in its place.
        }
        pending_ = &object[k];
        tracker_.token_start = nullptr;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }

    std::vector<Span>& spans() { return spans_; }

private:
    size_t offset(const char* p) const { return p == nullptr ? 0 : static_cast<size_t>(p - tracker_.begin); }

    // The slot the next value goes into.
    Json& slot() {
        if (stack_.empty()) return root_;
        Json& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(nullptr);
            return top.back();
        }
        return *pending_;
    }

    template <class V>
    bool scalar(V&& v, bool is_number) {
        slot() = Json(std::forward<V>(v));
        size_t end = offset(tracker_.last);
        // A number is only known to end once the byte after it was read.
        if (is_number && end > 0 && !(*tracker_.last >= '0' && *tracker_.last <= '9')) --end;
        size_t start = tracker_.token_start != nullptr ? offset(tracker_.token_start) : end;
        spans_.push_back({start, end});
        tracker_.token_start = nullptr;
        return true;
    }

    bool open(Json container) {
        // Copying, printing or comparing a value recurses once per level: a
        // document nested without bound would overflow the stack of whoever
        // touches it next.
        if (stack_.size() >= kMaxJsonDepth) {
            error_ = nesting_reason();
            error_offset_ = offset(tracker_.last);
            return false;
        }
        Json& s = slot();
        s = std::move(container);
        stack_.push_back(&s);
        starts_.push_back(tracker_.token_start != nullptr ? offset(tracker_.token_start) : offset(tracker_.last));
        tracker_.token_start = nullptr;
        return true;
    }

    bool close() {
        stack_.pop_back();
        spans_.push_back({starts_.back(), offset(tracker_.last)});
        starts_.pop_back();
        tracker_.token_start = nullptr;
        return true;
    }

    Json& root_;
    ReadTracker& tracker_;
    DuplicateKeys duplicates_;
    std::vector<Json*> stack_;
    std::vector<size_t> starts_;
    Json* pending_ = nullptr;
    std::vector<Span> spans_;
};

// Builds the value with bounds and no positions: in every array only objects
// are kept, at most `max_objects` of them, and every other element is read
// past without being built (a skipped container with all it holds).
class BoundedBuilder : public SaxBuilder {
public:
    BoundedBuilder(Json& root, size_t max_objects) : root_(root), max_objects_(max_objects) {}

    bool null() { return scalar(nullptr); }
    bool boolean(bool v) { return scalar(v); }
    bool number_integer(number_integer_t v) { return scalar(v); }
    bool number_unsigned(number_unsigned_t v) { return scalar(v); }
    bool number_float(number_float_t v, const string_t&) { return scalar(v); }
    bool string(string_t& v) { return scalar(std::move(v)); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(string_t& k) {
        // A repeated key's later value replaces the earlier one in its place.
        if (skipped_ == 0) pending_ = &(*stack_.back().node)[k];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }

private:
    struct Frame {
        Json* node;
        size_t objects = 0;
    };

    // The slot of a value that starts now, or null when it is read past.
    Json* slot(bool is_object) {
        if (stack_.empty()) return &root_;
        Frame& top = stack_.back();
        if (!top.node->is_array()) return pending_;
        if (!is_object || top.objects >= max_objects_) return nullptr;
        ++top.objects;
        top.node->push_back(nullptr);
        return &top.node->back();
    }

    template <class V>
    bool scalar(V&& v) {
        if (skipped_ > 0) return true;
        if (Json* s = slot(false)) *s = Json(std::forward<V>(v));
        return true;
    }

    bool open(Json container) {
        if (skipped_ > 0) {
            ++skipped_;
            return true;
        }
        Json* s = slot(container.is_object());
        if (s == nullptr) {
            skipped_ = 1;
            return true;
        }
        if (stack_.size() >= kMaxJsonDepth) {
            error_ = nesting_reason();
            return false;
        }
        *s = std::move(container);
        stack_.push_back({s});
        return true;
    }

    bool close() {
        if (skipped_ > 0) {
            --skipped_;
        } else {
            stack_.pop_back();
        }
        return true;
    }

    Json& root_;
    size_t max_objects_;
    std::vector<Frame> stack_;
    Json* pending_ = nullptr;
    size_t skipped_ = 0;  // the depth inside a container read past
};

// Visits the finished value in the order the builder completed its values
// (children before their container), without recursion.
template <class F>
void visit_post_order(const Json& root, F&& f) {
    struct Frame {
        const Json* node;
        size_t next_child;
    };
    std::vector<Frame> stack{{&root, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        const Json& node = *top.node;
        if (node.is_structured() && top.next_child < node.size()) {
            const auto offset = static_cast<std::ptrdiff_t>(top.next_child);
            const Json* child = node.is_array() ? &node.get_ref<const Json::array_t&>()[top.next_child]
                                                : &(node.get_ref<const Json::object_t&>().begin() + offset)->second;
            ++top.next_child;
            stack.push_back({child, 0});
            continue;
        }
        f(node);
        stack.pop_back();
    }
}

}  // namespace

Json ParsedJson::take() {
    spans_.clear();
    return std::move(*value_);
}

TextPosition ParsedJson::position_at(size_t offset) const {
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    size_t line = static_cast<size_t>(it - line_starts_.begin());
    return {line, offset - line_starts_[line - 1] + 1};
}

std::optional<TextPosition> ParsedJson::start_of(const Json& node) const {
    auto it = spans_.find(&node);
    if (it == spans_.end()) return std::nullopt;
    return position_at(it->second.start);
}

std::optional<TextPosition> ParsedJson::end_of(const Json& node) const {
    auto it = spans_.find(&node);
    if (it == spans_.end()) return std::nullopt;
    return position_at(it->second.end);
}

std::string ParsedJson::with_position(std::string_view reason, TextPosition where) const {
    return std::string(reason) + " at line " + std::to_string(where.line) + " column " + std::to_string(where.column);
}

Result<ParsedJson> parse_json_document(std::string_view text, DuplicateKeys duplicates, AfterValue after) {
    ParsedJson doc;
    doc.text_size_ = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') doc.line_starts_.push_back(i + 1);
    }

    ReadTracker tracker;
    tracker.begin = text.data();
    DomBuilder builder(*doc.value_, tracker, duplicates);
    const bool strict = after == AfterValue::WhiteSpace;
    bool ok = Json::sax_parse(TrackingIterator(text.data(), &tracker), TrackingIterator(text.data() + text.size(), &tracker),
                              &builder, Json::input_format_t::json, strict);
    if (!ok) {
        std::string reason = builder.error().empty() ? "invalid JSON" : builder.error();
        return CoreError::message(doc.with_position(reason, doc.position_at(std::min(builder.error_offset(), text.size()))));
    }
    if (!strict) {
        // The value's last character is the end of the last span completed.
        size_t rest = builder.spans().empty() ? text.size() : builder.spans().back().end + 1;
        rest = std::min(rest, text.size());
        size_t junk = text.find_first_not_of(" \t\n\r", rest);
        if (junk != std::string_view::npos) {
            return CoreError::message(doc.with_position("trailing characters", doc.position_at(junk)));
        }
    }

    // Values complete in the same order as a post-order walk of the result,
    // as long as no key was replaced; with replaced keys the spans no longer
    // line up and positions are left out.
    auto& spans = builder.spans();
    size_t count = 0;
    visit_post_order(*doc.value_, [&](const Json&) { ++count; });
    if (count == spans.size()) {
        size_t i = 0;
        doc.spans_.reserve(count);
        visit_post_order(*doc.value_, [&](const Json& node) {
            doc.spans_.emplace(&node, ParsedJson::Span{spans[i].start, spans[i].end});
            ++i;
        });
    }
    return doc;
}

Result<Json> parse_json_bounded(std::string_view text, size_t max_objects) {
    Json value;
    BoundedBuilder builder(value, max_objects);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
        std::string reason = builder.error().empty() ? "invalid JSON" : builder.error();
        const size_t at = std::min(builder.error_offset(), text.size());
        const auto line_start = text.substr(0, at).rfind('\n');
        const size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
        const size_t column = line_start == std::string_view::npos ? at + 1 : at - line_start;
        return CoreError::message(reason + " at line " + std::to_string(line) + " column " + std::to_string(column));
    }
    return value;
}

std::string describe_json_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<int64_t>()) + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case Json::value_t::string: return "string " + to_json(value.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "unit value";
    }
}

JsonReadError invalid_type(const Json& value, std::string_view expected) {
    return {"invalid type: " + describe_json_value(value) + ", expected " + std::string(expected), &value, false};
}

namespace json_detail {

JsonReadError invalid_length(size_t count, std::string_view expected, const Json& node) {
    return {"invalid length " + std::to_string(count) + ", expected " + std::string(expected), &node, false};
}

JsonReadError missing_field(std::string_view key, const Json& node) {
    return {"missing field `" + std::string(key) + "`", &node, false};
}

std::string struct_with_elements(std::string_view name, size_t count) {
    return "struct " + std::string(name) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

}  // namespace json_detail

namespace {

// Reads an unsigned integer of at most `max`; negative numbers and numbers out
// of range are invalid values, fractions and other kinds invalid types.
JsonRead<uint64_t> read_unsigned(const Json& v, uint64_t max, const char* expected) {
    uint64_t n;
    if (v.is_number_unsigned()) {
        n = v.get<uint64_t>();
    } else if (v.is_number_integer()) {
        int64_t s = v.get<int64_t>();
        if (s < 0) return JsonReadError{"invalid value: " + describe_json_value(v) + ", expected " + expected, &v, false};
        n = static_cast<uint64_t>(s);
    } else {
        return invalid_type(v, expected);
    }
    if (n > max) return JsonReadError{"invalid value: " + describe_json_value(v) + ", expected " + expected, &v, false};
    return n;
}

}  // namespace

JsonRead<std::string> JsonReader<std::string>::read(const Json& v, JsonSource) {
    if (!v.is_string()) return invalid_type(v, "a string");
    return v.get<std::string>();
}

JsonRead<bool> JsonReader<bool>::read(const Json& v, JsonSource) {
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    return v.get<bool>();
}

JsonRead<uint32_t> JsonReader<uint32_t>::read(const Json& v, JsonSource) {
    auto r = read_unsigned(v, std::numeric_limits<uint32_t>::max(), "u32");
    if (!r.ok()) return r.error();
    return static_cast<uint32_t>(r.value());
}

JsonRead<uint64_t> JsonReader<uint64_t>::read(const Json& v, JsonSource) {
    return read_unsigned(v, std::numeric_limits<uint64_t>::max(), "u64");
}

JsonRead<int64_t> JsonReader<int64_t>::read(const Json& v, JsonSource) {
    if (v.is_number_unsigned()) {
        uint64_t n = v.get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return JsonReadError{"invalid value: " + describe_json_value(v) + ", expected i64", &v, false};
        }
        return static_cast<int64_t>(n);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    return invalid_type(v, "i64");
}

}  // namespace tw
