/*
 * Turns the bytes of an uploaded picture into a stored file and, for anything but SVG, a WebP
 * thumbnail beside it. save_image checks the id and the size, resolves the folder, waits for a
 * work slot and runs save_image_blocking away from the coroutine; that function sends SVG to
 * save_svg and decodes the rest. A conversion put off until later travels back as a job inside the
 * result. save_image starts that job detached once the slot is free, and clears it before the
 * result goes to the caller.
 */
#include "images/file_util.h"
#include "images/image_work.h"
#include "images/images.h"
#include "images/vips_support.h"
#include "logging/log.h"
#include "runtime/runtime.h"
#include "security/security.h"

namespace quenza::images {

namespace fs = std::filesystem;

namespace {

std::string_view stored_extension(ImageFormat format) {
  switch (format) {
    case ImageFormat::WebP: return "webp";
    case ImageFormat::Jpeg: return "jpg";
    case ImageFormat::Gif: return "gif";
    case ImageFormat::Bmp: return "bmp";
    default: return "png";
  }
}

Result<fs::path> checked_path(const fs::path& images_dir, const std::string& name) {
  return security::ensure_path_within(images_dir, images_dir / name);
}

// The size is read from the sanitised bytes, so it describes the file that is really stored. An
// SVG gets no thumbnail: thumbnail_path stays unset.
Result<SaveImageResult> save_svg(std::string_view image_id, ByteView bytes, const fs::path& images_dir) {
  Bytes clean = TRY(sanitize_svg(bytes));
  auto [w, h] = svg_dimensions(clean);
  std::string name = std::string(image_id) + ".svg";
  fs::path path = TRY(checked_path(images_dir, name));
  auto written = detail::write_replacing(path, clean);
  if (!written) return fail_with("Failed to write SVG file: ", std::move(written).error());
  SaveImageResult result;
  result.id = std::string(image_id);
  result.path = std::move(name);
  result.width = w;
  result.height = h;
  return result;
}

}  // namespace

Result<SaveImageResult> save_image_blocking(std::string_view image_id, Bytes bytes, const fs::path& images_dir,
                                            bool convert, bool background) {
  // SVG is settled before the format guess, as it needs no decoding; convert and background have
  // no effect on it.
  if (is_svg(bytes)) return save_svg(image_id, bytes, images_dir);

  auto format = guess_image_format(bytes);
  if (!format) return fail("Failed to detect image format: " + std::string(kUnknownFormatText));
  // Decoding and the reduction to 2048 pixels are one pass: the full-size
  // pixels of a large picture are never held.
  auto fitted = decode_image_fitted(bytes, kMaxStoredSide);
  if (!fitted) return fail(describe_image_load_error(fitted.error()));
  auto [working, resized] = std::move(fitted).value();

  Bytes stored;
  std::string_view extension;
  // A 4000-pixel-wide JPEG kept without conversion is stored as PNG, because its own bytes no
  // longer match the reduced picture; one 1000 pixels wide and high keeps its bytes and "jpg".
  // With background set, this is also the file the later job starts from.
  if (background || !convert) {
    if (resized) {
      stored = TRY(encode_png(working));
      extension = "png";
    } else {
      stored = std::move(bytes);
      extension = stored_extension(*format);
    }
  } else {
    stored = TRY(encode_webp(working, kWebpQuality));
    extension = "webp";
  }

  std::string name = std::string(image_id) + "." + std::string(extension);
  fs::path path = TRY(checked_path(images_dir, name));
  auto written = detail::write_replacing(path, stored);
  if (!written) return fail_with("Failed to write image file: ", std::move(written).error());

  // Made from the pixels already in memory, so the stored file is not decoded again.
  Bytes thumbnail = TRY(generate_thumbnail(working));
  std::string thumb_name = std::string(image_id) + "_thumb.webp";
  fs::path thumb_path = TRY(checked_path(images_dir, thumb_name));
  auto thumb_written = detail::write_replacing(thumb_path, thumbnail);
  if (!thumb_written) return fail_with("Failed to write thumbnail file: ", std::move(thumb_written).error());

  SaveImageResult result;
  result.id = std::string(image_id);
  // Copied rather than moved, since the background job below still has to take the name over.
  result.path = name;
  result.width = working.width();
  result.height = working.height();
  result.thumbnail_path = std::move(thumb_name);
  if (background) {
    result.pending_optimization = true;
    result.job = BackgroundConversionJob{std::move(name), std::move(stored)};
  }
  return result;
}

runtime::Task<Result<SaveImageResult>> save_image(SaveImageRequest request, ImagesDirResolver images_dir,
                                                  EventSink events) {
  CO_TRY(security::validate_id(request.image_id, "image"));
  if (request.data.size() > kMaxImageBytes) {
    co_return fail("File size (" + detail::megabytes_text(request.data.size()) +
                   " MB) exceeds maximum allowed size (50 MB)");
  }
  fs::path folder = CO_TRY(images_dir());
  // Only the exact text "webp" asks for conversion; an absent format or "WEBP" does not.
  bool convert = request.image_format == std::optional<std::string>("webp");
  bool background = convert && request.background_conversion == std::optional<bool>(true);

  // Declared outside the block so that the outcome outlives the permit, which is released at the
  // closing brace.
  std::optional<Result<SaveImageResult>> outcome;
  {
    runtime::SemaphorePermit slot = co_await detail::image_work_slots().acquire();
    try {
      // Capturing by reference works because this coroutine stays suspended, with its locals
      // alive, until the blocking call has finished.
      outcome.emplace(co_await runtime::run_blocking([&] {
        detail::ImageWork work;
        return save_image_blocking(request.image_id, std::move(request.data), folder, convert, background);
      }));
    } catch (const std::exception& e) {
      co_return fail(std::string("Image processing task failed to join: ") + e.what());
    }
  }
  if (!outcome->ok()) co_return std::move(*outcome).error();
  SaveImageResult result = std::move(*outcome).value();
  if (result.job) {
    // The name is marked before the task is spawned and the guard moves into it, so the mark is in
    // place before the caller sees the result.
    ConversionGuard guard = mark_conversion_in_flight(result.job->file_name);
    runtime::spawn_detached(run_background_conversion(std::move(*result.job), result.id, folder,
                                                      std::move(events), std::move(guard)),
                            "background WebP conversion");
    // Moving from the job leaves the optional filled, so it has to be emptied explicitly.
    result.job.reset();
  }
  co_return result;
}

}  // namespace quenza::images
