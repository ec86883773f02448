/*
 * Makes URL-safe random tokens and turns a verifier into its SHA-256 challenge. Both results pass
 * through the same base64url encoder, which writes no padding, so they hold only letters, digits,
 * '-' and '_'.
 */
#include <glib.h>
#include <sys/random.h>

#include <cerrno>
#include <memory>

#include "cloud/auth/oauth.h"

namespace quenza::cloud::auth {

std::string base64url(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  // Each full group of three bytes becomes four 6-bit indexes; the one or two bytes left over
  // become two or three characters with the missing low bits zero. The single byte 0xFF gives v =
  // 0xFF0000, indexes 63 and 48, and so "_w".
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (bytes.size() - i == 1) {
    unsigned v = at(i) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
  } else if (bytes.size() - i == 2) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
  }
  return out;
}

Result<std::string> random_url_safe_token(std::size_t n) {
  std::string bytes(n, '\0');
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from got until n bytes are filled. With n = 0 it makes no call and the token is
  // empty.
  while (got < n) {
    ssize_t r = getrandom(bytes.data() + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return fail("Failed to generate secure random bytes");
    got += static_cast<std::size_t>(r);
  }
  return base64url(bytes);
}

std::string pkce_challenge(std::string_view verifier) {
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256), g_checksum_free);
  g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(verifier.data()),
                    static_cast<gssize>(verifier.size()));
  guint8 digest[32];
  // len goes in as the buffer size and comes back as the bytes written: 32 for SHA-256, which
  // encode to 43 characters.
  gsize len = sizeof digest;
  g_checksum_get_digest(sum.get(), digest, &len);
  return base64url(std::string_view(reinterpret_cast<const char*>(digest), len));
}

}  // namespace quenza::cloud::auth
