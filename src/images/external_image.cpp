// Files outside the application's folders are read only when their path is
// on the clipboard at that moment, so the page can read only what the user
// copied; SVG comes back sanitised, raster files only with a known signature.
#include "images/file_util.h"
#include "images/images.h"
#include "images/path_extension.h"
#include "images/text_util.h"
#include "security/security.h"

namespace quenza::images {

namespace {

// Returns -1 for anything that is not a hex digit. Callers must test for >= 0, since 0 is a real
// digit value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a complete escape is decoded; "100%" or "%zz" stays as written. Output is not scanned
    // again, so "%2541" becomes "%41" and not "A".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  // Checked once all bytes are joined, because one character may span several escapes: "%C3%A9" is
  // a single é.
  return detail::utf8_lossy(out);
}

bool allowed_extension(std::string_view lower) {
  for (std::string_view e : {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"}) {
    if (lower == e) return true;
  }
  return false;
}

}  // namespace

bool is_path_on_clipboard(std::string_view file_path, std::string_view clipboard_text) {
  std::size_t start = 0;
  // With <=, empty text or text after a final newline still counts as one empty line. It can match
  // only an empty path, which read_external_image refuses next.
  while (start <= clipboard_text.size()) {
    std::size_t end = clipboard_text.find('\n', start);
    std::string_view line = clipboard_text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view trimmed = detail::trim_unicode(line);
    std::string candidate =
        trimmed.substr(0, 7) == "file://" ? percent_decode(trimmed.substr(7)) : std::string(trimmed);
    if (candidate == file_path) return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

Result<Bytes> read_external_image(std::string_view file_path, const std::optional<std::string>& clipboard_text) {
  // Comes before every other test, so a path that was not copied gets this one answer whatever it
  // names, and the disk is not touched.
  if (!clipboard_text || !is_path_on_clipboard(file_path, *clipboard_text))
    return fail("File path is not on the clipboard");
  if (detail::trim_unicode(file_path).empty()) return fail("File path cannot be empty");
  // System calls end a path at the first null byte: "/a/notes\0.png" would pass the extension test
  // yet open "/a/notes".
  if (file_path.find('\0') != std::string_view::npos) return fail("Invalid file path: null bytes not allowed");
  if (security::has_unc_prefix(file_path)) return fail("Invalid file path: UNC paths not allowed");
  if (file_path.empty() || file_path.front() != '/') return fail("Invalid file path: must be absolute");

  auto extension = detail::path_extension(file_path);
  if (extension && !detail::is_valid_utf8(*extension)) extension.reset();
  if (!extension) return fail("File has no extension");
  std::string lower = detail::ascii_lower(*extension);
  if (!allowed_extension(lower)) return fail("Unsupported file extension: ." + lower);

  std::filesystem::path path{std::string(file_path)};
  auto st = detail::stat_path(path);
  // Folders, devices and pipes stop here, before a read that might block or never end.
  if (!st.is_regular()) return fail(std::string(kExternalImageReadError));
  if (static_cast<std::uint64_t>(st.st.st_size) > kMaxImageBytes)
    return fail("File exceeds the maximum allowed size (50 MB)");
  auto read = detail::read_all(path, kMaxImageBytes);
  if (!read.ok) return fail(std::string(kExternalImageReadError));
  // Checked again because the file may have grown since its size was taken.
  if (read.bytes.size() > kMaxImageBytes) return fail("File exceeds the maximum allowed size (50 MB)");

  if (lower == "svg") {
    if (!is_svg(read.bytes)) return fail("File content is not an SVG image");
    Bytes clean = TRY(sanitize_svg(read.bytes));
    std::string text = detail::ascii_lower(detail::utf8_lossy(
        std::string_view(reinterpret_cast<const char*>(clean.data()), clean.size())));
    // Sanitising can remove elements, so the result must still contain an svg tag. Lower-casing
    // lets "<SVG" count too.
    if (text.find("<svg") == std::string::npos) return fail("File content is not an SVG image");
    return clean;
  }
  auto format = guess_image_format(read.bytes);
  // An unrecognised signature leaves format empty, which equals none of these. The extension need
  // not agree with the content: a PNG named .jpg passes.
  bool supported = format == ImageFormat::Png || format == ImageFormat::Jpeg || format == ImageFormat::Gif ||
                   format == ImageFormat::WebP || format == ImageFormat::Bmp;
  if (!supported) return fail("File content is not a supported image format");
  // The explicit move is needed because a member of a local is not moved on return by itself;
  // without it the whole file would be copied.
  return std::move(read.bytes);
}

}  // namespace quenza::images
