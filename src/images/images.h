// The local image library: turning image bytes into pixels and back under a
// fixed memory budget, thumbnails, the image files of a data root, saving with
// background WebP conversion, SVG sanitising, external images and the vetted
// read of an image file for upload.
//
// The pixel work runs on libvips. Nothing here holds state across calls except
// the in-flight conversion set and the conversion permits, both process-wide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"
#include "runtime/runtime.h"

namespace boost::json {
class value;
}
namespace quenza::lib {
class HandlerRegistry;
}
namespace quenza::user_data {
class DataRoots;
}
namespace quenza::shell {
class AppHandle;
class Clipboard;
}

namespace quenza::images {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ---------------------------------------------------------------------------
// Decoding, encoding and thumbnails

inline constexpr std::uint64_t kDecodeAllocationLimit = 536'870'912;  // 512 MiB
inline constexpr std::uint32_t kThumbnailBound = 384;
inline constexpr int kThumbnailQuality = 85;
inline constexpr int kWebpQuality = 85;

enum class PixelLayout { L8, La8, Rgb8, Rgba8, L16, La16, Rgb16, Rgba16, Rgb32F, Rgba32F };

bool layout_has_alpha(PixelLayout layout);
std::size_t layout_channels(PixelLayout layout);
std::size_t layout_bytes_per_pixel(PixelLayout layout);
std::string_view layout_name(PixelLayout layout);

// Pixels in memory, rows top to bottom without padding, samples in native
// byte order. The buffer is shared and never written after construction, so
// copies are cheap.
class DecodedImage {
 public:
  DecodedImage() = default;
  DecodedImage(std::uint32_t width, std::uint32_t height, PixelLayout layout,
               std::shared_ptr<const std::uint8_t> pixels);
  // Copies `pixels`, which must hold exactly width × height × bytes per pixel.
  static DecodedImage from_pixels(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                                  ByteView pixels);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  PixelLayout layout() const { return layout_; }
  std::size_t byte_size() const;
  ByteView pixels() const { return {pixels_.get(), byte_size()}; }

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  PixelLayout layout_ = PixelLayout::Rgba8;
  std::shared_ptr<const std::uint8_t> pixels_;
};

struct ImageLoadError {
  enum class Kind { Other, TooLarge };
  Kind kind = Kind::Other;
  std::string message;       // Other: the decoder's own description
  std::uint32_t width = 0;   // TooLarge: the size the header states
  std::uint32_t height = 0;

