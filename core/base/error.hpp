// The one error type of the repository core, and the result type every core
// operation returns. Nothing in core/ throws across a module boundary on purpose:
// an operation answers either its value or a CoreError whose display text is
// what the page sees.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace tw {

// The libgit2 error record, copied out of libgit2 at once so it stays valid
// after later calls and can cross threads.
struct GitErrorRecord {
    std::string message;
    int32_t klass = 0;
    int32_t code = -1;
};

class CoreError {
public:
    enum class Kind {
        NotARepository,
        FileNotChanged,
        NoWorkdir,
        CannotDeleteCurrentBranch,
        StashNotFound,
        Message,
        Git,
    };

    static CoreError not_a_repository(std::string path);
    static CoreError file_not_changed(std::string file);
    static CoreError no_workdir();
    static CoreError cannot_delete_current_branch();
    static CoreError stash_not_found(uint64_t index);
    static CoreError message(std::string text);
    static CoreError git(GitErrorRecord record);
    // A repository-library error made from a text alone (class 0, code -1), for
    // refusals that libgit2 itself did not raise.
    static CoreError git_text(std::string text);
    // Converts a failing libgit2 return code into CoreError::Git, taking the
    // thread's last libgit2 error and clearing it.
    static CoreError from_libgit2(int code);

    Kind kind() const { return kind_; }
    // The text payload (path, file, message, or the libgit2 message).
    const std::string& text() const { return text_; }
    uint64_t stash_index() const { return stash_index_; }
    const GitErrorRecord& git_record() const { return git_; }

    // The display text; never fails.
    std::string display() const;

private:
    explicit CoreError(Kind k) : kind_(k) {}
    Kind kind_;
    std::string text_;
    uint64_t stash_index_ = 0;
    GitErrorRecord git_;
};

// Names of libgit2's error classes and codes, for diagnostics; null when the
// number has no name. Display texts leave them out.
const char* git_error_class_name(int32_t klass);
const char* git_error_code_name(int32_t code);

// Result<T>: a value or a CoreError. Result<void> carries only success or error.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(CoreError error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const CoreError& error() const& { return std::get<1>(v_); }
    CoreError&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, CoreError> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(CoreError error) : err_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const CoreError& error() const& { return err_; }
    CoreError&& error() && { return std::move(err_); }

private:
    CoreError err_ = CoreError::message({});
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace tw
