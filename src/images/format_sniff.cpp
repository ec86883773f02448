/*
 * Tells picture formats apart by their leading bytes and gives each format a printable name.
 * Signatures are tried one after another and the first match wins; a buffer that fits none gives
 * no format. Only the head is looked at, so a match does not mean the rest is a whole picture.
 */
#include <cstring>

#include "images/images.h"

namespace quenza::images {

namespace {

// The length is tested before memcmp, so a short buffer is a plain mismatch: "WEBP" at offset 8
// needs at least 12 bytes.
bool starts_with(ByteView bytes, std::string_view sig, std::size_t offset = 0) {
  return bytes.size() >= offset + sig.size() && std::memcmp(bytes.data() + offset, sig.data(), sig.size()) == 0;
}

}  // namespace

std::optional<ImageFormat> guess_image_format(ByteView b) {
  using namespace std::string_view_literals;
  if (starts_with(b, "\x89PNG\r\n\x1a\n"sv)) return ImageFormat::Png;
  if (starts_with(b, "\xff\xd8\xff"sv)) return ImageFormat::Jpeg;
  if (starts_with(b, "GIF89a"sv) || starts_with(b, "GIF87a"sv)) return ImageFormat::Gif;
  if (starts_with(b, "RIFF"sv) && starts_with(b, "WEBP"sv, 8)) return ImageFormat::WebP;
  // The sv suffix keeps embedded zero bytes in the signature; read as a C string, the first one
  // here would shrink to "MM".
  if (starts_with(b, "MM\x00\x2a"sv) || starts_with(b, "II\x2a\x00"sv)) return ImageFormat::Tiff;
  if (starts_with(b, "BM"sv)) return ImageFormat::Bmp;
  if (starts_with(b, "\x00\x00\x01\x00"sv)) return ImageFormat::Ico;
  if (starts_with(b, "qoif"sv)) return ImageFormat::Qoi;
  if (starts_with(b, "#?RADIANCE"sv)) return ImageFormat::Hdr;
  if (starts_with(b, "\x76\x2f\x31\x01"sv)) return ImageFormat::OpenExr;
  // The size test must come before the indexing. "P6" passes, "P8" does not.
  if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return ImageFormat::Pnm;
  if (starts_with(b, "farbfeld"sv)) return ImageFormat::Farbfeld;
  if (starts_with(b, "DDS "sv)) return ImageFormat::Dds;
  if (starts_with(b, "ftypavif"sv, 4)) return ImageFormat::Avif;
  return std::nullopt;
}

std::string_view image_format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "Png";
    case ImageFormat::Jpeg: return "Jpeg";
    case ImageFormat::Gif: return "Gif";
    case ImageFormat::WebP: return "WebP";
    case ImageFormat::Bmp: return "Bmp";
    case ImageFormat::Tiff: return "Tiff";
    case ImageFormat::Ico: return "Ico";
    case ImageFormat::Qoi: return "Qoi";
    case ImageFormat::Hdr: return "Hdr";
    case ImageFormat::OpenExr: return "OpenExr";
    case ImageFormat::Pnm: return "Pnm";
    case ImageFormat::Farbfeld: return "Farbfeld";
    case ImageFormat::Dds: return "Dds";
    case ImageFormat::Avif: return "Avif";
  }
  return "?";
}

}  // namespace quenza::images
