/*
 * Keeps a set of normalised paths behind one mutex. Adding, taking and looking up go through the
 * same key function, so different spellings of a path meet in one entry. Taking tests and removes
 * under a single lock, so two exports racing for one path cannot both get it.
 */
#include "export/export_authorizations.h"

namespace quenza::export_file {

// "/home//u/./a.png/" becomes "/home/u/a.png". A ".." stays as it is, and a leading "/" is kept,
// so "/a" and "a" are different keys.
std::string ExportAuthorizations::key_of(std::string_view path) {
  std::string key;
  if (!path.empty() && path.front() == '/') key.push_back('/');
  std::size_t start = 0;
  bool first = true;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!first) key += '/';
      key.append(part);
      first = false;
    }
    start = end + 1;
  }
  return key;
}

void ExportAuthorizations::insert(std::string_view path) {
  std::lock_guard lock(mutex_);
  paths_.insert(key_of(path));
}

bool ExportAuthorizations::take(std::string_view path) {
  std::lock_guard lock(mutex_);
  return paths_.erase(key_of(path)) > 0;
}

bool ExportAuthorizations::contains(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return paths_.count(key_of(path)) > 0;
}

std::size_t ExportAuthorizations::size() const {
  std::lock_guard lock(mutex_);
  return paths_.size();
}

}  // namespace quenza::export_file
