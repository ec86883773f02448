/*
 * Fills the bridge script's placeholders and makes the random key that goes into it.
 */
#include "shell/page_scripts.h"

#include <glib.h>
#include <sys/random.h>

#include <cassert>

namespace quenza::shell {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the placeholder is
  // not expanded again.
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

bool plain_identifier(std::string_view s) {
  for (char c : s)
    if (!g_ascii_isalnum(c) && c != '-' && c != '_') return false;
  return !s.empty();
}

}  // namespace

std::string bridge_script(std::string_view invoke_key, std::string_view label) {
  assert(plain_identifier(invoke_key) && plain_identifier(label));
  std::string script(bridge_script_template());
  // The check is repeated because assert is compiled out under NDEBUG; text that could break out
  // of the script's quoting is then left out.
  replace_all(script, "__QUENZA_INVOKE_KEY__", plain_identifier(invoke_key) ? invoke_key : "");
  replace_all(script, "__QUENZA_WINDOW_LABEL__", plain_identifier(label) ? label : "");
  return script;
}

std::string make_invoke_key() {
  unsigned char bytes[16] = {};
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    // getrandom may give fewer bytes than asked, or -1 when interrupted, so only positive counts
    // advance filled.
    ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xa7 becomes "a7".
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

}  // namespace quenza::shell
