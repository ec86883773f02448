// Image library figures, measured in one run against libvips' own
// `vipsthumbnail` on the same files:
//   - the 384-pixel WebP thumbnail of a 24-megapixel JPEG and of a
//     12-megapixel PNG (file in, thumbnail file out, for both sides);
//   - the blocking step of save_image (decode, resize when needed, encode,
//     picture and thumbnail written) for a PNG of about 10 MB.
// Prints medians; asserts nothing. Needs `vipsthumbnail` (libvips-tools).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include <vips/vips.h>

#include "bench_timing.h"
#include "images/images.h"

namespace fs = std::filesystem;
using namespace quenza::images;
using Clock = std::chrono::steady_clock;

namespace {

// Returns the element at times.size() / 2 after sorting: index 4 of 9 runs, index 0 of a single
// run, and the upper of the two middle values for an even count. The runs count must be at least
// 1, because with no samples that index would lie outside the vector. There is no warm-up: the
// first run counts like the rest, and the median keeps one slow run from moving the figure much.
double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// A file that cannot be opened yields empty Bytes rather than an error, so a missing input shows
// up only in whatever consumes the result.
Bytes read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A photograph stand-in: smooth colour fields with fine grain, so that JPEG
// and PNG sizes come out like those of real photos.
bool make_photo(const fs::path& out, int w, int h, double grain, const char* options) {
  VipsImage *xyz = nullptr, *r = nullptr, *g = nullptr, *b = nullptr, *noise = nullptr, *rgb = nullptr,
            *noisy = nullptr, *u8 = nullptr;
  VipsImage* bands[3];
  // libvips calls return 0 on success. From here each step is guarded by ok, so the first failure
  // skips the rest; pointers not reached stay null, which the clean-up loop relies on.
  bool ok = vips_xyz(&xyz, w, h, nullptr) == 0;
  VipsImage *x = nullptr, *y = nullptr;
  ok = ok && vips_extract_band(xyz, &x, 0, nullptr) == 0 && vips_extract_band(xyz, &y, 1, nullptr) == 0;
  // One full turn, in radians, over the width. vips_sin and vips_cos take degrees, hence the
  // factor 57.2958: at w = 6000 the x wave advances 0.06 degrees a pixel, 360 across the picture.
  // The y wave runs 1.7 times as fast and also scales with the width, so 4000 rows cover about 408
  // degrees.
  double k = 6.2832 / w;
  VipsImage *sx = nullptr, *sy = nullptr;
  ok = ok && vips_linear1(x, &sx, k * 57.2958, 0, nullptr) == 0 && vips_linear1(y, &sy, k * 57.2958 * 1.7, 0, nullptr) == 0;
  VipsImage *cx = nullptr, *cy = nullptr;
  ok = ok && vips_sin(sx, &cx, nullptr) == 0 && vips_cos(sy, &cy, nullptr) == 0;
  // The sine and cosine lie in -1..1, so red spans 38..218 and green 40..200. Blue comes from
  // their sum, -2..2, and spans 10..210. The fields therefore fit a byte before noise is added,
  // and vips_cast_uchar clips what the grain pushes past 0 or 255.
  ok = ok && vips_linear1(cx, &r, 90, 128, nullptr) == 0 && vips_linear1(cy, &g, 80, 120, nullptr) == 0;
  VipsImage* sum = nullptr;
  ok = ok && vips_add(cx, cy, &sum, nullptr) == 0 && vips_linear1(sum, &b, 50, 110, nullptr) == 0;
  bands[0] = r, bands[1] = g, bands[2] = b;
  ok = ok && vips_bandjoin(bands, &rgb, 3, nullptr) == 0;
  // The noise image has one band, which vips_add applies to all three colour bands, so the grain
  // is grey. Its sigma is the main control over file size, since noise compresses badly.
  ok = ok && vips_gaussnoise(&noise, w, h, "sigma", grain, "mean", 0.0, nullptr) == 0;
  ok = ok && vips_add(rgb, noise, &noisy, nullptr) == 0 && vips_cast_uchar(noisy, &u8, nullptr) == 0;
  VipsImage* tagged = nullptr;
  ok = ok && vips_copy(u8, &tagged, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) == 0;
  // libvips reads a bracketed suffix on the file name as save options, as in
  // "photo24mp.jpg[Q=90]", and picks the format from the extension. The steps above mostly just
  // build a pipeline; the pixels are computed during this write.
  std::string target = out.string() + options;
  ok = ok && vips_image_write_to_file(tagged, target.c_str(), nullptr) == 0;
  // Runs after a failure too, to release whatever was created. The order does not matter, because
  // each image holds its own references to the inputs it still needs.
  for (VipsImage* i : {xyz, x, y, sx, sy, cx, cy, r, g, b, sum, rgb, noise, noisy, u8, tagged})
    if (i) g_object_unref(i);
  if (!ok) std::fprintf(stderr, "fixture failed: %s\n", vips_error_buffer());
  return ok;
}

// vipsthumbnail replaces %s with the input's base name, so photo24mp.jpg becomes
// ref_photo24mp.webp. The first run is untimed: it checks that the command works, giving -1 if
// not, and leaves the input in the file cache for the timed runs. Each sample includes starting a
// shell and the process.
double vipsthumbnail_ms(const fs::path& in, const fs::path& out_dir, int runs) {
  std::string cmd = "vipsthumbnail '" + in.string() + "' -s 384 -o '" + (out_dir / "ref_%s.webp[Q=85]").string() +
                    "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return -1;
  return median_ms(runs, [&] { (void)std::system(cmd.c_str()); });
}

// Reading and writing sit inside the timed work, so the figure covers file to file as it does for
// vipsthumbnail. With two_step the picture is decoded first and the thumbnail made from the
// decoded result; otherwise one call goes straight from the encoded bytes.
double ours_ms(const fs::path& in, const fs::path& out, int runs, bool two_step) {
  return median_ms(runs, [&] {
    Bytes bytes = read_bytes(in);
    if (two_step) {
      auto decoded = decode_image_text_error(bytes);
      auto thumb = generate_thumbnail(*decoded);
      write_bytes(out, *thumb);
    } else {
      auto thumb = thumbnail_from_encoded(bytes);
      if (!thumb) std::fprintf(stderr, "thumbnail failed: %s\n", thumb.message().c_str());
      write_bytes(out, thumb->webp);
    }
  });
}

}  // namespace

