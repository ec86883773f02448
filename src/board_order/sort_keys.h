// Fractional sort keys: short texts that compare bytewise, with room for
// another key between any two. The front end makes keys by the same rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quenza::board_order {

inline constexpr std::size_t MAX_SORT_KEY_LENGTH = 128;

enum class SortKeyCode {
  bound_invalid_lower,
  bound_invalid_upper,
  bounds_unordered,
  no_room_below,
  no_room_above,
  key_too_long,
  count_invalid,
  viewer_blank,
  remote_key_invalid,
};

std::string_view code_name(SortKeyCode code);

struct SortKeyError {
  SortKeyCode code;
  std::string message;
  // "{code}: {message}"
  std::string display() const;
  bool operator==(const SortKeyError&) const = default;
};

// A value or a SortKeyError.
template <class T>
class SortKeyResult {
 public:
  SortKeyResult(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  SortKeyResult(SortKeyError error) : data_(std::in_place_index<1>, std::move(error)) {}
  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  const SortKeyError& error() const { return std::get<1>(data_); }

 private:
  std::variant<T, SortKeyError> data_;
};

using OptKey = std::optional<std::string_view>;

std::optional<int> sort_key_digit_value(unsigned char byte);
bool is_valid_sort_key(std::string_view key);
std::optional<SortKeyError> validate_sort_key_bounds(OptKey lower, OptKey upper);
SortKeyResult<std::string> sort_key_between(OptKey lower, OptKey upper);
SortKeyResult<std::vector<std::string>> generate_n_sort_keys(OptKey lower, OptKey upper,
                                                             std::int64_t n);
SortKeyResult<std::vector<std::string>> initial_sort_keys(std::uint64_t n);
// At most 64 characters as they are; longer texts as "{first 64}… ({n} characters)".
std::string truncate_for_log(std::string_view text);

// Building blocks, exposed for their tests.
std::optional<std::string> increment_integer_part(std::string_view integer_part);
std::optional<std::string> decrement_integer_part(std::string_view integer_part);
std::string midpoint_digits(std::string_view a, std::optional<std::string_view> b);
// The key's text in double quotes with quotes, backslashes and control
// characters escaped.
std::string quoted_key(std::string_view key);

}  // namespace quenza::board_order
