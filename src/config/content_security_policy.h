// The content security policy the shell sends with every HTML page it serves.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quenza::config {

struct ContentSecurityPolicy {
  // Directives in the order they are written, each with its sources.
  std::vector<std::pair<std::string, std::string>> directives;

  // The header value: "name sources" joined by "; ", with `script_hashes`
  // (quoted sources such as "'sha256-...'") appended to script-src.
  std::string header_value(std::span<const std::string> script_hashes = {}) const;
};

ContentSecurityPolicy default_content_security_policy();

// "'sha256-{Base64 of the SHA-256 of text}'", ready for script-src.
std::string script_hash_source(std::string_view script_text);

}  // namespace quenza::config