  static ImageLoadError other(std::string message) { return {Kind::Other, std::move(message), 0, 0}; }
  static ImageLoadError too_large(std::uint32_t w, std::uint32_t h) { return {Kind::TooLarge, {}, w, h}; }
};

// Formats told apart by their leading bytes. Only the first five decode; the
// others are recognised so that their refusal says what they are.
enum class ImageFormat { Png, Jpeg, Gif, WebP, Bmp, Tiff, Ico, Qoi, Hdr, OpenExr, Pnm, Farbfeld, Dds, Avif };

std::optional<ImageFormat> guess_image_format(ByteView bytes);
std::string_view image_format_name(ImageFormat format);
inline constexpr std::string_view kUnknownFormatText = "The image format could not be determined";

Result<DecodedImage, ImageLoadError> decode_image(ByteView bytes);
std::string describe_image_load_error(const ImageLoadError& error);
Result<DecodedImage> decode_image_text_error(ByteView bytes);

// Width and height as the header states them, without decoding pixels; the
// size check of decode_image, for callers that only need it.
Result<std::pair<std::uint32_t, std::uint32_t>, ImageLoadError> read_image_dimensions(ByteView bytes);

Result<Bytes> encode_webp(const DecodedImage& image, int quality);
Result<Bytes> encode_png(const DecodedImage& image);

std::pair<std::uint32_t, std::uint32_t> fit_dimensions(std::uint32_t width, std::uint32_t height,
                                                       std::uint32_t bound);
// Lanczos (radius 3) resampling to exactly width × height, the layout kept.
Result<DecodedImage> resize_lanczos3(const DecodedImage& image, std::uint32_t width,
                                     std::uint32_t height);
Result<Bytes> generate_thumbnail(const DecodedImage& image);

// decode_image, and when a side is over `bound` the Lanczos reduction to
// fit_dimensions(…, bound), done while decoding: the full-size pixels are
// never held in memory. The flag says whether the picture was reduced.
Result<std::pair<DecodedImage, bool>, ImageLoadError> decode_image_fitted(ByteView bytes, std::uint32_t bound);

struct Thumbnail {
  Bytes webp;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// The thumbnail of an encoded picture when its full-size pixels are not needed
// otherwise: the same limits and sizes as decode_image + generate_thumbnail,
// but JPEG and WebP pictures are decoded at a reduced scale first, which is
// several times faster for photographs. Errors carry the same texts as the
// two-step road ("Failed to load image: …", the too-large text, or
// "Failed to generate thumbnail: …").
Result<Thumbnail> thumbnail_from_encoded(ByteView bytes);

// A picture fitted into bound × bound and encoded as lossy WebP at
// `quality`, with its EXIF orientation applied first (an unreadable one
// counts as none), so the sizes are those of the picture as it is seen.
// Never enlarged; the same limits as decode_image; JPEG and WebP are
// decoded at a reduced scale when that still leaves twice the pixels.
struct FittedWebp {
  Bytes webp;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct FittedWebpError {
  enum class Stage { header, decode, encode };
  Stage stage = Stage::decode;
  // header: why the format is unknown; decode: describe_image_load_error's
  // text; encode: the encoder's own text.
  std::string message;
};
Result<FittedWebp, FittedWebpError> encode_fitted_webp(ByteView bytes, std::uint32_t bound, int quality);

// ---------------------------------------------------------------------------
// Image files of one images folder (the commands resolve the folder of the
// current data root and pass it in)

// "{stem}.webp" for a valid image name that is not WebP already.
std::optional<std::string> optimized_image_name(std::string_view name);
// The picture's bytes, or those of its WebP copy when the named file is gone.
Result<Bytes> load_image_file(const std::filesystem::path& images_dir, std::string_view image_path);
// The valid image names of the folder's regular files, in directory order.
Result<std::vector<std::string>> list_image_files(const std::filesystem::path& images_dir);
// Removes only the named file; a missing file is success.
Result<void> delete_image_file(const std::filesystem::path& images_dir, std::string_view image_path);

// ---------------------------------------------------------------------------
// Saving pictures, and their background conversion to WebP

inline constexpr std::uint64_t kMaxImageBytes = 52'428'800;  // 50 MiB
inline constexpr std::uint32_t kMaxStoredSide = 2048;

// Sends one event to the page ("image-optimized", ...). The commands make it
// from the application handle; tests record the calls.
using EventSink = std::function<void(std::string_view name, std::string payload_json)>;
using ImagesDirResolver = std::function<Result<std::filesystem::path>()>;

struct SaveImageRequest {
  std::string image_id;
  Bytes data;
  std::optional<std::string> image_format;
  std::optional<bool> background_conversion;
};

// The raw form: the body is the picture; the three headers' values as sent
// (null when absent).
Result<SaveImageRequest> read_raw_save_image_request(Bytes body, const std::string* image_id_header,
                                                     const std::string* format_header,
                                                     const std::string* background_header);
// The JSON form: {"imageId", "data" (Base64), "imageFormat"?, "backgroundConversion"?}.
Result<SaveImageRequest> read_json_save_image_request(const boost::json::value& body);

struct BackgroundConversionJob {
  std::string file_name;  // the stored file's bare name
  Bytes bytes;            // exactly the bytes written to it
};

struct SaveImageResult {
  std::string id;
  std::string path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> thumbnail_path;
  bool pending_optimization = false;
  std::optional<BackgroundConversionJob> job;  // never sent to the page
};
// {"id", "path", "width", "height", "thumbnail_path"?, "pending_optimization"?}
std::string save_image_result_json(const SaveImageResult& result);

// Decodes, resizes, encodes and writes the picture and its thumbnail. Runs on
// the blocking pool.
Result<SaveImageResult> save_image_blocking(std::string_view image_id, Bytes bytes,
                                            const std::filesystem::path& images_dir, bool convert,
                                            bool background);

// The whole save: checks, the blocking step, and the background conversion
// when asked for (its name is in the in-flight set before this returns).
runtime::Task<Result<SaveImageResult>> save_image(SaveImageRequest request, ImagesDirResolver images_dir,
                                                  EventSink events);

// InFlightConversions: the names of stored pictures whose conversion to WebP
// is still running. The guard takes its name out when it goes away.
class ConversionGuard {
 public:
  ConversionGuard() = default;
  explicit ConversionGuard(std::string name) : name_(std::move(name)) {}
  ConversionGuard(ConversionGuard&& other) noexcept : name_(std::exchange(other.name_, std::nullopt)) {}
  ConversionGuard& operator=(ConversionGuard&& other) noexcept;
  ConversionGuard(const ConversionGuard&) = delete;
  ConversionGuard& operator=(const ConversionGuard&) = delete;
  ~ConversionGuard();

