#pragma once

#include <string_view>

#include "core/result.h"

namespace quenza::model {

// Whether a text may be sent to the backend as an e-mail address; fails with
// "Email cannot be empty", "Email exceeds maximum length of 254 characters" or
// "Invalid email format".
Result<void> validate_email(std::string_view email);

}  // namespace quenza::model
