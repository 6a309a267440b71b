// Reading a command's arguments from the page's JSON object, by camelCase key,
// in the command's fixed order. The first argument that cannot be read ends
// the reading; later reads return empty values and keep that first error:
//
//   ArgReader r(request);
//   auto path = r.path("path");
//   auto file = r.string("file");
//   auto lines = r.opt_u32_list("lines");
//   if (!r.ok()) return request.responder->reject(r.error());
//
// Errors read "invalid args `{key}` for command `{command}`: {reason}".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc.hpp"
#include "core/references/gitflow_types.hpp"
#include "core/base/json_parse.hpp"
#include "core/references/rebase_types.hpp"
#include "core/base/records.hpp"

namespace tw {

// The arguments of create_pull_request.
struct CreatePullRequestArgs {
    std::string title;
    std::string body;
    std::string source_branch;
    std::string target_branch;
    bool draft = false;
};

template <>
struct JsonReader<GraphScope> {
    static JsonRead<GraphScope> read(const Json& v, JsonSource src);
};
template <>
struct JsonReader<GitFlowConfig> {
    static JsonRead<GitFlowConfig> read(const Json& v, JsonSource src);
};
template <>
struct JsonReader<CreatePullRequestArgs> {
    static JsonRead<CreatePullRequestArgs> read(const Json& v, JsonSource src);
};
template <>
struct JsonReader<RebaseStep> {
    static JsonRead<RebaseStep> read(const Json& v, JsonSource src);
};

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_error(std::string_view key, std::string_view command, std::string_view reason);
// "command {command} missing required key {key}"
std::string missing_key_reason(std::string_view command, std::string_view key);

class ArgReader {
public:
    // Arguments already parsed; anything but an object is refused at the first read.
    ArgReader(std::string command, Json args);
    // Parses the request's argument text (empty text: no arguments).
    explicit ArgReader(const IpcRequest& request);
    static ArgReader from_text(std::string command, std::string_view args_json);

    // A file-system path given as a string; a NUL character is refused, since
    // it would cut the path short where the system reads it.
    std::string path(std::string_view key);
    std::string string(std::string_view key) { return required<std::string>(key); }
    std::optional<std::string> opt_string(std::string_view key) { return optional<std::string>(key); }
    bool boolean(std::string_view key) { return required<bool>(key); }
    std::optional<bool> opt_bool(std::string_view key) { return optional<bool>(key); }
    uint32_t u32(std::string_view key) { return required<uint32_t>(key); }
    std::optional<uint32_t> opt_u32(std::string_view key) { return optional<uint32_t>(key); }
    uint64_t u64(std::string_view key) { return required<uint64_t>(key); }
    std::optional<uint64_t> opt_u64(std::string_view key) { return optional<uint64_t>(key); }
    std::vector<std::string> string_list(std::string_view key) { return required<std::vector<std::string>>(key); }
    std::optional<std::vector<std::string>> opt_string_list(std::string_view key) {
        return optional<std::vector<std::string>>(key);
    }
    std::optional<std::vector<uint32_t>> opt_u32_list(std::string_view key) {
        return optional<std::vector<uint32_t>>(key);
    }
    // A structured argument: GraphScope, GitFlowConfig, CreatePullRequestArgs,
    // std::vector<RebaseStep>, or any type with a JsonReader.
    template <class T>
    T record(std::string_view key) {
        return required<T>(key);
    }

    // Any readable type; absent is an error.
    template <class T>
    T required(std::string_view key) {
        const Json* v = find(key, true);
        if (v == nullptr) return T{};
        auto r = JsonReader<T>::read(*v, JsonSource::Argument);
        if (!r.ok()) {
            fail(key, r.error().reason);
            return T{};
        }
        return std::move(r).value();
    }

    // Any readable type; absent or null is none.
    template <class T>
    std::optional<T> optional(std::string_view key) {
        const Json* v = find(key, false);
        if (v == nullptr || v->is_null()) return std::nullopt;
        auto r = JsonReader<T>::read(*v, JsonSource::Argument);
        if (!r.ok()) {
            fail(key, r.error().reason);
            return std::nullopt;
        }
        return std::move(r).value();
    }

    bool ok() const { return error_.empty(); }
    // The first failure's full text; empty while ok().
    const std::string& error() const { return error_; }
    const std::string& command() const { return command_; }

private:
    ArgReader() = default;
    // The value under `key`, or null when absent (recording the missing-key
    // error when `required`) or when an earlier read failed.
    const Json* find(std::string_view key, bool required);
    void fail(std::string_view key, std::string_view reason);

    std::string command_;
    Json args_;
    std::string args_problem_;  // why the argument text is unusable, when it is
    std::string error_;
};

}  // namespace tw