 private:
  std::optional<std::string> name_;
};
ConversionGuard mark_conversion_in_flight(std::string name);
bool is_conversion_in_flight(std::string_view name);

// CONVERSION_PERMITS: how many conversions run at once (the processors this
// process may use, 2 when unknown).
runtime::FifoSemaphore& conversion_permits();

// Writes "{id}.webp" (atomically: for a WebP upload it replaces the only copy)
// and removes the job's file when its name differs. Gives the WebP name.
Result<std::string> convert_to_webp_blocking(std::string_view image_id, const BackgroundConversionJob& job,
                                             const std::filesystem::path& images_dir);
runtime::Task<void> run_background_conversion(BackgroundConversionJob job, std::string image_id,
                                              std::filesystem::path images_dir, EventSink events,
                                              ConversionGuard guard);

// ---------------------------------------------------------------------------
// SVG

bool is_svg(ByteView bytes);
Result<Bytes> sanitize_svg(ByteView bytes);
bool is_allowed_svg_element(std::string_view name);
bool is_allowed_svg_attribute(std::string_view name);
bool is_allowed_svg_href(std::string_view value);
std::string filter_style_value(std::string_view value);

std::pair<std::uint32_t, std::uint32_t> svg_dimensions(ByteView sanitized);
std::optional<std::string> svg_attribute_value(std::string_view tag, std::string_view name);
std::optional<std::uint32_t> svg_length_attribute(std::string_view tag, std::string_view name);

// ---------------------------------------------------------------------------
// Reading image files for upload

struct ImageFileForUpload {
  Bytes data;
  std::string mime_type;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct UploadReadError {
  enum class Kind { NotFound, TooLarge, Empty, UnsupportedType, Undecodable, TooManyPixels, ReadFailed, TaskFailed };
  Kind kind = Kind::ReadFailed;
  std::string message;
  std::uint32_t width = 0;   // TooManyPixels only
  std::uint32_t height = 0;  // TooManyPixels only

  // The file's own faults, as opposed to the file system's or the program's.
  bool is_file_fault() const { return kind != Kind::ReadFailed && kind != Kind::TaskFailed; }
};

inline constexpr std::uint64_t kUploadSizeCap = 52'428'800;

std::optional<std::string_view> mime_from_extension(std::string_view extension);
UploadReadError image_file_read_error(std::string_view io_error);
Result<ImageFileForUpload, UploadReadError> read_image_for_upload_blocking(const std::filesystem::path& path);
// The same on the blocking pool; the caller's task is free meanwhile.
runtime::Task<Result<ImageFileForUpload, UploadReadError>> read_image_for_upload(std::string path);

// ---------------------------------------------------------------------------
// External images: files outside the data folders, read only when the user
// copied their path to the clipboard

inline constexpr std::string_view kExternalImageReadError = "Failed to read image file";
// How read_external_image reaches the desktop clipboard: the shell registers
// one of these with the application's shared state. Without it the
// clipboard counts as unreadable.
struct ClipboardTextSource {
  std::function<std::optional<std::string>()> read_text;
};
// A source over the shell's clipboard service: asks on the main thread and
// waits for the answer (at most 5 s). Answers none while the clipboard holds
// this program's own content (what the page wrote there names no file the
// user copied). Must not be called on the main thread, where it answers none. The shell registers it at start-up:
//   state.manage(std::make_shared<images::ClipboardTextSource>(
//       images::clipboard_text_source(clipboard, app)));
ClipboardTextSource clipboard_text_source(shell::Clipboard* clipboard, std::weak_ptr<shell::AppHandle> app);

// `clipboard_text` is the clipboard's text, or none when it could not be read.
Result<Bytes> read_external_image(std::string_view file_path, const std::optional<std::string>& clipboard_text);
// Whether `file_path` is one of the clipboard's lines (trimmed; "file://"
// URIs percent-decoded).
bool is_path_on_clipboard(std::string_view file_path, std::string_view clipboard_text);

// ---------------------------------------------------------------------------
// Image migration: thumbnails for image elements that have none

struct ImageMigrationResult {
  std::uint64_t thumbnails_generated = 0;
  std::uint64_t skipped = 0;
  std::uint64_t errors = 0;
  std::vector<std::string> error_messages;
};
std::string image_migration_result_json(const ImageMigrationResult& result);

struct ImageMigrationProgress {
  std::string phase;  // "scanning", "processing", "complete"
  std::uint64_t processed = 0;
  std::uint64_t total = 0;
  std::optional<std::string> current_image;
  std::optional<std::string> error;
};
std::string image_migration_progress_json(const ImageMigrationProgress& progress);

struct ThumbnailJob {
  std::string board_id;
  std::string element_id;
  std::string src;
};

// Writes "{stem}_thumb.webp" for the picture `src`; gives the thumbnail's name.
Result<std::string> write_migration_thumbnail(const std::filesystem::path& images_dir, std::string_view src);
runtime::Task<Result<ImageMigrationResult>> run_image_migration(const user_data::DataRoots& roots, EventSink events);

// ---------------------------------------------------------------------------
// Orphan clean-up: image files no board refers to go to the root's
// quarantine, and quarantined files expire 30 days after they were moved

inline constexpr std::uint64_t kRecentFileGraceSeconds = 60;
inline constexpr std::size_t kCleanupIterationLimit = 50'000;
inline constexpr std::int64_t kQuarantineRetentionSeconds = 2'592'000;
inline constexpr std::size_t kMaxQuarantinedFilesScannedPerBoard = 5;

struct OrphanCleanupResult {
  std::uint64_t quarantined_count = 0;
  std::vector<std::string> quarantined_files;
  std::uint64_t bytes_freed = 0;
  std::uint64_t expired_deleted = 0;
};
std::string orphan_cleanup_result_json(const OrphanCleanupResult& result);

using ImageRefs = std::unordered_set<std::string>;
// Adds `text` and, when it has a "/" before its end, the part after the last.
void insert_image_ref(ImageRefs& refs, std::string_view text);
// The image references of one board file: image "src" and "thumbnailSrc",
// link "previewImageSrc".
Result<void> collect_board_image_refs(std::string_view board_text, std::string_view board_id, ImageRefs& refs);
bool has_image_extension(std::string_view text);
void scan_quarantined_board_files(const std::filesystem::path& boards_dir, ImageRefs& refs);

runtime::Task<Result<OrphanCleanupResult>> cleanup_orphan_images(const user_data::DataRoots& roots,
                                                                 std::uint64_t gc_start_timestamp);

// ---------------------------------------------------------------------------
// Commands: save_image, load_image, list_images, delete_image,
// read_external_image, migrate_images, cleanup_orphan_images

void register_image_commands(lib::HandlerRegistry& registry);

}  // namespace quenza::images
