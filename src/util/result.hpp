#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "util/check.hpp"

namespace util {

// The failure side of a Result: a human-readable message, usually a fixed English
// text with the offending value appended ("Invalid preset name: foo").
struct Err {
  std::string message;
};

// A value or a message. Every fallible operation of the program returns one; the
// caller decides whether a message becomes a warning or a fatal error.
template <class T>
class [[nodiscard]] Result {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
  Result()
    requires std::is_void_v<T>
      : state_(std::in_place_index<0>) {}
  template <class U = Stored>
    requires(!std::is_void_v<T> && std::is_constructible_v<Stored, U &&> &&
             !std::is_same_v<std::remove_cvref_t<U>, Err> &&
             !std::is_same_v<std::remove_cvref_t<U>, Result>)
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Err error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  Stored& value() & {
    QV_ASSERT(ok());
    return std::get<0>(state_);
  }
  const Stored& value() const& {
    QV_ASSERT(ok());
    return std::get<0>(state_);
  }
  Stored&& value() && {
    QV_ASSERT(ok());
    return std::get<0>(std::move(state_));
  }
  Stored& operator*() & { return value(); }
  const Stored& operator*() const& { return value(); }
  Stored&& operator*() && { return std::move(*this).value(); }
  Stored* operator->() { return &value(); }
  const Stored* operator->() const { return &value(); }

  const std::string& error() const& {
    QV_ASSERT(!ok());
    return std::get<1>(state_).message;
  }
  std::string&& error() && {
    QV_ASSERT(!ok());
    return std::move(std::get<1>(state_).message);
  }
  // The message wrapped again, to pass a failure on under another value type.
  Err take_error() && { return Err{std::move(*this).error()}; }

private:
  std::variant<Stored, Err> state_;
};

} // namespace util

// Declares `var` holding the value of `expr`, a Result, or returns its error from the
// enclosing function (which returns a Result of any type):
//   QV_TRY(file, FileStream::open(path));
#define QV_TRY(var, expr)                                         \
  auto var##_result_ = (expr);                                    \
  if (!var##_result_) return std::move(var##_result_).take_error(); \
  auto var = std::move(*var##_result_)
