// The one vetted read of an image file before it leaves the machine. The
// cheap checks (existence, kind, size, extension) come before the read, and a
// full decode proves the content is a picture.
#include "images/file_util.h"
#include "images/images.h"
#include "images/path_extension.h"
#include "images/text_util.h"

namespace quenza::images {

namespace {

UploadReadError upload_error(UploadReadError::Kind kind, std::string message) {
  return UploadReadError{kind, std::move(message), 0, 0};
}

}  // namespace

std::optional<std::string_view> mime_from_extension(std::string_view extension) {
  std::string e = detail::ascii_lower(extension);
  if (e == "jpg" || e == "jpeg") return "image/jpeg";
  if (e == "png") return "image/png";
  if (e == "webp") return "image/webp";
  if (e == "gif") return "image/gif";
  if (e == "bmp") return "image/bmp";
  if (e == "tif" || e == "tiff") return "image/tiff";
  return std::nullopt;
}

UploadReadError image_file_read_error(std::string_view io_error) {
  return upload_error(UploadReadError::Kind::ReadFailed, "Failed to read image file: " + std::string(io_error));
}

Result<ImageFileForUpload, UploadReadError> read_image_for_upload_blocking(const std::filesystem::path& path) {
  using Kind = UploadReadError::Kind;
  const std::string shown = path.string();
  if (!detail::stat_path(path).ok) return upload_error(Kind::NotFound, "Image file not found: " + shown);
  if (!detail::stat_path(path).is_regular()) return upload_error(Kind::NotFound, "Path is not a regular file: " + shown);
  auto meta = detail::stat_path(path);
  if (!meta.ok) return upload_error(Kind::ReadFailed, "Failed to read file metadata: " + files::os_error(meta.err));
  if (static_cast<std::uint64_t>(meta.st.st_size) > kUploadSizeCap)
    return upload_error(Kind::TooLarge, "Image file exceeds maximum size of 50 MB");

  auto extension = detail::path_extension(shown);
  if (extension && !detail::is_valid_utf8(*extension)) extension.reset();
  if (!extension) return upload_error(Kind::UnsupportedType, "File has no extension");
  auto mime = mime_from_extension(*extension);
  if (!mime) return upload_error(Kind::UnsupportedType, "Unsupported image format: " + *extension);

  auto read = detail::read_all(path);
  if (!read.ok) return image_file_read_error(files::os_error(read.err));
  if (read.bytes.empty()) return upload_error(Kind::Empty, "Image file is empty");

  // Only the size is kept; the pixels go as soon as the decode has proved
  // the content.
  std::uint32_t width = 0, height = 0;
  {
    auto decoded = decode_image(read.bytes);
    if (!decoded) {
      const auto& e = decoded.error();
      std::string message = "Failed to decode image dimensions: " + describe_image_load_error(e);
      if (e.kind == ImageLoadError::Kind::TooLarge) return UploadReadError{Kind::TooManyPixels, message, e.width, e.height};
      return upload_error(Kind::Undecodable, message);
    }
    width = decoded.value().width();
    height = decoded.value().height();
  }
  return ImageFileForUpload{std::move(read.bytes), std::string(*mime), width, height};
}

runtime::Task<Result<ImageFileForUpload, UploadReadError>> read_image_for_upload(std::string path) {
  // The result is parked in the frame rather than returned from inside the
  // co_await expression: g++ 12 frees such temporaries twice.
  std::optional<Result<ImageFileForUpload, UploadReadError>> out;
  try {
    out.emplace(co_await runtime::run_blocking([&path] { return read_image_for_upload_blocking(path); }));
  } catch (const std::exception& e) {
    out.emplace(UploadReadError{UploadReadError::Kind::TaskFailed,
                                std::string("Image read task failed to join: ") + e.what(), 0, 0});
  }
  co_return std::move(*out);
}

}  // namespace quenza::images
