// Publication renditions of a board of 50 photographs of 12 MP (4000 × 3000
// JPEG, local copies in the images folder, as on the computer that made the
// board): prepare_publication_renditions against the local backend (started
// here on a free loopback port), which makes both WebP renditions of every
// picture and attaches them, beside `vipsthumbnail` making the same two
// renditions of the same files (one process per size over all 50 files).
// Prints the figures and the ratio; asserts nothing. Needs `vipsthumbnail`
// (libvips-tools). The command works on three pictures at a time; the
// renditions alone, one picture after another, are printed as well.
//
//   build/bench/bench_publication_renditions [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>
#include <vips/vips.h>

#include "backend_fixture.h"
#include "bench_timing.h"
#include "cloud/client/board_upload.h"
#include "cloud/client/storage_transfer.h"
#include "cloud/publication_renditions/publication_renditions.h"
#include "images/images.h"
#include "runtime/runtime.h"

using namespace quenza;
using namespace quenza::cloud;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

const int kPictures = bench::sized(50, 2);

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A photograph stand-in: smooth colour fields with fine grain, so that the
// JPEG and the renditions come out the size of real photos'.
bool make_photo(const fs::path& out, int w, int h, int seed) {
  VipsImage *xyz = nullptr, *x = nullptr, *y = nullptr, *sx = nullptr, *sy = nullptr, *cx = nullptr, *cy = nullptr,
            *r = nullptr, *g = nullptr, *b = nullptr, *sum = nullptr, *rgb = nullptr, *noise = nullptr,
            *noisy = nullptr, *u8 = nullptr, *tagged = nullptr;
  VipsImage* bands[3];
  double k = 6.2832 / w * (1 + seed % 7 * 0.1);
  bool ok = vips_xyz(&xyz, w, h, nullptr) == 0;
  ok = ok && vips_extract_band(xyz, &x, 0, nullptr) == 0 && vips_extract_band(xyz, &y, 1, nullptr) == 0;
  ok = ok && vips_linear1(x, &sx, k * 57.2958, seed, nullptr) == 0 &&
       vips_linear1(y, &sy, k * 57.2958 * 1.7, 0, nullptr) == 0;
  ok = ok && vips_sin(sx, &cx, nullptr) == 0 && vips_cos(sy, &cy, nullptr) == 0;
  ok = ok && vips_linear1(cx, &r, 90, 128, nullptr) == 0 && vips_linear1(cy, &g, 80, 120, nullptr) == 0;
  ok = ok && vips_add(cx, cy, &sum, nullptr) == 0 && vips_linear1(sum, &b, 50, 110, nullptr) == 0;
  bands[0] = r, bands[1] = g, bands[2] = b;
  ok = ok && vips_bandjoin(bands, &rgb, 3, nullptr) == 0;
  ok = ok && vips_gaussnoise(&noise, w, h, "sigma", 6.0, "mean", 0.0, nullptr) == 0;
  ok = ok && vips_add(rgb, noise, &noisy, nullptr) == 0 && vips_cast_uchar(noisy, &u8, nullptr) == 0;
  ok = ok && vips_copy(u8, &tagged, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) == 0;
  std::string target = out.string() + "[Q=90]";
  ok = ok && vips_image_write_to_file(tagged, target.c_str(), nullptr) == 0;
  for (VipsImage* i : {xyz, x, y, sx, sy, cx, cy, r, g, b, sum, rgb, noise, noisy, u8, tagged})
    if (i) g_object_unref(i);
  if (!ok) std::fprintf(stderr, "fixture failed: %s\n", vips_error_buffer());
  return ok;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : bench::sized(3, 1);
  const std::uint32_t width = bench::sized(4000u, 400u), height = bench::sized(3000u, 300u);
  if (std::system("command -v vipsthumbnail >/dev/null") != 0) {
    std::fprintf(stderr, "vipsthumbnail not found (Debian package libvips-tools)\n");
    return 1;
  }
  if (VIPS_INIT(argv[0]) != 0) return 1;
  const fs::path dir = fs::temp_directory_path() / ("quenza-bench-renditions-" + std::to_string(getpid()));
  const fs::path photos = dir / "photos", images_dir = dir / "images", reference = dir / "vipsthumbnail";
  fs::create_directories(photos);
  fs::create_directories(images_dir);
  fs::create_directories(reference);

  testing::Backend backend;
  auto account = backend.sign_up("bench-renditions@example.com");
  auto client = backend.client();
  model::CloudBoard board;
  board.id = "bench-renditions-board";
  board.name = "Fifty photographs";
  board.userId = account.user_id;
  board.updatedAt = "2026-12-27T00:00:00+00:00";
  if (!upload_board_via_rpc(account.access_token, client, board, {}, false)) return 1;

  std::printf("making %d photographs of 4000 x 3000 and storing them in the cloud...\n", kPictures);
  std::vector<fs::path> files;
  std::uint64_t source_bytes = 0;
  for (int i = 0; i < kPictures; ++i) {
    fs::path f = photos / ("photo" + std::to_string(i) + ".jpg");
    if (!make_photo(f, width, height, i)) return 1;
    std::string bytes = read_file(f);
    source_bytes += bytes.size();
    ImageUpload up{board.id, bytes, f.filename().string(), "image/jpeg", width, height};
    auto path = upload_image_to_storage(client, account.access_token, up);
    if (!path) {
      std::fprintf(stderr, "upload failed: %s\n", fmt_cloud_error(path.error()).c_str());
      return 1;
    }
    // The local copy goes by the stored object's name.
    fs::copy_file(f, images_dir / path->substr(path->rfind('/') + 1));
    files.push_back(f);
  }
  std::printf("  %.1f MB of JPEG\n", source_bytes / 1e6);

  backfill::CloudImageAccess access(
      [&]() -> Result<std::string> { return account.access_token; },
      [&] { return make_cloud_client(backend.url(), backend.key()); },
      [&]() -> Result<fs::path> { return images_dir; });

  std::vector<double> ours, serial, ref;
  for (int run = 0; run < runs; ++run) {
    // Every picture needs its renditions again.
    backend.as_operator("PATCH", "/images?board_id=eq." + board.id,
                        R"({"publication_medium_path":null,"publication_large_path":null})", "return=minimal");
    auto start = Clock::now();
    auto counts = runtime::block_on(renditions::prepare_publication_renditions(board.id, access));
    ours.push_back(ms_since(start));
    if (!counts || counts->prepared != static_cast<std::uint64_t>(kPictures)) {
      std::fprintf(stderr, "renditions failed: %s\n",
                   counts ? renditions::to_json(*counts).c_str() : counts.message().c_str());
      return 1;
    }

    // The pixel work alone, one picture after another as vipsthumbnail
    // goes: read, both renditions, no network.
    start = Clock::now();
    for (const auto& f : files) {
      std::string bytes = read_file(f);
      auto m = renditions::generate_publication_rendition(images::as_bytes(bytes), renditions::kMedium);
      auto l = renditions::generate_publication_rendition(images::as_bytes(bytes), renditions::kLarge);
      if (!m || !l) return 1;
    }
    serial.push_back(ms_since(start));

    std::string list;
    for (const auto& f : files) list += " '" + f.string() + "'";
    std::string medium = "vipsthumbnail -s 1024 -o '" + (reference / "%s_m.webp[Q=82]").string() + "'" + list;
    std::string large = "vipsthumbnail -s 2048 -o '" + (reference / "%s_l.webp[Q=82]").string() + "'" + list;
    start = Clock::now();
    if (std::system(medium.c_str()) != 0 || std::system(large.c_str()) != 0) return 1;
    ref.push_back(ms_since(start));
  }

  double o = median(ours), r = median(ref), one = median(serial);
  std::printf("renditions of %d photographs of 12 MP (medium 1024, large 2048, WebP Q82), median of %d runs:\n",
              kPictures, runs);
  std::printf("  vipsthumbnail (two sizes, files only)              %8.0f ms  (%.0f ms a picture)\n", r, r / kPictures);
  std::printf("  prepare_publication_renditions (made + attached)   %8.0f ms  (%.0f ms a picture)\n", o, o / kPictures);
  std::printf("  the renditions alone, one picture at a time        %8.0f ms  (%.0f ms a picture, %.2fx)\n", one,
              one / kPictures, one / r);
  std::printf("  ratio %.2fx (goal <= 1.5x)\n", o / r);
  fs::remove_all(dir);
  return 0;
}
