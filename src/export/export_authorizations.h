// The paths the save dialog issued for export and that no export has used
// yet; each serves one write. Shared state, empty at every start.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace quenza::export_file {

class ExportAuthorizations {
 public:
  // Adding a path that is already there keeps one entry.
  void insert(std::string_view path);
  // Removes the path and says whether it was there.
  bool take(std::string_view path);
  bool contains(std::string_view path) const;
  std::size_t size() const;

  // Paths are compared component by component: repeated separators, "."
  // components and a trailing separator make no difference.
  static std::string key_of(std::string_view path);

 private:
  mutable std::mutex mutex_;
  std::set<std::string> paths_;
};

}  // namespace quenza::export_file
