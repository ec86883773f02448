// Minimal "{}" formatting (std::format is not available in our compiler):
// each "{}" in the pattern takes the next argument's text; there are no
// format options and no escapes, and a "{}" left over when the
// arguments run out stays as it is. Arguments' own braces are never
// interpreted, so error texts holding JSON are safe to pass.
#pragma once

#include <charconv>
#include <concepts>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/result.h"

namespace quenza {

namespace format_detail {
std::string format_texts(std::string_view pattern, std::initializer_list<std::string_view> args);
std::string float_text(double value);
}  // namespace format_detail

// The text of one argument.
template <class T>
std::string to_text(const T& value) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<D, char>) {
    return std::string(1, value);
  } else if constexpr (std::is_integral_v<D>) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
  } else if constexpr (std::is_floating_point_v<D>) {
    return format_detail::float_text(static_cast<double>(value));
  } else if constexpr (std::is_same_v<D, Error>) {
    return value.message;
  } else if constexpr (std::is_same_v<D, std::filesystem::path>) {
    return value.string();
  } else if constexpr (std::is_enum_v<D>) {
    return to_text(static_cast<std::underlying_type_t<D>>(value));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(value));
  } else {
    static_assert(sizeof(T) == 0, "no text form for this argument type");
  }
}

template <class... Args>
std::string format(std::string_view pattern, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return std::string(pattern);
  } else {
    const std::string texts[] = {to_text(args)...};
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return format_detail::format_texts(pattern, {std::string_view(texts[I])...});
    }(std::index_sequence_for<Args...>{});
  }
}

}  // namespace quenza
