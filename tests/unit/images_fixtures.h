// Small pictures made on the spot for the image library's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <vips/vips.h>

#include "images/images.h"

namespace quenza::images::testing {

// A picture with a gradient, so that encoders cannot shrink it to nothing.
inline DecodedImage gradient(std::uint32_t w, std::uint32_t h, PixelLayout layout = PixelLayout::Rgb8) {
  std::size_t bpp = layout_bytes_per_pixel(layout);
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * bpp);
  std::size_t channels = layout_channels(layout);
  std::size_t sample = bpp / channels;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (std::size_t c = 0; c < channels; ++c) {
        std::size_t at = ((static_cast<std::size_t>(y) * w + x) * channels + c) * sample;
        bool alpha = layout_has_alpha(layout) && c + 1 == channels;
        double v = alpha ? 0.5 : ((x * 7 + y * 3 + c * 50) % 256) / 255.0;
        if (sample == 1) {
          px[at] = static_cast<std::uint8_t>(v * 255);
        } else if (sample == 2) {
          auto s = static_cast<std::uint16_t>(v * 65535);
          std::memcpy(&px[at], &s, 2);
        } else {
          auto f = static_cast<float>(v);
          std::memcpy(&px[at], &f, 4);
        }
      }
    }
  }
  return DecodedImage::from_pixels(w, h, layout, px);
}

inline Bytes png_of(std::uint32_t w, std::uint32_t h, PixelLayout layout = PixelLayout::Rgb8) {
  return encode_png(gradient(w, h, layout)).value();
}

// Saves a picture with the libvips saver of a file suffix (".jpg", ...).
inline Bytes vips_save(const DecodedImage& image, const char* suffix) {
  VipsImage* in = vips_image_new_from_memory(image.pixels().data(), image.byte_size(),
                                             static_cast<int>(image.width()), static_cast<int>(image.height()),
                                             static_cast<int>(layout_channels(image.layout())), VIPS_FORMAT_UCHAR);
  void* data = nullptr;
  std::size_t size = 0;
  int rc = vips_image_write_to_buffer(in, suffix, &data, &size, nullptr);
  g_object_unref(in);
  if (rc != 0) return {};
  Bytes out(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  g_free(data);
  return out;
}

inline Bytes jpeg_of(std::uint32_t w, std::uint32_t h) { return vips_save(gradient(w, h), ".jpg"); }
inline Bytes gif_of(std::uint32_t w, std::uint32_t h) { return vips_save(gradient(w, h), ".gif"); }
inline Bytes webp_of(std::uint32_t w, std::uint32_t h) { return vips_save(gradient(w, h), ".webp"); }

inline void put_le(Bytes& b, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put_be(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 24-bit bottom-up BMP of w × h grey-ish pixels.
inline Bytes bmp_of(std::int32_t w, std::int32_t h, bool pixels = true) {
  std::uint32_t row = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
  std::uint32_t data = pixels ? row * static_cast<std::uint32_t>(h < 0 ? -h : h) : 0;
  Bytes b = {'B', 'M'};
  put_le(b, 54 + data, 4);
  put_le(b, 0, 4);
  put_le(b, 54, 4);
  put_le(b, 40, 4);
  put_le(b, static_cast<std::uint32_t>(w), 4);
  put_le(b, static_cast<std::uint32_t>(h), 4);
  put_le(b, 1, 2);
  put_le(b, 24, 2);
  put_le(b, 0, 4);
  put_le(b, data, 4);
  put_le(b, 2835, 4);
  put_le(b, 2835, 4);
  put_le(b, 0, 4);
  put_le(b, 0, 4);
  for (std::uint32_t i = 0; i < data; ++i) b.push_back(static_cast<std::uint8_t>(i * 13));
  return b;
}

inline std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return c ^ 0xffffffffu;
}

// Only a PNG signature and an IHDR chunk claiming w × h pixels of 8-bit
// RGBA: no pixel data at all, so a decoder that tried to decode would fail.
inline Bytes forged_png_header(std::uint32_t w, std::uint32_t h) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  put_be(b, 13);
  std::size_t start = b.size();
  for (char c : std::string("IHDR")) b.push_back(static_cast<std::uint8_t>(c));
  put_be(b, w);
  put_be(b, h);
  b.push_back(8);  // bit depth
  b.push_back(6);  // RGBA
  b.push_back(0);
  b.push_back(0);
  b.push_back(0);
  put_be(b, crc32(b.data() + start, b.size() - start));
  // The start of a pixel stream that goes nowhere: enough for a header
  // reader, useless to a decoder.
  put_be(b, 4);
  start = b.size();
  for (char c : std::string("IDAT")) b.push_back(static_cast<std::uint8_t>(c));
  for (int i = 0; i < 4; ++i) b.push_back(0x78);
  put_be(b, crc32(b.data() + start, b.size() - start));
  return b;
}

inline void write_file(const std::filesystem::path& p, ByteView bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void write_file(const std::filesystem::path& p, std::string_view text) { write_file(p, as_bytes(text)); }

inline Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A fresh empty folder under the system's temporary folder, removed with the
// object.
class TempDir {
 public:
  TempDir() {
    auto base = std::filesystem::temp_directory_path();
    for (int i = 0;; ++i) {
      path_ = base / ("quenza-images-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  static int& counter() {
    static int c = 0;
    return c;
  }
  std::filesystem::path path_;
};

}  // namespace quenza::images::testing
