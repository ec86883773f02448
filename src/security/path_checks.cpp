/*
 * Decides whether a path stays inside an allowed folder and whether an image source must be
 * refused. ensure_path_within resolves the path through the file system and then compares
 * components, while is_rejected_image_src works on the text alone, first by scheme and then by
 * path shape. Both rely on path_starts_with, which compares components as written, so each has to
 * deal with ".." before calling it.
 */
#include <sys/stat.h>

#include "security/patterns.h"
#include "security/security.h"

namespace fs = std::filesystem;

namespace quenza::security {
namespace {

bool exists_following_links(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// Only text is folded, so prefix must be given in lower case: "HTTPS:" matches "https:".
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// ^[A-Za-z][A-Za-z0-9+.-]+: by hand (the pattern of patterns::uri_scheme):
// every image source of every save is checked, and a regex match costs
// several times this loop. The scheme's characters cannot include the
// colon, so the first character outside them decides.
bool starts_with_uri_scheme(std::string_view text) {
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (text.empty() || !alpha(text[0])) return false;
  std::size_t k = 1;
  while (k < text.size() &&
         (alpha(text[k]) || (text[k] >= '0' && text[k] <= '9') || text[k] == '+' || text[k] == '.' || text[k] == '-'))
    ++k;
  // k is the number of characters before the colon, and one is not enough: "file:" stops at k = 4
  // and counts as a scheme, "C:" stops at k = 1 and does not.
  return k >= 2 && k < text.size() && text[k] == ':';
}

}  // namespace

bool path_starts_with(const fs::path& path, const fs::path& prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
    // A trailing separator shows up as an empty last component.
    if (q->empty() && std::next(q) == prefix.end()) return true;
    if (p == path.end() || *p != *q) return false;
  }
  return true;
}

Result<fs::path> ensure_path_within(const fs::path& allowed, const fs::path& path) {
  std::error_code ec;
  fs::path root = fs::canonical(allowed, ec);
  if (ec) return fail("Invalid path configuration");

  fs::path resolved;
  if (exists_following_links(path)) {
    resolved = fs::canonical(path, ec);
    if (ec) return fail("Invalid path");
  } else {
    fs::path name = path.filename();
    fs::path parent = path.parent_path();
    // name is appended below without being resolved, so a ".." would still pass the component
    // test. A bare file name is refused as well, because its parent is empty.
    if (parent.empty() || name.empty() || name == "." || name == "..")
      return fail("Invalid path");
    fs::path canon_parent = fs::canonical(parent, ec);
    if (ec) return fail("Invalid path");
    resolved = canon_parent / name;
  }
  if (!path_starts_with(resolved, root))
    return fail("Path traversal detected: path escapes allowed directory");
  return resolved;
}

bool has_unc_prefix(std::string_view text) {
  auto sep = [](char c) { return c == '/' || c == '\\'; };
  return text.size() >= 2 && sep(text[0]) && sep(text[1]);
}

bool is_rejected_image_src(std::string_view src, const std::optional<fs::path>& allowed_root) {
  std::size_t start = 0;
  while (start < src.size() && static_cast<unsigned char>(src[start]) <= 32) ++start;
  std::string_view rest = src.substr(start);
  // These must come before the general scheme test, which would match them too. "data:text/html"
  // is not among them and is refused there.
  if (starts_with_ci(rest, "https:") || starts_with_ci(rest, "blob:") ||
      starts_with_ci(rest, "data:image/"))
    return false;
  if (starts_with_uri_scheme(rest)) return true;

  // From here on the whole text counts, leading blanks included.
  if (has_unc_prefix(src)) {
    if (!allowed_root) return true;
    fs::path as_path{std::string(src)};
    for (const auto& part : as_path)
      if (part == "..") return true;
    if (!path_starts_with(as_path, *allowed_root)) return true;
  }
  if (src.find('\0') != std::string_view::npos) return true;
  std::size_t piece_start = 0;
  // i runs one past the last character so that the final piece is tested too. "a/../b" is refused
  // for its middle piece, while "a..b" is a single piece and passes.
  for (std::size_t i = 0; i <= src.size(); ++i) {
    if (i == src.size() || src[i] == '/' || src[i] == '\\') {
      if (src.substr(piece_start, i - piece_start) == "..") return true;
      piece_start = i + 1;
    }
  }
  return false;
}

bool is_cloud_storage_path(std::string_view text) {
  return !text.empty() && text.front() != '/' && text.find('\\') == std::string_view::npos &&
         text.find(':') == std::string_view::npos && text.find('/') != std::string_view::npos;
}

}  // namespace quenza::security
