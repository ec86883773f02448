#include "model/email.h"

#include <string>

namespace quenza::model {

Result<void> validate_email(std::string_view email) {
  constexpr std::size_t kMaxBytes = 254;
  if (email.empty()) return fail("Email cannot be empty");
  if (email.size() > kMaxBytes)
    return fail("Email exceeds maximum length of " + std::to_string(kMaxBytes) + " characters");
  const std::size_t at = email.find('@');
  const bool ok = at != std::string_view::npos && at != 0 && at != email.size() - 1 &&
                  email.substr(at + 1).find('.') != std::string_view::npos &&
                  email[at + 1] != '.' && email.back() != '.';
  if (!ok) return fail("Invalid email format");
  return {};
}

}  // namespace quenza::model
