// Git LFS file locks: the records read from the JSON that git prints for
// "lfs locks --json" (a list) and "lfs lock --json" (one lock, or a list), and
// their wire form. The lock time keeps git's snake_case key `locked_at`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/json.hpp"
#include "core/base/json_parse.hpp"

namespace tw {

struct LfsLockOwner {
    std::string name;
};

struct LfsLock {
    std::string id;
    std::string path;
    std::string locked_at;
    std::optional<LfsLockOwner> owner;
};

void write_json(std::string& out, const LfsLockOwner& v);
void write_json(std::string& out, const LfsLock& v);

template <>
struct JsonReader<LfsLockOwner> {
    static JsonRead<LfsLockOwner> read(const Json& v, JsonSource src);
};
template <>
struct JsonReader<LfsLock> {
    static JsonRead<LfsLock> read(const Json& v, JsonSource src);
};

// The output of taking one lock: git prints either the lock or a list.
using LockOutput = std::variant<LfsLock, std::vector<LfsLock>>;

// A lock is read from an object by key (other keys skipped, a repeated one
// refused, "owner" optional) or from an array by position: id, path,
// locked_at and, when a fourth element is there, the owner. An owner is null,
// an object with "name", or an array of the name alone. Both readers take
// exactly one JSON value with nothing but white space around it.

// Reads the lock list text; a failure is the reader's reason with its position.
Result<std::vector<LfsLock>> parse_lfs_lock_list(std::string_view json_text);

// Reads the answer of taking a lock as one lock, else as a list of locks;
// when the value is neither: "data did not match any variant of untagged
// enum LockOutput". Text that is no single JSON value gives the reader's error.
Result<LockOutput> parse_lfs_lock_output(std::string_view json_text);

}  // namespace tw
