// New ids and time stamps as the data files want them.
#pragma once

#include <chrono>
#include <string>

namespace quenza::storage {

// A random version-4 UUID, lower-case hyphenated (36 characters).
std::string new_uuid_v4();

// RFC 3339 in UTC with the offset "+00:00" and 0, 3, 6 or 9 fraction
// digits, as many as the value needs.
std::string rfc3339_utc(std::chrono::system_clock::time_point when);
inline std::string now_rfc3339() { return rfc3339_utc(std::chrono::system_clock::now()); }

}  // namespace quenza::storage
