/*
 * Turns an errno into readable text and a short code; callers pass the number they saved at the
 * failing call.
 */
#include "files/os_error.h"

#include <cerrno>
#include <cstring>

namespace quenza::files {

std::string os_error(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::string os_error_code(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT: return "DISK_FULL";
    case EROFS: return "READ_ONLY";
    case EACCES:
    case EPERM: return "PERMISSION_DENIED";
    default: return "";
  }
}

Error os_failure(std::string_view what, int err) {
  // EACCES after "Failed to open: " gives "Failed to open: Permission denied (os error 13)" with
  // PERMISSION_DENIED.
  return Error::coded(os_error_code(err), std::string(what) + os_error(err));
}

}  // namespace quenza::files
