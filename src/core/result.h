// Errors are values. Every fallible operation returns Result<T>; the error is
// the message that reaches the front end (or the log) unchanged. The few
// places where callers tell error cases apart name their own error type:
// Result<T, E>.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace quenza {

struct Error {
  std::string message;
  // A stable upper-case code the front end may tell this error by
  // ("INVALID_ARGS"), or empty. It travels beside the message, which stays
  // the text the user reads.
  std::string code;

  Error() = default;
  explicit Error(std::string m) : message(std::move(m)) {}
  static Error coded(std::string code, std::string message) {
    Error e(std::move(message));
    e.code = std::move(code);
    return e;
  }
  bool operator==(const Error&) const = default;
};

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : data_(std::in_place_index<1>, std::move(error)) {}
  template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, E> &&
             !std::is_same_v<std::decay_t<U>, Result>)
  Result(U&& value) : data_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(data_); }
  const T& value() const& { assert(ok()); return std::get<0>(data_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { assert(!ok()); return std::get<1>(data_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(data_)); }
  const std::string& message() const
    requires std::is_same_v<E, Error>
  { return error().message; }

 private:
  std::variant<T, E> data_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  Result(E error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  void value() const { assert(ok()); }

  const E& error() const& { assert(!ok()); return *error_; }
  E&& error() && { assert(!ok()); return std::move(*error_); }
  const std::string& message() const
    requires std::is_same_v<E, Error>
  { return error().message; }

 private:
  std::optional<E> error_;
};

inline Result<void> ok() { return {}; }
inline Error fail(std::string message) { return Error(std::move(message)); }
// The same error said of a larger step: the text gains `before`, the code stays.
inline Error fail_with(std::string_view before, Error cause) {
  cause.message.insert(0, before);
  return cause;
}

namespace detail {
template <class R>
decltype(auto) take_value(R&& r) {
  if constexpr (std::is_void_v<typename std::decay_t<R>::value_type>) {
    return;
  } else {
    return std::move(r).value();
  }
}
}  // namespace detail

}  // namespace quenza

// TRY(expr): evaluates a Result; on error returns the error from the enclosing
// function, otherwise yields the value. CO_TRY is the same for coroutines.
#define QUENZA_CONCAT_INNER(a, b) a##b
#define QUENZA_CONCAT(a, b) QUENZA_CONCAT_INNER(a, b)

#define TRY(expr)                                                    \
  ({                                                                 \
    auto&& QUENZA_CONCAT(try_r_, __LINE__) = (expr);                 \
    if (!QUENZA_CONCAT(try_r_, __LINE__).ok())                       \
      return std::move(QUENZA_CONCAT(try_r_, __LINE__)).error();     \
    ::quenza::detail::take_value(std::move(QUENZA_CONCAT(try_r_, __LINE__))); \
  })

#define CO_TRY(expr)                                                 \
  ({                                                                 \
    auto&& QUENZA_CONCAT(try_r_, __LINE__) = (expr);                 \
    if (!QUENZA_CONCAT(try_r_, __LINE__).ok())                       \
      co_return std::move(QUENZA_CONCAT(try_r_, __LINE__)).error();  \
    ::quenza::detail::take_value(std::move(QUENZA_CONCAT(try_r_, __LINE__))); \
  })
