/*
 * Takes an image path from a caller, confines it to the images folder, reads the file and sends
 * its bytes to the object store. The steps run from cheap to costly: board id, path and filename
 * are checked before the file is read, and the session is asked for only once the file has been
 * read. The first failure ends the upload and becomes its error. Slow lookups go to the blocking
 * pool, and the stored path, size and type come back as the result.
 */
#include "cloud/upload/image_upload.h"

#include "cloud/client/cloud_tasks.h"
#include "images/images.h"
#include "json/json.h"
#include "logging/log.h"
#include "security/security.h"

namespace quenza::cloud::upload {
namespace {

constexpr std::string_view kOutside = "Image path is outside the allowed directory";

// Decodes each sequence strictly, refusing stray or missing continuation bytes, overlong forms,
// surrogates and code points above U+10FFFF. An empty string passes, so the caller tests for that
// itself.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    // 0x7F >> n keeps the payload bits of the lead byte: 0x1F for n = 2, 0x0F for 3, 0x07 for 4.
    // The bytes C3 A9 start with 3, then 3 << 6 | 0x29 gives 0xE9.
    std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    // A correct bit pattern is not enough: C0 80 decodes to 0, which fits in one byte, so it is
    // refused as overlong.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

}  // namespace

Result<std::filesystem::path> resolve_upload_path(const std::filesystem::path& images_dir,
                                                  const std::string& image_path) {
  // System calls end a path at the first NUL, so the path checked here could differ from the one
  // opened.
  if (image_path.find('\0') != std::string::npos) return fail("Invalid image path");
  std::filesystem::path path(image_path);
  // A UNC path must first pass on its text alone, before ensure_path_within sees it. The `..` test
  // comes with the prefix test because a path can begin with the folder and still climb out of it.
  if (security::has_unc_prefix(image_path)) {
    for (const auto& part : path)
      if (part == "..") return fail(std::string(kOutside));
    if (!security::path_starts_with(path, images_dir)) return fail(std::string(kOutside));
  }
  auto resolved = security::ensure_path_within(images_dir, path);
  if (!resolved) return fail(std::string(kOutside));
  return std::move(resolved).value();
}

runtime::Task<Result<CloudUploadResult>> upload_image_to_cloud(std::string image_path, std::string board_id,
                                                               UploadAccess access) {
  if (!security::matches_identifier_pattern(board_id)) co_return fail("Invalid board ID format");
  auto images_dir = co_await runtime::run_blocking([&] { return access.images_dir(); });
  if (!images_dir) co_return std::move(images_dir).error();
  auto resolved = co_await runtime::run_blocking([&] { return resolve_upload_path(*images_dir, image_path); });
  if (!resolved) co_return std::move(resolved).error();
  std::string filename = resolved->filename().string();
  if (filename.empty() || filename == "." || filename == ".." || !valid_utf8(filename))
    co_return fail("Invalid filename");

  auto file = co_await quenza::images::read_image_for_upload(resolved->string());
  if (!file) co_return fail(file.error().message);
  auto token = co_await runtime::run_blocking([&] { return access.access_token(); });
  if (!token) co_return std::move(token).error();
  auto client = access.client();
  if (!client) co_return std::move(client).error();

  // Size and type are taken now because the buffer is emptied and the string moved away before the
  // result is built.
  std::uint64_t size = file->data.size();
  std::string mime = file->mime_type;
  ImageUpload image;
  image.board_id = board_id;
  image.filename = filename;
  image.content_type = mime;
  image.width = file->width;
  image.height = file->height;
  std::string bytes(reinterpret_cast<const char*>(file->data.data()), file->data.size());
  // The upload has its own copy in `bytes`. clear() alone would keep the capacity, so
  // shrink_to_fit() asks for the memory back before the long wait.
  file->data.clear();
  file->data.shrink_to_fit();
  auto sending = upload_image_to_storage_task(std::move(client).value(), std::move(token).value(), std::move(bytes),
                                              std::move(image));
  auto stored = co_await std::move(sending);
  if (!stored) co_return fail(redact_urls_in(fmt_cloud_error(stored.error())));
  // Logged before the next line moves the path out of `stored`.
  log::info(kLog, "Uploaded image to cloud: {} ({} bytes)", *stored, size);
  CloudUploadResult result{std::move(stored).value(), size, std::move(mime)};
  co_return result;
}

std::string to_json(const CloudUploadResult& r) {
  json::Writer w;
  w.begin_object();
  w.key("success");
  w.boolean(true);
  w.key("cloudUrl");
  w.string(r.cloudUrl);
  w.key("sizeBytes");
  w.uinteger(r.sizeBytes);
  w.key("mimeType");
  w.string(r.mimeType);
  w.end_object();
  return w.take();
}

}  // namespace quenza::cloud::upload
