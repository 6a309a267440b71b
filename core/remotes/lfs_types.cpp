#include "core/remotes/lfs_types.hpp"

namespace tw {

void write_json(std::string& out, const LfsLockOwner& v) {
    JsonObject o(out);
    o.field("name", v.name);
}

void write_json(std::string& out, const LfsLock& v) {
    JsonObject o(out);
    o.field("id", v.id).field("path", v.path).field("locked_at", v.locked_at).field("owner", v.owner);
}

JsonRead<LfsLockOwner> JsonReader<LfsLockOwner>::read(const Json& v, JsonSource src) {
    static const auto spec = RecordSpec<LfsLockOwner>("LfsLockOwner").field("name", &LfsLockOwner::name);
    return spec.read(v, src);
}

JsonRead<LfsLock> JsonReader<LfsLock>::read(const Json& v, JsonSource src) {
    static const auto spec = RecordSpec<LfsLock>("LfsLock")
                                 .field("id", &LfsLock::id)
                                 .field("path", &LfsLock::path)
                                 .field("locked_at", &LfsLock::locked_at)
                                 .field("owner", &LfsLock::owner);
    return spec.read(v, src);
}

namespace {

// Git LFS's JSON as it stands: repeats are judged by the records (a repeated
// key that is skipped does no harm), and text after the value is refused as
// trailing characters.
Result<ParsedJson> parse_lock_json(std::string_view text) {
    return parse_json_document(text, DuplicateKeys::KeepAll, AfterValue::TrailingCharacters);
}

}  // namespace

Result<std::vector<LfsLock>> parse_lfs_lock_list(std::string_view json_text) {
    auto doc = parse_lock_json(json_text);
    if (!doc) return std::move(doc).error();
    return read_document<std::vector<LfsLock>>(*doc);
}

Result<LockOutput> parse_lfs_lock_output(std::string_view json_text) {
    auto doc = parse_lock_json(json_text);
    if (!doc) return std::move(doc).error();
    // One lock first: an array of three or four strings is a lock, not a list.
    if (auto one = JsonReader<LfsLock>::read(doc->value(), JsonSource::Document); one.ok()) {
        return LockOutput(std::move(one).value());
    }
    if (auto list = JsonReader<std::vector<LfsLock>>::read(doc->value(), JsonSource::Document); list.ok()) {
        return LockOutput(std::move(list).value());
    }
    return CoreError::message("data did not match any variant of untagged enum LockOutput");
}

}  // namespace tw
