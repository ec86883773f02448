// The error text every publication command hands to the page when the
// service or the answer is at fault: compact JSON {"error", "code"?,
// "sqlstate"?}. The page reads a text that starts with "{" and has `code`
// or `error` as such a body; anything else is a plain sentence.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quenza::cloud::publications {

inline constexpr std::string_view kLog = "app_lib::cloud::publications";

struct PublicationErrorBody {
  std::string error;
  std::optional<std::string> code;
  std::optional<std::string> sqlstate;
};

// Absent keys are left out; keys in the order error, code, sqlstate.
std::string publication_error_json(const PublicationErrorBody& body);
// {"error": message}
std::string publication_error_text(std::string_view message);

inline constexpr std::string_view kSlugRule =
    "slug must be 3-63 characters of lowercase letters, digits and hyphens, not starting or ending with a hyphen";
// 3 to 63 characters of a-z, 0-9 and "-", neither first nor last a hyphen;
// the refusal is publication_error_text(kSlugRule).
Result<void> validate_slug(std::string_view slug);

}  // namespace quenza::cloud::publications
