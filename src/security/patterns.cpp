#include "security/patterns.h"

namespace quenza::security::patterns {
namespace {

// Each pattern is matched against the whole text; RE2's "$" (without the
// multi-line flag) is the very end, so a trailing line break never passes.
const re2::RE2& compiled(const char* pattern) {
  // Leaked on purpose: patterns live until the process ends and are read
  // from any thread, including during static destruction of other objects.
  return *new re2::RE2(pattern);
}

}  // namespace

const re2::RE2& identifier() {
  static const re2::RE2& re = compiled("^[a-zA-Z0-9_-]+$");
  return re;
}
const re2::RE2& filename() {
  static const re2::RE2& re = compiled("^[a-zA-Z0-9._-]+$");
  return re;
}
const re2::RE2& uri_scheme() {
  static const re2::RE2& re = compiled("^[A-Za-z][A-Za-z0-9+.-]+:");
  return re;
}
const re2::RE2& colour() {
  static const re2::RE2& re = compiled("^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$");
  return re;
}
const re2::RE2& timestamp() {
  // \p{Nd}: any Unicode decimal digit, as the time-stamp rule allows.
  static const re2::RE2& re = compiled(
      "^\\p{Nd}{4}-\\p{Nd}{2}-\\p{Nd}{2}T\\p{Nd}{2}:\\p{Nd}{2}:\\p{Nd}{2}(\\.\\p{Nd}+)?"
      "(Z|[+-]\\p{Nd}{2}:\\p{Nd}{2})$");
  return re;
}
const re2::RE2& image_name() {
  static const re2::RE2& re = compiled("^[a-zA-Z0-9_-]+\\.(png|jpg|jpeg|gif|webp|bmp|svg)$");
  return re;
}

}  // namespace quenza::security::patterns
