/*
 * Builds a git argument list word by word, placing separators as values arrive and checking each
 * value first. The methods still chain after a refusal: the first one is kept in error_, and
 * finish answers it instead of a list. Two flags remember which separators the builder has
 * inserted, so it inserts each at most once and refuses a revision that comes after an operand.
 */
#include "core/base/git_args.hpp"

namespace tw {

GitArgs::GitArgs(std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) add(word);
}

void GitArgs::refuse(std::string text) {
    if (!error_) error_ = CoreError::message(std::move(text));
}

bool GitArgs::check_value(std::string_view value, std::string_view no_dash) {
    if (value.find('\0') != std::string_view::npos) {
        // The text the process runner gives for such an argument.
        refuse("failed to run git: nul byte found in provided data");
        return false;
    }
    if (!no_dash.empty() && value.starts_with('-')) {
        refuse(std::string(no_dash) + " must not start with \"-\"");
        return false;
    }
    return true;
}

GitArgs& GitArgs::add(std::string_view word) {
    // Behind a separator git reads every word as a value.
    if ((end_of_options_ || dash_dash_) && word.starts_with('-'))
        refuse("git option " + std::string(word) + " placed after the end of the options");
    args_.emplace_back(word);
    return *this;
}

GitArgs& GitArgs::add_if(bool on, std::string_view word) {
    if (on) add(word);
    return *this;
}

GitArgs& GitArgs::option_value(std::string_view option, std::string_view value, std::string_view no_dash) {
    add(option);
    if (check_value(value, no_dash)) args_.emplace_back(value);
    return *this;
}

GitArgs& GitArgs::option_joined(std::string_view option, std::string_view value) {
    // Only the value is checked here; add sees the joined word and refuses it behind a separator
    // when it starts with "-".
    if (check_value(value, {})) add(std::string(option) + std::string(value));
    return *this;
}

GitArgs& GitArgs::revision(std::string_view value) {
    if (dash_dash_) refuse("a revision placed after \"--\"");
    if (!check_value(value, {})) return *this;
    if (!end_of_options_) {
        args_.emplace_back("--end-of-options");
        end_of_options_ = true;
    }
    args_.emplace_back(value);
    return *this;
}

// Chaining revision("main") and operand("a.txt") yields --end-of-options main -- a.txt; a second
// operand reuses the same "--".
GitArgs& GitArgs::operand(std::string_view value, std::string_view no_dash) {
    if (!check_value(value, no_dash)) return *this;
    end_revisions();
    args_.emplace_back(value);
    return *this;
}

GitArgs& GitArgs::bare(std::string_view value, std::string_view what) {
    if (check_value(value, what)) args_.emplace_back(value);
    return *this;
}

GitArgs& GitArgs::end_revisions() {
    if (!dash_dash_) {
        args_.emplace_back("--");
        dash_dash_ = true;
    }
    return *this;
}

// Moves the words or the error out, so a builder can be finished only once.
Result<GitArgList> GitArgs::finish() {
    if (error_) return std::move(*error_);
    return GitArgList(std::move(args_));
}

}  // namespace tw
