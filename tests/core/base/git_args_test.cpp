/*
 * Checks the argument lists meant for git: each table row compares the words of a built list, or
 * the text of its refusal, and no git process is started. The static assertions make the compiler
 * confirm that the runners do not take a plain vector of strings. The first test works on the
 * GitArgs builder alone, the second on the functions that build the list for one command, such as
 * remote::fetch_args or blame_args. Both hand their rows to check, and many rows use values with a
 * leading dash, so a value that could pass for an option shows up as a wrong word or a missing
 * refusal.
 */
#include "core/base/git_args.hpp"

#include <gtest/gtest.h>

#include <type_traits>

#include "core/history/blame.hpp"
#include "core/remotes/credential.hpp"
#include "core/base/git_runner.hpp"
#include "core/history/history.hpp"
#include "core/references/merge.hpp"
#include "core/references/rebase.hpp"
#include "core/remotes/remote.hpp"
#include "core/history/search.hpp"
#include "core/references/stash.hpp"
#include "core/remotes/submodule.hpp"
#include "core/remotes/sync.hpp"
#include "core/references/tag.hpp"
#include "core/remotes/worktree.hpp"
#include "tests/support/test_env.hpp"

using namespace tw;
using namespace tw::test;

namespace {

using Args = std::vector<std::string>;
using Text = std::optional<std::string>;
// Stands for an argument that is not given. With it submodule_update_args ends at "--recursive",
// with neither a separator nor an operand.
const Text none;

// One table row. It expects either a list or a refusal; got is computed while the table is built,
// and a refusal is kept in it as a value until check looks at it.
struct Case {
    std::string what;
    Result<GitArgList> got;
    Args args;          // the list, when it is built
    // Empty also means that a list is expected, so a refusal with an empty text cannot be
    // described by a row.
    std::string error;  // the refusal, when it is not
};

// The expected error picks the comparison, not the state of got. A list that should have been
// refused therefore fails on its text, and a refusal that should have been a list fails with its
// own text shown.
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.error.empty()) {
            // Must stop here, because the next line reads the list through c.got, and a refusal
            // holds none. This leaves the function, so the remaining rows of the table are not
            // checked.
            ASSERT_TRUE(c.got) << error_of(c.got);
            // Order counts: a value on the wrong side of "--" fails even when the words are
            // otherwise the same.
            EXPECT_EQ(c.got->words(), c.args);
        } else {
            EXPECT_EQ(error_of(c.got), c.error);
        }
    }
}

// Program arguments are C strings that end at the first zero byte, so a value "x\0y" would reach
// git as "x". It is refused instead, with the same text for operands, revisions, joined values and
// bare values.
const std::string kNul = "failed to run git: nul byte found in provided data";

// A list built by hand never reaches git: only the builder makes the list
// type, and every runner takes nothing else.
static_assert(!std::is_constructible_v<GitArgList, std::vector<std::string>>);
// A braced list of strings is a separate way to construct a list, so it needs its own check beside
// the vector.
static_assert(!std::is_constructible_v<GitArgList, std::initializer_list<std::string>>);
// A list made by default would hold no words that the builder has checked.
static_assert(!std::is_default_constructible_v<GitArgList>);
// The check sees only a function pointer, so default arguments do not count and every parameter
// has to be written out. If a runner's signature changes, change its line here too: a wrong number
// of parameters would make the negated check hold for the wrong reason.
static_assert(!std::is_invocable_v<decltype(&run_git), std::string_view, std::vector<std::string>, EnvPairs,
                                   std::stop_token>);
static_assert(!std::is_invocable_v<decltype(&run_git_stdin), std::string_view, std::vector<std::string>,
                                   std::string_view>);
static_assert(!std::is_invocable_v<decltype(&run_git_streaming), std::string_view, std::vector<std::string>,
                                   const std::function<void(std::string_view)>&>);
static_assert(!std::is_invocable_v<decltype(&run_git_progress), std::string_view, std::vector<std::string>,
                                   EnvPairs, ProgressSink>);
static_assert(!std::is_invocable_v<decltype(&run_remote_git), std::string_view, std::vector<std::string>, EnvPairs,
                                   ProgressSink>);
static_assert(!std::is_invocable_v<decltype(&git_command), std::string_view, std::vector<std::string>>);
// GitInvocation carries a folder and an argument list together to a runner, so it has to keep out
// a plain vector just as the runners' own parameters do.
static_assert(!std::is_constructible_v<GitInvocation, std::string, std::vector<std::string>>);
// The counterpart of the first run_git check: the same parameters with a GitArgList are accepted,
// which shows that the vector alone is what makes the other one fail.
static_assert(std::is_invocable_v<decltype(&run_git), std::string_view, const GitArgList&, EnvPairs,
                                  std::stop_token>);

}  // namespace

