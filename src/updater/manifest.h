// The release manifest the update endpoint serves:
//   {"version": "0.9.0", "notes": "...", "pub_date": "2027-01-05T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<Base64 of the .sig file>"}}}
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace quenza::updater {

struct Manifest {
  std::string version;
  std::string notes;     // empty when absent
  std::string pub_date;  // empty when absent
  std::string url;
  std::string signature;
  std::string raw_json;  // the manifest as served
};

// The manifest's entry for `target` (such as "linux-x86_64"); the version
// must be a semantic version.
Result<Manifest> parse_manifest(std::string_view text, std::string_view target);

}  // namespace quenza::updater
