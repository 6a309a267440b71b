// Git argument lists in which a value from the page or from a repository can
// never become an option. Every git call that passes such a value builds its
// list here:
//   - a value git reads as a revision goes behind "--end-of-options";
//   - any other positional value (a path, a remote, a URL, a refspec) goes
//     behind "--";
//   - a value git hands on to another git program without either (a worktree's
//     branch, a clone's URL), or one where git takes neither (blame's
//     revision), is refused when it starts with "-";
//   - a value holding a NUL is refused: the argument list would end there and
//     git would act on the cut-off text.
// Our own options come before the separators; the builder refuses an option
// of ours after one, since git would read it as a value there. The runners
// take only a finished list, so no list reaches git past these checks.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"

namespace tw {

class GitArgs;

// A finished argument list: only GitArgs::finish() makes one.
class GitArgList {
public:
    const std::vector<std::string>& words() const { return words_; }

private:
    friend class GitArgs;
    explicit GitArgList(std::vector<std::string> words) : words_(std::move(words)) {}

    std::vector<std::string> words_;
};

class GitArgs {
public:
    // The subcommand and our own leading options, e.g. {"fetch", "--progress"}.
    GitArgs(std::initializer_list<std::string_view> words);

    // A fixed text of ours: an option before the separators, or a fixed
    // positional ("origin", "HEAD") anywhere.
    GitArgs& add(std::string_view word);
    GitArgs& add_if(bool on, std::string_view word);
    // An option whose value is the next word: git takes that word as the value
    // whatever it starts with ("-m", message). With `no_dash` the value is
    // refused when it starts with "-" (named by `no_dash` in the text).
    GitArgs& option_value(std::string_view option, std::string_view value, std::string_view no_dash = {});
    // An option and its value joined into one word ("-S" + text): always a value.
    GitArgs& option_joined(std::string_view option, std::string_view value);
    // A value git reads as a revision, behind "--end-of-options".
    GitArgs& revision(std::string_view value);
    // A positional value behind "--"; `no_dash` as for option_value.
    GitArgs& operand(std::string_view value, std::string_view no_dash = {});
    // A positional value where git takes neither "--end-of-options" nor "--":
    // refused when it starts with "-" (named by `what` in the text).
    GitArgs& bare(std::string_view value, std::string_view what);
    // "--" without an operand after it (a revision that must not be read as a path).
    GitArgs& end_revisions();

    // The list, or the first refusal.
    Result<GitArgList> finish();

private:
    bool check_value(std::string_view value, std::string_view no_dash);
    void refuse(std::string text);

    std::vector<std::string> args_;
    bool end_of_options_ = false;
    bool dash_dash_ = false;
    std::optional<CoreError> error_;
};

}  // namespace tw
