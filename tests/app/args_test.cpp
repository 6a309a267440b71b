// Reading command arguments: each kind, the structured records, and the exact
// error texts the page receives.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/args.hpp"

namespace {

using namespace tw;

// Reads one argument of `key` with `read` from `args` and answers the error
// text, or "ok" when the read succeeded.
std::string read_error(const std::string& command, const std::string& args, const std::function<void(ArgReader&)>& read) {
    // No result is checked between building the reader and the read. For text such as {"path": the
    // expected failure therefore shows up in the read's own error, which names the key that was
    // asked for.
    auto r = ArgReader::from_text(command, args);
    read(r);
    // The reads hand back plain values and leave any failure in the reader, so success can only be
    // judged by asking the reader afterwards.
    return r.ok() ? "ok" : r.error();
}

// Each row gets a fresh reader, and the whole error text is compared: the key, the command, then
// the cause. An integer outside the range is an "invalid value", while another JSON kind is an
// "invalid type". So -1 read as u32 is a value error, but 1.0 is a type error although it is
// whole. 4294967296 is 2^32, still an integer and only out of range. 18446744073709551616 is 2^64,
// too large for a 64-bit integer, so it is reported as a floating point number.
TEST(ArgReader, KindErrors) {
    using R = ArgReader&;
    struct {
        const char* args;
        // Holding the read as a function lets one table mix reads of different result types. The
        // rows discard the values, because only the error left in the reader is compared.
        std::function<void(ArgReader&)> read;
        std::string error;
    } cases[] = {
        // required kinds: missing, null, wrong type
        {R"({"path":"/r"})", [](R r) { (void)r.string("file"); },
         "invalid args `file` for command `cmd`: command cmd missing required key file"},
        {R"({"file":null})", [](R r) { (void)r.string("file"); },
         "invalid args `file` for command `cmd`: invalid type: null, expected a string"},
        {R"({"path":5})", [](R r) { (void)r.path("path"); },
         "invalid args `path` for command `cmd`: invalid type: integer `5`, expected a string"},
        {R"({"path":"/a\u0000/b"})", [](R r) { (void)r.path("path"); },
         R"(invalid args `path` for command `cmd`: invalid value: string "/a\u0000/b", expected a path without NUL characters)"},
        {R"({"amend":"true"})", [](R r) { (void)r.boolean("amend"); },
         R"(invalid args `amend` for command `cmd`: invalid type: string "true", expected a boolean)"},
        {R"({"amend":1})", [](R r) { (void)r.boolean("amend"); },
         "invalid args `amend` for command `cmd`: invalid type: integer `1`, expected a boolean"},
        {R"({"ids":"a"})", [](R r) { (void)r.string_list("ids"); },
         R"(invalid args `ids` for command `cmd`: invalid type: string "a", expected a sequence)"},
        {R"({"ids":["a",1]})", [](R r) { (void)r.string_list("ids"); },
         "invalid args `ids` for command `cmd`: invalid type: integer `1`, expected a string"},
        // numbers: negative, fractional, too large
        {R"({"index":-1})", [](R r) { (void)r.u32("index"); },
         "invalid args `index` for command `cmd`: invalid value: integer `-1`, expected u32"},
        {R"({"index":1.5})", [](R r) { (void)r.u32("index"); },
         "invalid args `index` for command `cmd`: invalid type: floating point `1.5`, expected u32"},
        {R"({"index":1.0})", [](R r) { (void)r.u32("index"); },
         "invalid args `index` for command `cmd`: invalid type: floating point `1.0`, expected u32"},
        {R"({"index":4294967296})", [](R r) { (void)r.u32("index"); },
         "invalid args `index` for command `cmd`: invalid value: integer `4294967296`, expected u32"},
        {R"({"hunk":-9223372036854775808})", [](R r) { (void)r.u64("hunk"); },
         "invalid args `hunk` for command `cmd`: invalid value: integer `-9223372036854775808`, expected u64"},
        {R"({"hunk":18446744073709551616})", [](R r) { (void)r.u64("hunk"); },
         "invalid args `hunk` for command `cmd`: invalid type: floating point `1.8446744073709552e+19`, expected u64"},
        {R"({"lines":[1,-2]})", [](R r) { (void)r.opt_u32_list("lines"); },
         "invalid args `lines` for command `cmd`: invalid value: integer `-2`, expected u32"},
        {R"({"page":"2"})", [](R r) { (void)r.opt_u32("page"); },
         R"(invalid args `page` for command `cmd`: invalid type: string "2", expected u32)"},
        {R"({"paths":{}})", [](R r) { (void)r.opt_string_list("paths"); },
         "invalid args `paths` for command `cmd`: invalid type: map, expected a sequence"},
        // keys are exact: a snake_case key is not the camelCase one
        {R"({"tag_message":"m","include_untracked":true,"pr_number":3})",
         [](R r) {
             // This checks for presence, not for an empty text. An absent optional key must leave
             // no error either: since the first error is the one kept, a failure here would hide
             // the prNumber error that the row expects.
             EXPECT_FALSE(r.opt_string("tagMessage"));
             EXPECT_FALSE(r.opt_bool("includeUntracked"));
             (void)r.u64("prNumber");
         },
         "invalid args `prNumber` for command `cmd`: command cmd missing required key prNumber"},
        // only the first bad argument is reported
        {R"({"path":1,"file":2})",
         [](R r) {
             (void)r.path("path");
             (void)r.string("file");
             (void)r.u32("missing");
         },
         "invalid args `path` for command `cmd`: invalid type: integer `1`, expected a string"},
        // the argument text itself is unusable
        {R"({"path":)", [](R r) { (void)r.path("path"); },
         "invalid args `path` for command `cmd`: command cmd received arguments that are not valid JSON: "
         "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 9"},
        {R"(["/r"])", [](R r) { (void)r.path("path"); },
         "invalid args `path` for command `cmd`: command cmd expected a JSON object of arguments, got sequence"},
        {R"("x")", [](R r) { (void)r.opt_bool("dryRun"); },
         R"(invalid args `dryRun` for command `cmd`: command cmd expected a JSON object of arguments, got string "x")"},
    };
    // The fixed name "cmd" is what the expected texts quote as the command. A mismatch does not
    // stop the loop, so the arguments are printed to show which row failed.
    for (const auto& c : cases) EXPECT_EQ(read_error("cmd", c.args, c.read), c.error) << c.args;
}

// One reader serves a whole series of reads, as a command with several arguments needs. The
// numbers sit on the upper limits: 18446744073709551615 is 2^64-1 and 4294967295 is 2^32-1, and
// both must be accepted, while KindErrors refuses the next higher value of each.
TEST(ArgReader, ReadsEveryKindInOrder) {
    IpcRequest req;
    req.command = "stage_hunk";
    // unknownKey is never read below, and the final check requires that it causes no error. The
    // key dup is given twice on purpose of the read further down.
    req.args_json = R"({"path":"/r","file":"a b.txt","hunk":18446744073709551615,"lines":[0,4294967295],)"
                    R"("staged":false,"index":4294967295,"ids":[],"message":null,"unknownKey":{"x":1},"dup":1,"dup":2})";
    // This reader is built straight from a request, while the other tests pass the command and the
    // text separately through from_text.
    ArgReader r(req);
    EXPECT_EQ(r.path("path"), "/r");
    EXPECT_EQ(r.string("file"), "a b.txt");
    EXPECT_EQ(r.u64("hunk"), 18446744073709551615u);
    EXPECT_EQ(r.opt_u32_list("lines"), (std::vector<uint32_t>{0, 4294967295u}));
    EXPECT_EQ(r.boolean("staged"), false);
    EXPECT_EQ(r.u32("index"), 4294967295u);
    // A required list may be empty; only a missing key, null or a wrong type would be a failure.
    EXPECT_TRUE(r.string_list("ids").empty());
    EXPECT_EQ(r.opt_string("message"), std::nullopt);  // null is absent
    EXPECT_EQ(r.opt_u64("limit"), std::nullopt);       // absent
    EXPECT_EQ(r.opt_string_list("paths"), std::nullopt);
    // For a repeated key the last value wins: 1 comes first, then 2, and the read gives 2.
    EXPECT_EQ(r.u32("dup"), 2u);
    // An error from an earlier read stays in the reader, so this one check covers all the reads
    // above it.
    EXPECT_TRUE(r.ok()) << r.error();

    // No argument text at all reads as no arguments.
    ArgReader none = ArgReader::from_text("get_settings", "");
    EXPECT_FALSE(none.opt_bool("x"));
    EXPECT_TRUE(none.ok());
}

// A scope may be written as a plain string or as a map with exactly one key whose value is null,
// so "local" and {"local":null} mean the same. Names are matched with their case, which is why
// Local and Current are unknown variants. Null is refused because the scope is a required
// argument.
TEST(ArgReader, GraphScope) {
    struct {
        const char* args;
        // Holds either the name of the scope or the full error text, depending on how the row is
        // meant to end.
        std::string result;
    } cases[] = {
        {R"({"scope":"all"})", "all"},
        {R"({"scope":"current"})", "current"},
        {R"({"scope":{"local":null}})", "local"},
        {R"({"scope":"Local"})",
         "invalid args `scope` for command `set_graph_scope`: unknown variant `Local`, expected one of `all`, `current`, `local`"},
        {R"({"scope":{"current":null,"all":null}})",
         "invalid args `scope` for command `set_graph_scope`: invalid value: map, expected map with a single key"},
        {R"({"scope":{}})",
         "invalid args `scope` for command `set_graph_scope`: invalid value: map, expected map with a single key"},
        {R"({"scope":{"Current":null}})",
         "invalid args `scope` for command `set_graph_scope`: unknown variant `Current`, expected one of `all`, `current`, `local`"},
        {R"({"scope":{"current":1}})",
         "invalid args `scope` for command `set_graph_scope`: invalid type: integer `1`, expected null"},
        {R"({"scope":["all"]})",
         "invalid args `scope` for command `set_graph_scope`: invalid type: sequence, expected string or map"},
        {R"({"scope":null})",
         "invalid args `scope` for command `set_graph_scope`: invalid type: null, expected string or map"},
        {R"({})",
         "invalid args `scope` for command `set_graph_scope`: command set_graph_scope missing required key scope"},
    };
    for (const auto& c : cases) {
        auto r = ArgReader::from_text("set_graph_scope", c.args);
        // A value comes back even when the read fails, so it says nothing until ok() has been
        // asked.
        GraphScope s = r.record<GraphScope>("scope");
        EXPECT_EQ(r.ok() ? to_string(s) : r.error(), c.result) << c.args;
    }
}

// Reads one record and turns it back into JSON, so that a single string comparison covers every
// field that to_json writes. T needs a to_json overload as well as support in record.
template <class T>
std::string read_record(const std::string& command, const std::string& key, const std::string& args) {
    auto r = ArgReader::from_text(command, args);
    T value = r.record<T>(key);
    return r.ok() ? to_json(value) : r.error();
}

// The record can be given as an object or as an array in field order, and both forms must produce
// the same config. Unknown keys are skipped. When several fields are absent, the first in field
// order is named: an object with only versiontagprefix lacks all seven, and the error names
// initialized. An array must have exactly seven elements; two and eight fail with different texts.
TEST(ArgReader, GitFlowConfigByKeysOrPosition) {
    // Serves both as input and as expected output, so its key order and its lack of spaces must
    // match exactly what to_json writes.
    const std::string full = R"({"initialized":true,"masterBranch":"main","developBranch":"dev","featurePrefix":"f/",)"
                             R"("releasePrefix":"r/","hotfixPrefix":"h/","versionTagPrefix":"v"})";
    const std::string prefix = "invalid args `config` for command `gitflow_init`: ";
    struct {
        // config holds just the JSON value of the argument; the loop wraps it into an object
        // before reading.
        std::string config, result;
    } cases[] = {
        {full, full},
        {R"({"extra":[1],"initialized":true,"masterBranch":"main","developBranch":"dev","featurePrefix":"f/",)"
         R"("releasePrefix":"r/","hotfixPrefix":"h/","versionTagPrefix":"v"})",
         full},
        {R"([true,"main","dev","f/","r/","h/","v"])", full},
        {R"({"initialized":true,"masterBranch":"main","developBranch":"dev","featurePrefix":"f/",)"
         R"("releasePrefix":"r/","hotfixPrefix":"h/"})",
         prefix + "missing field `versionTagPrefix`"},
        {R"({"versiontagprefix":"v"})", prefix + "missing field `initialized`"},
        // a type error is reported when its key is met, before missing fields
        {R"({"hotfixPrefix":false})", prefix + "invalid type: boolean `false`, expected a string"},
        {R"([true,"main"])", prefix + "invalid length 2, expected struct GitFlowConfig with 7 elements"},
        {R"([true,"main","dev","f/","r/","h/","v",null])", prefix + "invalid length 8, expected fewer elements in array"},
        {R"("main")", prefix + R"(invalid type: string "main", expected struct GitFlowConfig)"},
    };
    for (const auto& c : cases) {
        // The record is looked up by key, so the value [true,"main"] is sent as
        // {"config":[true,"main"]}.
        EXPECT_EQ(read_record<GitFlowConfig>("gitflow_init", "config", R"({"config":)" + c.config + "}"), c.result) << c.config;
    }
    // Kept apart from the table because the loop there supplies config in every row. An absent
    // argument is worded as a missing required key of the command, unlike an absent field inside
    // the record.
    EXPECT_EQ(read_record<GitFlowConfig>("gitflow_init", "config", R"({"path":"/r"})"),
              prefix + "command gitflow_init missing required key config");
}

// Joins the fields with bars so that an empty one stays visible: an empty body gives
// T||feat|main|draft.
std::string pr_json(const CreatePullRequestArgs& a) {
    return a.title + "|" + a.body + "|" + a.source_branch + "|" + a.target_branch + "|" + (a.draft ? "draft" : "ready");
}

// The array order is title, body, source branch, target branch, draft, and all five are required.
// An empty body is accepted but null is not. In the source_branch row both body and sourceBranch
// are absent, and body is reported because it comes first.
TEST(ArgReader, CreatePullRequestArgsByKeysOrPosition) {
    const std::string prefix = "invalid args `args` for command `create_pull_request`: ";
    struct {
        std::string value, result;
    } cases[] = {
        {R"({"title":"T","body":"","sourceBranch":"feat","targetBranch":"main","draft":true})", "T||feat|main|draft"},
        {R"(["T","B","feat","main",false])", "T|B|feat|main|ready"},
        {R"(["T","B","feat","main"])", prefix + "invalid length 4, expected struct CreatePullRequestArgs with 5 elements"},
        {R"(["T","B","feat","main",false,1])", prefix + "invalid length 6, expected fewer elements in array"},
        {R"({"title":"T","body":"","sourceBranch":"feat","targetBranch":"main","draft":"true"})",
         prefix + R"(invalid type: string "true", expected a boolean)"},
        {R"({"title":"T","body":null,"sourceBranch":"feat","targetBranch":"main","draft":true})",
         prefix + "invalid type: null, expected a string"},
        {R"({"title":"T","source_branch":"feat"})", prefix + "missing field `body`"},
        {"7", prefix + "invalid type: integer `7`, expected struct CreatePullRequestArgs"},
    };
    for (const auto& c : cases) {
        // The record is read after another argument from the same reader. That first read succeeds
        // in every row, so an error seen at the end belongs to args.
        auto r = ArgReader::from_text("create_pull_request", R"({"path":"/r","args":)" + c.value + "}");
        (void)r.path("path");
        auto args = r.record<CreatePullRequestArgs>("args");
        EXPECT_EQ(r.ok() ? pr_json(args) : r.error(), c.result) << c.value;
    }
}

// Writes one step as action, id and an optional message in brackets, ended by a semicolon. A
// message that is present but empty would still show its brackets, so it can be told apart from an
// absent one.
std::string steps_text(const std::vector<RebaseStep>& steps) {
    std::string out;
    for (const auto& s : steps) out += s.action + " " + s.id + (s.message ? " [" + *s.message + "]" : "") + ";";
    return out;
}

// Each step may be an object or an array, and one list may mix both. The message is optional:
// ["squash","123"] and ["fixup","456",null] both give a step without one. Action and id are
// required, so an array of one element fails, and its text still speaks of 3 elements. One bad
// step fails the whole read, even after a good one.
TEST(ArgReader, RebaseSteps) {
    const std::string prefix = "invalid args `steps` for command `interactive_rebase`: ";
    struct {
        std::string steps, result;
    } cases[] = {
        {"[]", ""},
        {R"([{"action":"pick","id":"abc"},{"action":"reword","id":"def","message":"new\n","x":0},)"
         R"(["squash","123"],["fixup","456",null],["pick","789","m"],{"id":"0","action":"drop","message":null}])",
         "pick abc;reword def [new\n];squash 123;fixup 456;pick 789 [m];drop 0;"},
        {R"({"action":"pick","id":"abc"})", prefix + "invalid type: map, expected a sequence"},
        {R"([["pick"]])", prefix + "invalid length 1, expected struct RebaseStep with 3 elements"},
        {R"([[]])", prefix + "invalid length 0, expected struct RebaseStep with 3 elements"},
        {R"([["pick","a","m","x"]])", prefix + "invalid length 4, expected fewer elements in array"},
        {R"([{"action":"pick"}])", prefix + "missing field `id`"},
        {R"([{"action":"pick","id":"a","message":5}])", prefix + "invalid type: integer `5`, expected a string"},
        {R"([["pick","a"],"drop a"])", prefix + R"(invalid type: string "drop a", expected struct RebaseStep)"},
        {R"([{"Action":"pick","id":"a"}])", prefix + "missing field `action`"},
    };
    for (const auto& c : cases) {
        auto r = ArgReader::from_text("interactive_rebase", R"({"path":"/r","from":"abc","steps":)" + c.steps + "}");
        (void)r.path("path");
        (void)r.string("from");
        // A list of records is read through the same call as a single record; the error names the
        // argument steps but not the position of the bad element.
        auto steps = r.record<std::vector<RebaseStep>>("steps");
        EXPECT_EQ(r.ok() ? steps_text(steps) : r.error(), c.result) << c.steps;
    }
}

}  // namespace
