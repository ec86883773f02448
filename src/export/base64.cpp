/*
 * Passes the text to the core decoder and copies the bytes into a string; the call is qualified
 * because the bare name would find this function again.
 */
#include "export/base64.h"

#include "core/base64.h"

namespace quenza::export_file {

std::optional<std::string> decode_base64(std::string_view text) {
  auto bytes = quenza::decode_base64(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace quenza::export_file
