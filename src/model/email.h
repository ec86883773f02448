#pragma once

#include <string_view>

#include "core/result.h"

namespace quenza::model {

// Whether a text may be sent to the backend as an e-mail address; fails with
// "Email cannot be empty", "Email exceeds maximum length of 254 characters" or
// "Invalid email format".
Result<void> validate_email(std::string_view email);

// The looser check of an address typed to share a board or invite someone:
// Unicode blanks taken off both ends, then an "@" somewhere and at most 254
// bytes, else "Invalid email address". The address comes back trimmed.
Result<std::string_view> typed_email_address(std::string_view typed);

}  // namespace quenza::model