// The builder writes the separators itself: "--end-of-options" before the first revision and "--"
// before the first operand, each once. So "log" with the revisions "-v" and "--all" and the
// operand "-p" becomes log --end-of-options -v --all -- -p, and a second end_revisions adds
// nothing. The order of calls matters: once a revision or an operand is in, add refuses an option
// such as "--force", though a fixed word like "HEAD" may still follow an operand, and a revision
// after "--" is refused.
TEST(GitArgs, ValuesStayValues) {
    // Naming a value in operand or option_value makes a leading dash an error: "-u" named
    // "repository URL" is refused, while an unnamed "-v" is kept behind the separator. A refusal
    // is remembered until finish and later ones do not replace it, so operand("-x", "first")
    // followed by a NUL still reports the dash. Strings with a NUL are given their length, 3,
    // because a literal alone would be cut at the zero byte and the row would test plain "x".
    check({
        {"operand", GitArgs{"a", "-q"}.operand("-v").operand("x").finish(), {"a", "-q", "--", "-v", "x"}, ""},
        {"revision then paths", GitArgs{"log"}.revision("-v").revision("--all").operand("-p").finish(),
         {"log", "--end-of-options", "-v", "--all", "--", "-p"}, ""},
        {"revision alone", GitArgs{"log"}.revision("-v").end_revisions().end_revisions().finish(),
         {"log", "--end-of-options", "-v", "--"}, ""},
        {"fixed words after the separator", GitArgs{"ls-remote"}.operand("-o").add("HEAD").finish(),
         {"ls-remote", "--", "-o", "HEAD"}, ""},
        {"option value", GitArgs{"stash"}.option_value("-m", "-p").finish(), {"stash", "-m", "-p"}, ""},
        {"joined value", GitArgs{"log"}.option_joined("-S", "--output=x").finish(), {"log", "-S--output=x"}, ""},
        {"empty operand", GitArgs{"fetch"}.operand("").finish(), {"fetch", "--", ""}, ""},
        {"dash refused", GitArgs{"clone"}.operand("-u", "repository URL").finish(), {},
         "repository URL must not start with \"-\""},
        {"dash refused in an option value", GitArgs{"w"}.option_value("-b", "-D", "new branch name").finish(), {},
         "new branch name must not start with \"-\""},
        {"NUL in an operand", GitArgs{"a"}.operand(std::string("x\0y", 3)).finish(), {}, kNul},
        {"NUL in a revision", GitArgs{"a"}.revision(std::string("x\0y", 3)).finish(), {}, kNul},
        {"NUL in a joined value", GitArgs{"a"}.option_joined("-S", std::string("x\0y", 3)).finish(), {}, kNul},
        {"the first refusal wins", GitArgs{"a"}.operand("-x", "first").operand(std::string(1, '\0')).finish(), {},
         "first must not start with \"-\""},
        // Mistakes of our own: git would read these as values.
        {"option after the separator", GitArgs{"a"}.operand("x").add("--force").finish(), {},
         "git option --force placed after the end of the options"},
        {"option after a revision", GitArgs{"a"}.revision("x").add_if(true, "-q").finish(), {},
         "git option -q placed after the end of the options"},
        {"revision after the separator", GitArgs{"a"}.operand("x").revision("y").finish(), {},
         "a revision placed after \"--\""},
        {"bare value", GitArgs{"blame"}.bare("abc", "revision").operand("-p").finish(), {"blame", "abc", "--", "-p"},
         ""},
        {"bare value refused", GitArgs{"blame"}.bare("-x", "revision").finish(), {},
         "revision must not start with \"-\""},
        {"NUL in a bare value", GitArgs{"a"}.bare(std::string("x\0y", 3), "revision").finish(), {}, kNul},
    });
}

