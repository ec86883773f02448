/*
 * Decides from text alone whether a path names an entry directly inside a folder, by splitting
 * both into components and comparing them one by one.
 */
#include "storage/image_names.h"

#include <vector>

#include "files/capped_read.h"

namespace quenza::storage {
namespace {

// Normal components of an absolute path: repeated separators and "."
// components fall away.
std::vector<std::string_view> components(std::string_view p) {
  // The views point into `p`, so the caller's text must outlive them.
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    std::size_t j = i;
    while (j < p.size() && p[j] != '/') ++j;
    if (j > i) {
      std::string_view c = p.substr(i, j - i);
      if (c != ".") out.push_back(c);
    }
    i = j;
  }
  return out;
}

}  // namespace

std::optional<std::string> file_name_in_dir(const std::filesystem::path& folder,
                                            std::string_view path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
    return std::nullopt;
  auto parts = components(path);
  // What ".." leads to can depend on links on the disk, so it is refused rather than resolved.
  for (auto c : parts)
    if (c == "..") return std::nullopt;
  const std::string& folder_text = folder.native();
  if (folder_text.empty() || folder_text.front() != '/') return std::nullopt;
  auto prefix = components(folder_text);
  // Exactly one component more than the folder, which also guarantees that back() below has
  // something to return. For "/data/images", "/data//images/./a.png" gives "a.png" and
  // "/data/images/x/a.png" gives nothing.
  if (parts.size() != prefix.size() + 1) return std::nullopt;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (parts[i] != prefix[i]) return std::nullopt;
  std::string_view name = parts.back();
  if (!files::is_valid_utf8(name)) return std::nullopt;
  return std::string(name);
}

}  // namespace quenza::storage
