/*
 * Two plain text checks on e-mail addresses: a strict one that judges the bytes exactly as given,
 * and a looser one that trims first and hands back the trimmed view.
 */
#include "model/email.h"

#include <string>

#include "core/unicode_space.h"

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

Result<std::string_view> typed_email_address(std::string_view typed) {
  constexpr std::size_t kMaxBytes = 254;
  std::string_view address = core::trim_unicode_space(typed);
  // The limit counts bytes after trimming, so outer blanks do not use it up.
  if (address.empty() || address.find('@') == std::string_view::npos || address.size() > kMaxBytes)
    return fail("Invalid email address");
  return address;
}

}  // namespace quenza::model
