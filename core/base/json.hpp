// The JSON wire form of every IPC result and event payload: compact, keys in
// declaration order, every key present, absent optionals as null, enumerations
// as fixed strings. Written directly into one growing buffer.
//
// A record gets one overload `void write_json(std::string& out, const R& r)`
// built with JsonObject:
//
//   void write_json(std::string& out, const StatusEntry& e) {
//       JsonObject o(out);
//       o.field("path", e.path);
//       o.field("oldPath", e.old_path);      // std::optional -> null when absent
//       ...
//   }                                       // the destructor closes the object
//
// and an enumeration an overload that writes its fixed text. `to_json(value)`
// gives the whole answer of a command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tw {

// Strings: invalid UTF-8 is replaced by U+FFFD before it is written, so a
// repository's bytes can never make the writer fail.
void write_json(std::string& out, std::string_view text);
inline void write_json(std::string& out, const std::string& text) { write_json(out, std::string_view(text)); }
inline void write_json(std::string& out, const char* text) { write_json(out, std::string_view(text)); }
void write_json(std::string& out, bool value);
void write_json(std::string& out, uint32_t value);
void write_json(std::string& out, uint64_t value);
void write_json(std::string& out, int64_t value);
inline void write_json(std::string& out, std::nullptr_t) { out += "null"; }

template <class T>
void write_json(std::string& out, const std::optional<T>& value) {
    if (value) {
        write_json(out, *value);
    } else {
        out += "null";
    }
}

template <class T>
void write_json(std::string& out, const std::vector<T>& list) {
    out += '[';
    bool first = true;
    for (const auto& item : list) {
        if (!first) out += ',';
        first = false;
        write_json(out, item);
    }
    out += ']';
}

// The unit result of a command without a value.
struct JsonNull {};
inline void write_json(std::string& out, JsonNull) { out += "null"; }

// Pre-rendered JSON text, written as it stands.
struct RawJson {
    std::string text;
};
inline void write_json(std::string& out, const RawJson& raw) { out += raw.text; }

class JsonObject {
public:
    explicit JsonObject(std::string& out) : out_(out) { out_ += '{'; }
    ~JsonObject() { out_ += '}'; }
    JsonObject(const JsonObject&) = delete;
    JsonObject& operator=(const JsonObject&) = delete;

    template <class T>
    JsonObject& field(std::string_view key, const T& value) {
        if (!first_) out_ += ',';
        first_ = false;
        write_json(out_, key);
        out_ += ':';
        write_json(out_, value);
        return *this;
    }

private:
    std::string& out_;
    bool first_ = true;
};

template <class T>
std::string to_json(const T& value) {
    std::string out;
    write_json(out, value);
    return out;
}

}  // namespace tw
