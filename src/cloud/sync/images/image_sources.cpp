/*
 * Classifies picture references by their text and matches storage paths with local file names.
 * What counts as a storage path is decided by the security module; the code here then works on the
 * segments between slashes, the second naming the board folder and the last the local file. A
 * reference that does not qualify gives false or nullopt. No state is kept between calls except
 * one compiled pattern, so they may come in any order.
 */
#include "cloud/sync/images/image_sources.h"

#include <sys/stat.h>

#include <boost/json.hpp>
#include <re2/re2.h>

#include "files/capped_read.h"
#include "security/security.h"

namespace quenza::cloud::sync {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool is_local_image_source(std::string_view src) {
  if (src.empty()) return false;
  if (src.front() == '/') return true;
  if (src.find('\\') != std::string_view::npos) return true;
  if (src.starts_with("file:")) return true;
  // Must come before the colon test below, which would take "C:photo.png" for an address with a
  // scheme.
  if (src.size() >= 2 && is_ascii_letter(src[0]) && src[1] == ':') return true;
  if (src.find(':') != std::string_view::npos) return false;
  // What is left has no colon or backslash: "a/b.png" is a relative storage path, "b.png" a local
  // name.
  if (src.find('/') != std::string_view::npos) return false;
  return true;
}

bool is_foreign_board_cloud_path(std::string_view src, std::optional<std::string_view> board_folder_id) {
  if (!security::is_cloud_storage_path(src)) return false;
  std::string_view rest = src.substr(src.find('/') + 1);
  // For "u1/b7/p.webp" the rest is "b7/p.webp" and the segment "b7": foreign to board "b9", not to
  // "b7".
  std::string_view segment = rest.substr(0, rest.find('/'));
  if (segment.empty()) return false;
  if (!board_folder_id) return true;
  return segment != *board_folder_id;
}

std::string board_folder_id(const model::Board& board) {
  return board.cloudId ? *board.cloudId : board.id;
}

bool is_bare_file_name(std::string_view src) {
  return !src.empty() && src.find_first_of("/\\:") == std::string_view::npos;
}

std::optional<std::string> local_cache_file_name(std::string_view storage_path,
                                                 const std::filesystem::path& images_dir) {
  while (!storage_path.empty() && storage_path.back() == '/') storage_path.remove_suffix(1);
  auto slash = storage_path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? storage_path : storage_path.substr(slash + 1);
  // The name is joined to images_dir, where "." and ".." would leave the file level. A NUL would
  // end the C string early, so stat would check another file than the one named in the answer.
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos ||
      !files::is_valid_utf8(name))
    return std::nullopt;
  struct stat st;
  const std::filesystem::path file = images_dir / std::string(name);
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> cloud_path_for_local_name(const boost::json::value* data, std::string_view local_name,
                                                     std::string_view key) {
  if (!data || !data->is_object()) return std::nullopt;
  const auto* member = data->as_object().if_contains(key);
  if (!member || !member->is_string()) return std::nullopt;
  std::string_view path = member->as_string();
  if (!security::is_cloud_storage_path(path)) return std::nullopt;
  for (std::size_t start = 0;;) {
    auto end = path.find('/', start);
    // Compares whole segments, the last one included, so "u1/../p.webp" is refused while
    // "u1/a..b/p.webp" passes this test.
    if (path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == "..")
      return std::nullopt;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (security::is_rejected_image_src(path, std::nullopt)) return std::nullopt;
  if (path.substr(path.rfind('/') + 1) != local_name) return std::nullopt;
  return std::string(path);
}

std::optional<std::string> cloud_error_code(const CloudError& error) {
  switch (error.kind) {
    case CloudErrorKind::SyncVersionConflict:
    case CloudErrorKind::BoardNotFound:
    case CloudErrorKind::ParentRefused:
      return std::nullopt;
    default:
      break;
  }
  boost::system::error_code ec;
  // With the error_code overload a message that is not JSON sets ec instead of throwing, and is
  // answered as having no code.
  boost::json::value v = boost::json::parse(error.message, ec);
  if (ec || !v.is_object()) return std::nullopt;
  const auto* code = v.as_object().if_contains("code");
  if (!code || !code->is_string()) return std::nullopt;
  return std::string(code->as_string());
}

std::string redact_url_queries(std::string_view text) {
  static const re2::RE2 pattern(R"(([A-Za-z][A-Za-z0-9+.-]*://[^\s?#"'<>]*)[?#][^\s"'<>]*)");
  std::string out(text);
  re2::RE2::GlobalReplace(&out, pattern, R"(\1?<redacted>)");
  return out;
}

}  // namespace quenza::cloud::sync
