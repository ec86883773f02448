// Release versions: MAJOR.MINOR.PATCH with an optional pre-release and build
// part, ordered by semantic-versioning precedence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenza::updater {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // empty for a release
};

// A leading "v" is allowed; the build part is ignored.
std::optional<Version> parse_version(std::string_view text);

// Negative, zero or positive as `a` precedes, equals or follows `b`.
int compare_versions(const Version& a, const Version& b);

}  // namespace quenza::updater
