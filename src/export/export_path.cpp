/*
 * Decides whether a path may receive an export, from its text alone and without touching the file
 * system. The checks run from the most basic to the most specific and stop at the first failure;
 * the last one takes the extension of the final component and looks it up among the export
 * formats.
 */
#include "export/export_path.h"

#include <vector>

#include "core/ascii.h"
#include "security/security.h"
#include "window_shape/white_space.h"

namespace quenza::export_file {

bool is_export_format(std::string_view ext) {
  // Pictures and PDFs of a board, and the account's data export (JSON, or a
  // ZIP archive of it).
  return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "pdf" || ext == "json" ||
         ext == "zip";
}

// "/a/b.tar.PNG/" gives "PNG", as empty and "." components are passed over. "/a/b." gives an empty
// extension, not none, so it fails later as an unknown format.
std::optional<std::string_view> path_extension(std::string_view path) {
  std::string_view last;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (last.empty() || last == "..") return std::nullopt;
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return last.substr(dot + 1);
}

Result<std::string> validate_export_path(std::string_view path) {
  // Also guarantees that front() below has a character to read.
  if (window_shape::trim_white_space(path).empty()) return fail("Export path cannot be empty");
  if (path.find('\0') != std::string_view::npos)
    return fail("Invalid export path: null bytes not allowed");
  // Comes before the absolute test, which a UNC path written with forward slashes would pass.
  if (security::has_unc_prefix(path)) return fail("Invalid export path: UNC paths not allowed");
  if (path.front() != '/') return fail("Invalid export path: must be absolute");
  const auto ext = path_extension(path);
  if (!ext) return fail("Invalid export path: missing file extension");
  // Only this copy is lower-cased: "/a/B.PNG" is accepted and returned with its case kept.
  const std::string lower = ascii_lower(*ext);
  if (!is_export_format(lower))
    return fail("Invalid export path: ." + lower + " is not an export format");
  return std::string(path);
}

}  // namespace quenza::export_file