// The list of every command that hands a value from the page or from a
// repository to git, with values that would be options if they were not
// kept apart.
TEST(GitArgs, EveryCommandWithAValue) {
    // The space is part of the value, which must stay one word of the list. For fetch, clone and
    // ls-remote, git knows --upload-pack as an option that names a program to run, so this value
    // has to stand behind "--" or be refused.
    const std::string dashed = "--upload-pack=touch x";
    // How a value is kept apart depends on the command: paths and remotes follow "--", most
    // revisions follow "--end-of-options", and a search text is joined to its option, "--output=x"
    // becoming "-S--output=x". Blame's revision stands bare before "--", so a dash there is
    // refused. A branch "+b" is pushed as refs/heads/+b, since a leading plus in a refspec asks
    // for a forced push. In the stash row with "-m" twice, the first is the option and the second
    // the message. A stash without paths keeps its closing "--".
    check({
        {"fetch_remote", remote::fetch_args(dashed, true), {"fetch", "--progress", "--prune", "--", dashed}, ""},
        {"fetch_remote without prune", remote::fetch_args("-v", false), {"fetch", "--progress", "--", "-v"}, ""},
        {"push_branch", remote::push_args("-r", "-b", true, true),
         {"push", "--progress", "--force-with-lease", "-u", "--", "-r", "-b"}, ""},
        {"push of a branch named +b", remote::push_args("origin", "+b", false, false),
         {"push", "--progress", "--", "origin", "refs/heads/+b"}, ""},
        {"test_remote_connection", remote::ls_remote_args(dashed),
         {"ls-remote", "--symref", "--", dashed, "HEAD", "refs/heads/*"}, ""},
        {"clone_repo", remote::clone_args("https://h/r", "/tmp/-d"),
         {"clone", "--progress", "--", "https://h/r", "/tmp/-d"}, ""},
        {"clone_repo of a dashed URL", remote::clone_args(dashed, "/tmp/d"), {},
         "repository URL must not start with \"-\""},
        {"clone_repo into a dashed destination", remote::clone_args("https://h/r", "-d"), {},
         "destination must not start with \"-\""},
        {"prune_remote", remote::prune_args("-n"), {"remote", "prune", "--", "-n"}, ""},
        {"push_tag", refs::push_tag_args("refs/tags/-v"), {"push", "origin", "--", "refs/tags/-v"}, ""},
        {"delete_remote_branch", refs::delete_remote_branch_args("-r", "--delete"),
         {"push", "--delete", "--", "-r", "--delete"}, ""},
        {"merge_branch", merge_args("-x"), {"merge", "--no-edit", "--end-of-options", "-x"}, ""},
        {"cherry_pick", replay_args("cherry-pick", {"-a", "b"}), {"cherry-pick", "--end-of-options", "-a", "b"}, ""},
        {"revert", replay_args("revert", {"-a"}), {"revert", "--no-edit", "--end-of-options", "-a"}, ""},
        {"interactive_rebase", rebase_args("-b"), {"rebase", "-i", "--autostash", "--end-of-options", "-b"}, ""},
        {"stash_save of paths", stash_push_args(StashSaveOptions{"-m", true, true}, {"-p", ":(top)x"}),
         {"stash", "push", "-m", "-m", "-u", "--keep-index", "--", "-p", ":(top)x"}, ""},
        {"stash_save of no paths", stash_push_args(StashSaveOptions{none, false, false}, {}),
         {"stash", "push", "--"}, ""},
        {"search_code text", code_search_args(none, "--output=x", 5),
         {"log", "--all", "--format=%H", "-n", "5", "-S--output=x"}, ""},
        {"search_code regex", code_search_args(std::string("regex"), "-x", 5),
         {"log", "--all", "--format=%H", "-n", "5", "-G-x"}, ""},
        {"search_code path", code_search_args(std::string("path"), "-x", 5),
         {"log", "--all", "--format=%H", "-n", "5", "--", "-x"}, ""},
        {"code_search_files", code_search_files_args("-c", "-q"),
         {"diff-tree", "--no-commit-id", "--root", "-r", "-S-q", "--name-only", "--end-of-options", "-c"}, ""},
        {"blame", blame_args("0123abcd", "-p"), {"blame", "--incremental", "--no-textconv", "0123abcd", "--", "-p"}, ""},
        {"blame of a dashed revision", blame_args("--contents=/etc/passwd", "f"), {},
         "revision must not start with \"-\""},
        {"set_credential_mode", identity::add_credential_helper_args("-x"),
         {"config", "--local", "--add", "--", "credential.helper", "-x"}, ""},
        {"set_credential_mode of the emptying entry", identity::add_credential_helper_args(""),
         {"config", "--local", "--add", "--", "credential.helper", ""}, ""},
        {"commit_signature", signature_log_args("--format=%G?", "-c"),
         {"log", "-1", "--no-show-signature", "--format=%G?", "--end-of-options", "-c", "--"}, ""},
        {"add_worktree", worktree_add_args("-p", std::string("keep"), std::string("n")),
         {"worktree", "add", "-b", "n", "--", "-p", "keep"}, ""},
        {"add_worktree with a dashed branch", worktree_add_args("/w", std::string("--delete"), none), {},
         "branch name must not start with \"-\""},
        {"add_worktree with a dashed new branch", worktree_add_args("/w", none, std::string("-D")), {},
         "new branch name must not start with \"-\""},
        {"remove_worktree", worktree_remove_args("-f", true), {"worktree", "remove", "--force", "--", "-f"}, ""},
        {"lock_worktree", worktree_lock_args("-p", std::string("--why")),
         {"worktree", "lock", "--reason", "--why", "--", "-p"}, ""},
        {"unlock_worktree", worktree_unlock_args("-p"), {"worktree", "unlock", "--", "-p"}, ""},
        {"add_submodule", submodule_add_args("https://h/r", "-p"), {"submodule", "add", "--", "https://h/r", "-p"},
         ""},
        {"add_submodule of a dashed URL", submodule_add_args(dashed, "p"), {},
         "submodule URL must not start with \"-\""},
        {"update_submodules", submodule_update_args(std::string("-p")),
         {"submodule", "update", "--init", "--recursive", "--", "-p"}, ""},
        {"update_submodules of all", submodule_update_args(none), {"submodule", "update", "--init", "--recursive"},
         ""},
    });
}
