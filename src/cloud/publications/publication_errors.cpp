/*
 * Builds the JSON text that publication errors travel as, and checks a slug against the address
 * rule, reporting a refusal in that same form.
 */
#include "cloud/publications/publication_errors.h"

#include <boost/json.hpp>

namespace quenza::cloud::publications {

// `code` and `sqlstate` are left out when unset, not written as null.
std::string publication_error_json(const PublicationErrorBody& body) {
  boost::json::object out;
  out["error"] = body.error;
  if (body.code) out["code"] = *body.code;
  if (body.sqlstate) out["sqlstate"] = *body.sqlstate;
  return boost::json::serialize(out);
}

std::string publication_error_text(std::string_view message) {
  return publication_error_json({std::string(message), std::nullopt, std::nullopt});
}

Result<void> validate_slug(std::string_view slug) {
  // Counted in code points: a multi-byte letter is one (refused) character.
  std::size_t characters = 0;
  bool allowed = true;
  for (unsigned char c : slug) {
    // UTF-8 continuation bytes are not counted: "é" is two bytes but one character.
    if ((c & 0xC0) != 0x80) ++characters;
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) allowed = false;
  }
  // The length test must stay first: an empty slug stops there, before `front()` and `back()` are
  // reached. "a-b" passes, "-ab" does not.
  if (characters < 3 || characters > 63 || !allowed || slug.front() == '-' || slug.back() == '-')
    return fail(publication_error_text(kSlugRule));
  return ok();
}

}  // namespace quenza::cloud::publications
