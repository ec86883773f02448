// The text of an operating-system error as every message of the program
// gives it: "No such file or directory (os error 2)".
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace quenza::files {

std::string os_error(int err);

// The stable code the page tells a cause by: "DISK_FULL" (no space, or the
// quota), "READ_ONLY" (a read-only file system), "PERMISSION_DENIED"; empty
// for any other error.
std::string os_error_code(int err);

// `what` followed by the OS error's text, carrying its code beside it.
Error os_failure(std::string_view what, int err);

}  // namespace quenza::files
