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
                                 .field("owner", &LfsLock::owner)
                                 .all_elements_required();
    return spec.read(v, src);
}

Result<std::vector<LfsLock>> parse_lfs_lock_list(std::string_view json_text) {
    return parse_json_as<std::vector<LfsLock>>(json_text);
}

Result<LockOutput> read_lock_output(const Json& value) {
    if (auto one = JsonReader<LfsLock>::read(value, JsonSource::Argument); one.ok()) {
        return LockOutput(std::move(one).value());
    }
    if (auto list = JsonReader<std::vector<LfsLock>>::read(value, JsonSource::Argument); list.ok()) {
        return LockOutput(std::move(list).value());
    }
    return CoreError::message("data did not match any variant of untagged enum LockOutput");
}

}  // namespace tw
