/*
 * Writes the policy as header text and makes the hash sources that admit single scripts under it.
 * The strings from script_hash_source have the form header_value expects for its script_hashes,
 * which it adds to script-src.
 */
#include "config/content_security_policy.h"

#include <glib.h>

#include <memory>

namespace quenza::config {

ContentSecurityPolicy default_content_security_policy() {
  // The page reaches nothing but its own origin: the backend and remote
  // images go through native commands. 'wasm-unsafe-eval' lets the PureRef 2
  // importer compile its SQLite module without allowing eval().
  return ContentSecurityPolicy{{
      {"default-src", "'self'"},
      {"script-src", "'self' 'wasm-unsafe-eval'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' blob: data:"},
      {"font-src", "'self'"},
      {"connect-src", "'self' ipc:"},
      {"frame-ancestors", "'none'"},
      {"base-uri", "'self'"},
      {"object-src", "'none'"},
      {"form-action", "'none'"},
  }};
}

std::string ContentSecurityPolicy::header_value(std::span<const std::string> script_hashes) const {
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    out += ' ';
    out += sources;
    // Hashes go only into a directive with exactly this name; a policy without one drops them. One
    // hash on the default policy gives "script-src 'self' 'wasm-unsafe-eval' 'sha256-...'".
    if (name == "script-src") {
      for (const auto& hash : script_hashes) {
        out += ' ';
        out += hash;
      }
    }
  }
  return out;
}

std::string script_hash_source(std::string_view script_text) {
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256),
                                                             &g_checksum_free);
  // The hash covers the exact bytes, so even a changed space in the script gives another source.
  g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(script_text.data()),
                    static_cast<gssize>(script_text.size()));
  guint8 digest[32];
  // Passed in as the buffer's size and set to the digest's length, 32 bytes, which become 44
  // Base64 characters.
  gsize len = sizeof digest;
  g_checksum_get_digest(sum.get(), digest, &len);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = "'sha256-";
  out += b64;
  out += "'";
  g_free(b64);
  return out;
}

}  // namespace quenza::config
