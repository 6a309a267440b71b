/*
 * Turns a command's JSON argument text into typed values and at most one error text. from_text
 * parses the text into an ArgReader; a typed read then takes its value from find, converts it with
 * a JsonReader and records a failure through fail. Arguments that cannot be used as an object are
 * noted at construction but reported only by the first read, because the error names a key. The
 * JsonReader specialisations cover a scope, given as text or as a one-key object, and three
 * records described by field tables.
 */
#include "app/args.hpp"

namespace tw {

std::string invalid_args_error(std::string_view key, std::string_view command, std::string_view reason) {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += command;
    out += "`: ";
    out += reason;
    return out;
}

// This is only the reason part, so the command shows twice in the full error: key "file" of
// command "x" gives "invalid args `file` for command `x`: command x missing required key file".
std::string missing_key_reason(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

// ---------------------------------------------------------------------------
// Structured arguments

JsonRead<GraphScope> JsonReader<GraphScope>::read(const Json& v, JsonSource) {
    auto from_text = [&](const std::string& text) -> JsonRead<GraphScope> {
        if (text == "all") return GraphScope::All;
        if (text == "current") return GraphScope::Current;
        if (text == "local") return GraphScope::Local;
        return JsonReadError{"unknown variant `" + text + "`, expected one of `all`, `current`, `local`", &v, false};
    };
    if (v.is_string()) return from_text(v.get_ref<const std::string&>());
    if (v.is_object()) {
        // The object form names the value as its one key, with null beside it.
        if (v.size() != 1) return JsonReadError{"invalid value: map, expected map with a single key", &v, false};
        auto only = v.begin();
        auto scope = from_text(only.key());
        const Json& value = only.value();
        // The key is judged before its value: {"all": null} reads as All, {"all": 1} fails on the
        // value's type, and {"foo": 1} reports the unknown variant.
        if (!scope.ok()) return scope;
        if (!value.is_null()) return invalid_type(value, "null");
        return scope;
    }
    return invalid_type(v, "string or map");
}

JsonRead<GitFlowConfig> JsonReader<GitFlowConfig>::read(const Json& v, JsonSource src) {
    // Built on the first read and reused by later ones. The quoted keys are the page's names, so
    // renaming a C++ member must leave them alone.
    static const auto spec = RecordSpec<GitFlowConfig>("GitFlowConfig")
                                 .field("initialized", &GitFlowConfig::initialized)
                                 .field("masterBranch", &GitFlowConfig::master_branch)
                                 .field("developBranch", &GitFlowConfig::develop_branch)
                                 .field("featurePrefix", &GitFlowConfig::feature_prefix)
                                 .field("releasePrefix", &GitFlowConfig::release_prefix)
                                 .field("hotfixPrefix", &GitFlowConfig::hotfix_prefix)
                                 .field("versionTagPrefix", &GitFlowConfig::version_tag_prefix);
    return spec.read(v, src);
}

JsonRead<CreatePullRequestArgs> JsonReader<CreatePullRequestArgs>::read(const Json& v, JsonSource src) {
    static const auto spec = RecordSpec<CreatePullRequestArgs>("CreatePullRequestArgs")
                                 .field("title", &CreatePullRequestArgs::title)
                                 .field("body", &CreatePullRequestArgs::body)
                                 .field("sourceBranch", &CreatePullRequestArgs::source_branch)
                                 .field("targetBranch", &CreatePullRequestArgs::target_branch)
                                 .field("draft", &CreatePullRequestArgs::draft);
    return spec.read(v, src);
}

// The array form may leave the message off: two or three elements.
JsonRead<RebaseStep> JsonReader<RebaseStep>::read(const Json& v, JsonSource src) {
    static const auto spec = RecordSpec<RebaseStep>("RebaseStep")
                                 .field("action", &RebaseStep::action)
                                 .field("id", &RebaseStep::id)
                                 .field("message", &RebaseStep::message);
    return spec.read(v, src);
}

// ---------------------------------------------------------------------------
// ArgReader

ArgReader::ArgReader(std::string command, Json args) : command_(std::move(command)), args_(std::move(args)) {
    if (!args_.is_object()) {
        args_problem_ = "command " + command_ + " expected a JSON object of arguments, got " + describe_json_value(args_);
    }
}

ArgReader::ArgReader(const IpcRequest& request) : ArgReader(from_text(request.command, request.args_json)) {}

ArgReader ArgReader::from_text(std::string command, std::string_view args_json) {
    // Blank text becomes an empty object, so a required key is reported as missing, not as bad
    // JSON, and optional reads give none.
    if (args_json.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return ArgReader(std::move(command), Json::object());
    }
    // Arguments come from the page's own serialiser; should a key repeat, the
    // later value counts, as for any parsed object.
    auto parsed = parse_json_document(args_json, DuplicateKeys::KeepLast);
    if (!parsed) {
        ArgReader r;
        r.command_ = std::move(command);
        // Uses r.command_ because the parameter was moved from just above. args_ stays null here,
        // and a non-empty args_problem_ keeps find from searching it.
        r.args_problem_ = "command " + r.command_ + " received arguments that are not valid JSON: " + parsed.error().display();
        return r;
    }
    // Valid JSON of another kind, such as [1], gets past the parser and is caught by this
    // constructor's object check.
    return ArgReader(std::move(command), parsed->take());
}

const Json* ArgReader::find(std::string_view key, bool required) {
    if (!ok()) return nullptr;
    // Comes before the lookup, so even an optional read fails on unusable arguments instead of
    // passing them off as an absent key.
    if (!args_problem_.empty()) {
        fail(key, args_problem_);
        return nullptr;
    }
    auto it = args_.find(key);
    if (it == args_.end()) {
        if (required) fail(key, missing_key_reason(command_, key));
        return nullptr;
    }
    // Points into args_, so it must not outlive the reader. A JSON null is returned as a value
    // too: optional() turns it into none, while required() hands it to the type's reader.
    return &*it;
}

void ArgReader::fail(std::string_view key, std::string_view reason) {
    // error_ doubles as the failure flag that ok() tests, so the first text must never be
    // overwritten or cleared.
    if (ok()) error_ = invalid_args_error(key, command_, reason);
}

std::string ArgReader::path(std::string_view key) {
    const Json* v = find(key, true);
    if (v == nullptr) return {};
    auto r = JsonReader<std::string>::read(*v, JsonSource::Argument);
    if (!r.ok()) {
        fail(key, r.error().reason);
        return {};
    }
    if (r.value().find('\0') != std::string::npos) {
        fail(key, "invalid value: " + describe_json_value(*v) + ", expected a path without NUL characters");
        return {};
    }
    return std::move(r).value();
}

}  // namespace tw
