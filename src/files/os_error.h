// The text of an operating-system error as every message of the program
// gives it: "No such file or directory (os error 2)".
#pragma once

#include <string>

namespace quenza::files {

std::string os_error(int err);

}  // namespace quenza::files