int main() {
  if (VIPS_INIT("bench_images")) return 1;
  // Checked before any fixture is made, since generating the large pictures takes far longer than
  // this test.
  if (std::system("command -v vipsthumbnail >/dev/null") != 0) {
    std::fprintf(stderr, "vipsthumbnail not found (Debian package libvips-tools)\n");
    return 1;
  }
  // The process id keeps simultaneous runs out of each other's directories.
  fs::path dir = fs::temp_directory_path() / ("quenza-bench-images-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path jpeg = dir / "photo24mp.jpg", png = dir / "photo12mp.png";
  using quenza::bench::sized;
  if (!make_photo(jpeg, sized(6000, 600), sized(4000, 400), 6, "[Q=90]") ||
      !make_photo(png, sized(4000, 400), sized(3000, 300), 6, ""))
    return 1;
  std::printf("fixtures: %s %.1f MB (6000x4000), %s %.1f MB (4000x3000)\n", jpeg.filename().c_str(),
              fs::file_size(jpeg) / 1048576.0, png.filename().c_str(), fs::file_size(png) / 1048576.0);

  const int runs = sized(9, 1);
  // vipsthumbnail's time includes starting a process and libvips; this is
  // that share, measured on a 16 × 16 picture.
  fs::path tiny = dir / "tiny.png";
  if (!make_photo(tiny, 16, 16, 1, "")) return 1;
  std::printf("vipsthumbnail start-up (16x16 picture): %.1f ms\n", vipsthumbnail_ms(tiny, dir, runs));
  std::printf("\n384-px WebP thumbnail, file to file, median of %d\n", runs);
  for (const fs::path& f : {jpeg, png}) {
    double ref = vipsthumbnail_ms(f, dir, runs);
    double ours = ours_ms(f, dir / "ours.webp", runs, false);
    // The two-step path has its own run count, sized(3, 1), instead of the one printed in the
    // heading.
    double two_step = ours_ms(f, dir / "ours2.webp", sized(3, 1), true);
    std::printf("  %-16s vipsthumbnail %7.1f ms | thumbnail_from_encoded %7.1f ms (%.2fx) | decode_image + "
                "generate_thumbnail %7.1f ms\n",
                f.filename().c_str(), ref, ours, ours / ref, two_step);
  }

  // About 10 MB of PNG: one within the 2048 bound (stored as received) and
  // one above it (reduced and re-encoded).
  struct SaveCase {
    // The grain is set against the pixel count so that both files land near the same size:
    // 2048x1800 is 3.7 million pixels with sigma 11, 3000x2400 is 7.2 million with sigma 1.6.
    const char* what;
    int w, h;
    double grain;
  } cases[] = {{"10 MB PNG within 2048", sized(2048, 300), sized(1800, 200), 11},
               {"10 MB PNG above 2048", sized(3000, 2100), sized(2400, 100), 1.6}};
  fs::path images = dir / "images";
  fs::create_directories(images);
  std::printf("\nsave_image blocking step (picture and thumbnail written), median of %d\n", runs);
  for (auto& c : cases) {
    fs::path f = dir / (std::to_string(c.w) + "x" + std::to_string(c.h) + ".png");
    if (!make_photo(f, c.w, c.h, c.grain, "")) return 1;
    // Read once, outside the timing, so the save figures leave out loading the source file.
    Bytes bytes = read_bytes(f);
    // Each row switches on one more flag than the row before, so the difference between
    // neighbouring rows is the cost of that flag.
    for (auto [label, convert, background] : {std::tuple{"original", false, false}, std::tuple{"webp", true, false},
                                              std::tuple{"webp+background", true, true}}) {
      double ms = median_ms(runs, [&] {
        auto r = save_image_blocking("bench", bytes, images, convert, background);
        if (!r) std::fprintf(stderr, "save failed: %s\n", r.message().c_str());
      });
      std::printf("  %-22s %4dx%-4d %5.1f MB  format %-16s %7.1f ms\n", c.what, c.w, c.h, bytes.size() / 1048576.0,
                  label, ms);
    }
  }
  // Only the variable's presence counts; setting it to an empty value also keeps the files.
  if (std::getenv("QUENZA_BENCH_KEEP")) {
    std::printf("\nfixtures kept in %s\n", dir.c_str());
  } else {
    fs::remove_all(dir);
  }
  return 0;
}
