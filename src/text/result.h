// What a module hands back when it can fail: the value, or one line for a person saying
// what was wrong, where and what is accepted. Only the program's entry point turns a
// failure into an exit status.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace pc {

struct Failure {
    std::string reason;
};

template <class T>
class [[nodiscard]] Result {
public:
    template <class U = T>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Failure> &&
             !std::is_same_v<std::remove_cvref_t<U>, Result>) Result(U&& value)
        : value_(std::in_place_index<0>, std::forward<U>(value))
    {}
    Result(Failure failure) : value_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return value_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value()
    {
        assert(ok());
        return std::get<0>(value_);
    }
    const T& value() const
    {
        assert(ok());
        return std::get<0>(value_);
    }
    T take() { return std::move(value()); }
    const std::string& reason() const
    {
        assert(!ok());
        return std::get<1>(value_).reason;
    }

private:
    std::variant<T, Failure> value_;
};

// What a step that gives nothing back returns: nothing when it went well, else why not.
using Problem = std::optional<std::string>;

}  // namespace pc
