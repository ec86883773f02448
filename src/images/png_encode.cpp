// PNG encoding in strips on several threads. A PNG's pixels are one zlib
// stream, but a deflate stream may be cut into pieces that each end on a
// byte boundary (a sync flush) and are compressed on their own: each strip
// of rows is filtered and deflated by its own thread, the pieces are joined,
// and the stream's Adler-32 is combined from theirs. A strip starts with an
// empty dictionary, which costs a fraction of a percent of size.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "images/images.h"

namespace quenza::images::detail {

namespace {

// Rows per strip: large enough that the fresh dictionary of each strip does
// not show, small enough to share a 2048-pixel picture among the threads.
constexpr std::uint32_t kStripRows = 64;
constexpr unsigned kMaxThreads = 8;
// zlib's level 2: about twice as fast as the default level on photographs,
// and with the "sub" row filter no larger.
constexpr int kLevel = 2;

void put_be32(Bytes& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_chunk(Bytes& out, const char type[4], const std::uint8_t* data, std::size_t size) {
  put_be32(out, static_cast<std::uint32_t>(size));
  std::size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  uLong crc = crc32(0, out.data() + at, static_cast<uInt>(4 + size));
  put_be32(out, static_cast<std::uint32_t>(crc));
}

struct Strip {
  Bytes deflated;
  uLong adler = 1;
  std::size_t raw_size = 0;
  bool ok = false;
};

// Filters rows [first, last) with the "sub" filter into PNG's byte order
// (16-bit samples big-endian) and deflates them.
void encode_strip(const DecodedImage& image, std::uint32_t first, std::uint32_t last, bool final_strip,
                  Strip& strip) {
  std::size_t bpp = layout_bytes_per_pixel(image.layout());
  bool wide = bpp / layout_channels(image.layout()) == 2;
  std::size_t row_bytes = static_cast<std::size_t>(image.width()) * bpp;
  Bytes raw((row_bytes + 1) * (last - first));
  const std::uint8_t* px = image.pixels().data();
  Bytes row(row_bytes);
  for (std::uint32_t y = first; y < last; ++y) {
    const std::uint8_t* src = px + static_cast<std::size_t>(y) * row_bytes;
    if (wide) {
      for (std::size_t i = 0; i < row_bytes; i += 2) {
        row[i] = src[i + 1];
        row[i + 1] = src[i];
      }
      src = row.data();
    }
    std::uint8_t* dst = raw.data() + (y - first) * (row_bytes + 1);
    dst[0] = 1;  // sub
    std::memcpy(dst + 1, src, std::min(bpp, row_bytes));
    for (std::size_t i = bpp; i < row_bytes; ++i) dst[1 + i] = static_cast<std::uint8_t>(src[i] - src[i - bpp]);
  }
  strip.raw_size = raw.size();
  strip.adler = adler32(1, raw.data(), static_cast<uInt>(raw.size()));
  z_stream z{};
  if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) return;
  strip.deflated.resize(deflateBound(&z, raw.size()) + 16);
  z.next_in = raw.data();
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = strip.deflated.data();
  z.avail_out = static_cast<uInt>(strip.deflated.size());
  int rc = deflate(&z, final_strip ? Z_FINISH : Z_SYNC_FLUSH);
  bool done = final_strip ? rc == Z_STREAM_END : (rc == Z_OK && z.avail_in == 0);
  strip.deflated.resize(z.total_out);
  deflateEnd(&z);
  strip.ok = done;
}

int colour_type(PixelLayout layout) {
  switch (layout_channels(layout)) {
    case 1: return 0;
    case 2: return 4;
    case 3: return 2;
    default: return 6;
  }
}

}  // namespace

// 8- and 16-bit layouts only; float pictures are for the caller to convert.
Result<Bytes> encode_png_strips(const DecodedImage& image) {
  std::uint32_t w = image.width(), h = image.height();
  if (w == 0 || h == 0) return fail("image has no pixels");
  std::size_t bpp = layout_bytes_per_pixel(image.layout());
  std::size_t sample = bpp / layout_channels(image.layout());
  if (sample != 1 && sample != 2) return fail("PNG has no float samples");

  std::uint32_t strip_count = (h + kStripRows - 1) / kStripRows;
  std::vector<Strip> strips(strip_count);
  unsigned threads = std::min<unsigned>({std::max(1u, std::thread::hardware_concurrency()), kMaxThreads, strip_count});
  auto work = [&](unsigned from) {
    for (std::uint32_t s = from; s < strip_count; s += threads) {
      std::uint32_t first = s * kStripRows;
      encode_strip(image, first, std::min(h, first + kStripRows), s + 1 == strip_count, strips[s]);
    }
  };
  std::vector<std::thread> pool;
  try {
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work, t);
  } catch (const std::system_error&) {
    // No more threads to be had: this one does the rest.
  }
  work(0);
  for (auto& t : pool) t.join();
  if (pool.size() + 1 < threads) {
    for (std::uint32_t s = 0; s < strip_count; ++s) {
      if (!strips[s].ok && strips[s].raw_size == 0) {
        std::uint32_t first = s * kStripRows;
        encode_strip(image, first, std::min(h, first + kStripRows), s + 1 == strip_count, strips[s]);
      }
    }
  }

  uLong adler = 1;
  std::size_t deflated = 0;
  for (const Strip& s : strips) {
    if (!s.ok) return fail("deflate failed");
    adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(s.raw_size));
    deflated += s.deflated.size();
  }
  Bytes out;
  out.reserve(deflated + 64);
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.insert(out.end(), signature, signature + 8);
  Bytes ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  ihdr.push_back(static_cast<std::uint8_t>(sample * 8));
  ihdr.push_back(static_cast<std::uint8_t>(colour_type(image.layout())));
  ihdr.insert(ihdr.end(), {0, 0, 0});
  put_chunk(out, "IHDR", ihdr.data(), ihdr.size());

  // One IDAT chunk: the zlib header (32 K window, fast level), the pieces,
  // the Adler-32. Written in place so the pieces are copied once.
  std::size_t idat_size = 2 + deflated + 4;
  put_be32(out, static_cast<std::uint32_t>(idat_size));
  std::size_t crc_from = out.size();
  out.insert(out.end(), {'I', 'D', 'A', 'T', 0x78, 0x5E});
  for (const Strip& s : strips) out.insert(out.end(), s.deflated.begin(), s.deflated.end());
  put_be32(out, static_cast<std::uint32_t>(adler));
  uLong crc = crc32(0, out.data() + crc_from, static_cast<uInt>(out.size() - crc_from));
  put_be32(out, static_cast<std::uint32_t>(crc));
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace quenza::images::detail
