// Resident memory of this process while it saves photographs one after
// another with save_image's blocking step, with the allocator set up as the
// app sets it (two arenas) and its free pages handed back every ten saves.
// Prints anonymous resident memory; asserts nothing.
//
//   bench_image_memory [count] [folder of JPEG photos]
// The photos default to those the canvas benchmark makes
// (/tmp/quenza-bench-photos/canvas-4000x3000). With QUENZA_BENCH_KEEP set
// the stored pictures are kept and their folder printed.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>
#include <vips/vips.h>

#include "bench_timing.h"
#include "core/free_memory.h"
#include "images/images.h"

namespace fs = std::filesystem;
using namespace quenza::images;

namespace {
long status_kib(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
#ifndef QUENZA_JEMALLOC
  // As the app's main sets glibc's malloc; BENCH_ARENA_MAX=n weighs another
  // setting. Linked with the app's jemalloc, this program takes its settings.
  mallopt(M_ARENA_MAX, std::getenv("BENCH_ARENA_MAX") ? std::atoi(std::getenv("BENCH_ARENA_MAX")) : 2);
#endif
  if (VIPS_INIT("bench_image_memory")) return 1;
  int count = argc > 1 ? std::atoi(argv[1]) : quenza::bench::sized(60, 2);
  fs::path photos = argc > 2 ? argv[2] : "/tmp/quenza-bench-photos/canvas-4000x3000";
  fs::path made;
  if (argc <= 2 && quenza::bench::quick()) {
    // The quick pass runs without the canvas benchmark's photos: one small
    // made-up JPEG does.
    made = fs::temp_directory_path() / ("quenza-bench-memory-photos-" + std::to_string(::getpid()));
    fs::create_directories(made);
    VipsImage *noise = nullptr, *photo = nullptr;
    bool ok = vips_gaussnoise(&noise, 640, 480, "mean", 128.0, "sigma", 30.0, nullptr) == 0 &&
              vips_cast_uchar(noise, &photo, nullptr) == 0 &&
              vips_image_write_to_file(photo, (made / "photo.jpg").c_str(), nullptr) == 0;
    for (VipsImage* i : {noise, photo})
      if (i) g_object_unref(i);
    if (!ok) return std::fprintf(stderr, "fixture failed: %s\n", vips_error_buffer()), 1;
    photos = made;
  }
  std::vector<fs::path> files;
  for (auto& e : fs::directory_iterator(photos))
    if (e.path().extension() == ".jpg") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no photos in %s\n", photos.c_str());
    return 1;
  }
  fs::path out = fs::temp_directory_path() / ("quenza-bench-memory-" + std::to_string(::getpid()));
  fs::create_directories(out);
  std::printf("start: %ld MiB anonymous\n", status_kib("RssAnon:") / 1024);
  for (int i = 0; i < count; ++i) {
    std::ifstream in(files[i % files.size()], std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), {});
    auto r = save_image_blocking("photo" + std::to_string(i), std::move(bytes), out, false, false);
    if (!r) std::fprintf(stderr, "save failed: %s\n", r.message().c_str());
    if (i % 10 == 9) {
      quenza::give_free_memory_back();
      std::printf("after %3d saves: %ld MiB anonymous, peak %ld MiB resident\n", i + 1,
                  status_kib("RssAnon:") / 1024, status_kib("VmHWM:") / 1024);
    }
  }
  if (std::getenv("QUENZA_BENCH_KEEP")) {
    // The stored pictures and thumbnails, for the Chromium canvas benchmark.
    std::printf("kept in %s\n", out.c_str());
  } else {
    fs::remove_all(out);
  }
  if (!made.empty()) fs::remove_all(made);
  return 0;
}
