// The makers of command rows (app/registry.hpp). A row names the function
// that does the work; its argument types are read from that function's own
// parameters, by the row's keys in order:
//
//   repo_command<&refs::create_branch>("create_branch", {"name", "target"}, kDropsGraph)
//
// reads "path" (the repository), then "name" as std::string and "target" as
// std::optional<std::string> (absent or null is none), calls
// refs::create_branch(repository, name, target) on the blocking pool with the
// session locked, drops the graph when it succeeded and answers its result.
// A function working on the repository takes git_repository* first; one that
// needs the session's caches takes Session& (or is a Session member).
//
// Parameter types read: std::string, std::string_view (kept as a string), bool,
// uint32_t, uint64_t, std::vector<std::string>, std::optional of any of them,
// and any record with a JsonReader (GraphScope, RebaseStep, Settings, ...). A
// string under the key "path" is a file-system path: a NUL is refused.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "app/app.hpp"
#include "app/args.hpp"
#include "app/handler.hpp"
#include "app/registry.hpp"
#include "app/state.hpp"
#include "core/base/json.hpp"
#include "core/session/session.hpp"
#include "core/remotes/sync.hpp"

namespace tw {
namespace rows {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

// How an argument of parameter type P is kept from its reading to the call.
template <class P>
struct stored {
    using type = std::remove_cvref_t<P>;
};
template <>
struct stored<std::string_view> {
    using type = std::string;
};
template <class P>
using stored_t = typename stored<std::remove_cvref_t<P>>::type;

template <class... P>
struct params {
    static constexpr size_t count = sizeof...(P);
    using tuple = std::tuple<stored_t<P>...>;
};

// The parameters of a function, a Session member counting the Session first.
template <class F>
struct signature;
template <class R, class... P>
struct signature<R (*)(P...)> {
    using all = params<P...>;
};
template <class R, class... P>
struct signature<R (*)(P...) noexcept> : signature<R (*)(P...)> {};
template <class R, class... P>
struct signature<R (Session::*)(P...)> {
    using all = params<Session&, P...>;
};
template <class R, class... P>
struct signature<R (Session::*)(P...) const> {
    using all = params<Session&, P...>;
};

template <class Params>
struct drop_first;
template <class First, class... Rest>
struct drop_first<params<First, Rest...>> {
    using type = params<Rest...>;
};

// The arguments read from the request, for a function working on a target.
template <auto Fn>
using target_args = typename drop_first<typename signature<decltype(Fn)>::all>::type;
// The arguments read from the request, for a function working on nothing.
template <auto Fn>
using plain_args = typename signature<decltype(Fn)>::all;

template <class T>
T read_arg(ArgReader& a, std::string_view key) {
    if constexpr (is_optional<T>::value) {
        return a.optional<typename T::value_type>(key);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return key == "path" ? a.path(key) : a.string(key);
    } else {
        return a.required<T>(key);
    }
}

template <class Tuple, size_t... I>
Tuple read_tuple(ArgReader& a, std::span<const std::string_view> keys, std::index_sequence<I...>) {
    // Braces: the keys are read in their order, so the first bad one is reported.
    return Tuple{read_arg<std::tuple_element_t<I, Tuple>>(a, keys[I])...};
}

template <class Params>
typename Params::tuple read_args(ArgReader& a, std::span<const std::string_view> keys) {
    return read_tuple<typename Params::tuple>(a, keys, std::make_index_sequence<Params::count>());
}

// Calls Fn on the session (its repository, itself, or as a member) with `args`.
template <auto Fn, class Tuple>
decltype(auto) call_on(Session& s, Tuple& args) {
    return std::apply(
        [&s](auto&... a) -> decltype(auto) {
            if constexpr (std::is_member_function_pointer_v<decltype(Fn)>) {
                return (s.*Fn)(a...);
            } else if constexpr (std::is_invocable_v<decltype(Fn), git_repository*, decltype(a)...>) {
                return Fn(s.raw(), a...);
            } else {
                return Fn(s, a...);
            }
        },
        args);
}

template <class R>
bool succeeded(const R& result) {
    if constexpr (is_result<R>::value) {
        return static_cast<bool>(result);
    } else {
        return true;
    }
}

// A plain value as a result, so that every row answers through answer_of.
template <class R>
auto as_result(R&& value) {
    if constexpr (is_result<std::remove_cvref_t<R>>::value) {
        return std::forward<R>(value);
    } else {
        return Result<std::remove_cvref_t<R>>(std::forward<R>(value));
    }
}

template <size_t N>
consteval CommandRow make_row(std::string_view name, CommandKind kind, LockMode lock, Effects effects,
                              std::string_view first_key, const char* const (&keys)[N], RowHandler run) {
    static_assert(N + 1 <= kMaxCommandKeys, "a command takes at most kMaxCommandKeys arguments");
    CommandRow row{name, kind, lock, effects, {}, 0, run};
    if (!first_key.empty()) row.key_slots[row.key_count++] = first_key;
    for (const char* key : keys) row.key_slots[row.key_count++] = key;
    return row;
}

consteval CommandRow make_row(std::string_view name, CommandKind kind, LockMode lock, Effects effects,
                              std::string_view first_key, RowHandler run) {
    CommandRow row{name, kind, lock, effects, {}, 0, run};
    if (!first_key.empty()) row.key_slots[row.key_count++] = first_key;
    return row;
}

// ---------------------------------------------------------------------------
// Handlers

// Session locked for the whole work: Fn runs on the blocking pool.
template <auto Fn>
void run_held(App& app, IpcRequest& req, const CommandRow& row) {
    ArgReader a(req);
    auto path = a.path(row.key(0));
    auto args = read_args<target_args<Fn>>(a, row.keys().subspan(1));
    if (!a.ok()) return req.responder->reject(a.error());
    session_command(app, req, std::move(path), [args = std::move(args), effects = row.effects](Session& s) mutable {
        auto result = as_result(call_on<Fn>(s, args));
        s.invalidate(effects, succeeded(result));
        return result;
    });
}

// A file diff: Fn makes it with the session locked; with the lock released, a
// large one is answered in its paged form (its line texts kept for
// file_diff_lines), a smaller one as it stands.
template <auto Fn>
void run_file_diff(App& app, IpcRequest& req, const CommandRow& row) {
    ArgReader a(req);
    auto path = a.path(row.key(0));
    auto args = read_args<target_args<Fn>>(a, row.keys().subspan(1));
    if (!a.ok()) return req.responder->reject(a.error());
    file_diff_command(app, req, std::move(path),
                      [args = std::move(args)](Session& s) mutable -> Result<FileDiff> { return call_on<Fn>(s, args); });
}

// Work that runs long on a handle of its own: Prepare reads what it needs
// (such as the folder to reopen) with the session locked; Work runs on it with
// the lock released.
template <auto Prepare, auto Work>
void run_released(App& app, IpcRequest& req, const CommandRow& row) {
    ArgReader a(req);
    auto path = a.path(row.key(0));
    auto args = read_args<target_args<Work>>(a, row.keys().subspan(1));
    if (!a.ok()) return req.responder->reject(a.error());
    run_blocking(app, req.responder, [state = app.state(), path = std::move(path), args = std::move(args)]() mutable {
        std::tuple<> none;
        return with_session_released(
            *state, path, [&](Session& s) { return call_on<Prepare>(s, none); },
            [&](const auto& prepared) {
                return std::apply([&](auto&... a) { return Work(prepared, a...); }, args);
            });
    });
}

// The network operation a command's progress events name.
enum class NetworkOp { Fetch, Pull, Push };
constexpr const char* network_op_name(NetworkOp op) {
    return op == NetworkOp::Fetch ? "fetch" : op == NetworkOp::Pull ? "pull" : "push";
}

// A network command: Fn prepares the git call with the session locked; it
// runs with no lock held (a slow remote holds nothing back), its progress
// lines as "op-progress" events; then the row's effects apply, whether git
// succeeded or not. A preparation that fails runs nothing and changes nothing.
template <auto Fn, NetworkOp Op>
void run_network(App& app, IpcRequest& req, const CommandRow& row) {
    ArgReader a(req);
    auto path = a.path(row.key(0));
    auto args = read_args<target_args<Fn>>(a, row.keys().subspan(1));
    if (!a.ok()) return req.responder->reject(a.error());
    run_blocking(app, req.responder, [&app, state = app.state(), path = std::move(path), args = std::move(args),
                                      effects = row.effects]() mutable {
        std::optional<GitInvocation> invocation;
        {
            auto shared = get_session(*state, path);
            if (!shared) return Answer::error(shared.error().display());
            Result<GitInvocation> prepared = call_on<Fn>(*shared->lock(), args);
            if (!prepared) return Answer::error(prepared.error().display());
            invocation.emplace(std::move(prepared).value());
        }
        ProgressSink sink = make_op_progress_sink(app, path, network_op_name(Op));
        Result<std::string> output = remote::run_network_invocation(*invocation, sink);

        auto again = get_session(*state, path);
        if (!again) return Answer::error(again.error().display());
        again->lock()->invalidate(effects, static_cast<bool>(output));
        return answer_of(output);
    });
}

// No session: Fn runs on the handler's own thread (a Sync row: the window's;
// it must return at once).
template <auto Fn>
void run_inline(App&, IpcRequest& req, const CommandRow& row) {
    ArgReader a(req);
    auto args = read_args<plain_args<Fn>>(a, row.keys());
    if (!a.ok()) return req.responder->reject(a.error());
    send_answer(*req.responder, answer_of(as_result(std::apply(Fn, args))));
}

// No session: Fn runs on the blocking pool (it may wait on the network, a
// process or the session bus).
template <auto Fn>
void run_pooled(App& app, IpcRequest& req, const CommandRow& row) {
    ArgReader a(req);
    auto args = read_args<plain_args<Fn>>(a, row.keys());
    if (!a.ok()) return req.responder->reject(a.error());
    run_blocking(app, req.responder,
                 [args = std::move(args)]() mutable { return answer_of(as_result(std::apply(Fn, args))); });
}

}  // namespace rows

// ---------------------------------------------------------------------------
// Row makers. Keys name the arguments after the repository's "path", in the
// order of Fn's parameters after its first (the repository or the session).

template <auto Fn, size_t N>
consteval CommandRow repo_command(std::string_view name, const char* const (&keys)[N], Effects effects = {}) {
    static_assert(N == rows::target_args<Fn>::count, "one key per argument of the function");
    return rows::make_row(name, CommandKind::Async, LockMode::Held, effects, "path", keys, &rows::run_held<Fn>);
}
template <auto Fn>
consteval CommandRow repo_command(std::string_view name, Effects effects = {}) {
    static_assert(rows::target_args<Fn>::count == 0, "one key per argument of the function");
    return rows::make_row(name, CommandKind::Async, LockMode::Held, effects, "path", &rows::run_held<Fn>);
}

// A file diff, answered paged when large (see rows::run_file_diff).
template <auto Fn, size_t N>
consteval CommandRow diff_command(std::string_view name, const char* const (&keys)[N]) {
    static_assert(N == rows::target_args<Fn>::count, "one key per argument of the function");
    return rows::make_row(name, CommandKind::Async, LockMode::Released, {}, "path", keys, &rows::run_file_diff<Fn>);
}

// Prepare(repository) with the session locked, then Work(prepared, arguments...)
// with it released.
template <auto Prepare, auto Work, size_t N>
consteval CommandRow released_command(std::string_view name, const char* const (&keys)[N]) {
    static_assert(N == rows::target_args<Work>::count, "one key per argument of the work");
    return rows::make_row(name, CommandKind::Async, LockMode::Released, {}, "path", keys,
                          &rows::run_released<Prepare, Work>);
}

template <auto Prepare, auto Work>
consteval CommandRow released_command(std::string_view name) {
    static_assert(rows::target_args<Work>::count == 0, "one key per argument of the work");
    return rows::make_row(name, CommandKind::Async, LockMode::Released, {}, "path", &rows::run_released<Prepare, Work>);
}

// A fetch, pull or push with progress events (see rows::run_network).
template <auto Fn, rows::NetworkOp Op, size_t N>
consteval CommandRow network_command(std::string_view name, const char* const (&keys)[N]) {
    static_assert(N == rows::target_args<Fn>::count, "one key per argument of the function");
    return rows::make_row(name, CommandKind::Async, LockMode::Released, kDropsGraphAlways, "path", keys,
                          &rows::run_network<Fn, Op>);
}
template <auto Fn, rows::NetworkOp Op>
consteval CommandRow network_command(std::string_view name) {
    static_assert(rows::target_args<Fn>::count == 0, "one key per argument of the function");
    return rows::make_row(name, CommandKind::Async, LockMode::Released, kDropsGraphAlways, "path",
                          &rows::run_network<Fn, Op>);
}

// No session; Fn(arguments...) answers on the handler's thread.
template <auto Fn, size_t N>
consteval CommandRow inline_command(std::string_view name, CommandKind kind, const char* const (&keys)[N]) {
    static_assert(N == rows::plain_args<Fn>::count, "one key per argument of the function");
    return rows::make_row(name, kind, LockMode::None, {}, "", keys, &rows::run_inline<Fn>);
}
template <auto Fn>
consteval CommandRow inline_command(std::string_view name, CommandKind kind) {
    static_assert(rows::plain_args<Fn>::count == 0, "one key per argument of the function");
    return rows::make_row(name, kind, LockMode::None, {}, "", &rows::run_inline<Fn>);
}

// No session; Fn(arguments...) answers from the blocking pool.
template <auto Fn, size_t N>
consteval CommandRow pooled_command(std::string_view name, CommandKind kind, const char* const (&keys)[N]) {
    static_assert(N == rows::plain_args<Fn>::count, "one key per argument of the function");
    return rows::make_row(name, kind, LockMode::None, {}, "", keys, &rows::run_pooled<Fn>);
}
template <auto Fn>
consteval CommandRow pooled_command(std::string_view name, CommandKind kind) {
    static_assert(rows::plain_args<Fn>::count == 0, "one key per argument of the function");
    return rows::make_row(name, kind, LockMode::None, {}, "", &rows::run_pooled<Fn>);
}

// A command with a body of its own, which reads its arguments by the row's
// keys (row.key(i)) and honours the row's lock mode and effects.
template <RowHandler Run, size_t N>
consteval CommandRow custom_command(std::string_view name, CommandKind kind, LockMode lock,
                                    const char* const (&keys)[N], Effects effects = {}) {
    return rows::make_row(name, kind, lock, effects, "", keys, Run);
}
template <RowHandler Run>
consteval CommandRow custom_command(std::string_view name, CommandKind kind, LockMode lock, Effects effects = {}) {
    return rows::make_row(name, kind, lock, effects, "", Run);
}

}  // namespace tw
