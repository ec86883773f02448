// The paths the save dialog issued for export and that no export has used
// yet; each serves one write.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace quenza::export_file {

struct ExportAuthorizations {
  std::mutex mutex;
  std::set<std::string> paths;
};

}  // namespace quenza::export_file
