// The sync's pictures against the local backend (started here on a free
// loopback port): 200 pictures of 20 boards uploaded before a push, the same
// pictures downloaded by a first pull into an empty images folder, and the
// pull after it, which finds them all present. Boards run five at a time, as
// the full sync and the pull run them. Prints its figures; asserts nothing.
//
//   build/bench/bench_sync_images
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "backend_fixture.h"
#include "bench_timing.h"
#include "cloud/client/board_upload.h"
#include "cloud/sync/images/image_downloads.h"
#include "cloud/sync/images/image_uploads.h"
#include "images/images.h"

using namespace quenza;
using namespace quenza::cloud;
using bench::Clock;
using bench::ms_since;
namespace fs = std::filesystem;

namespace {

images::Bytes picture(std::uint32_t seed) {
  const std::uint32_t w = 320, h = 240;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
  std::uint32_t s = seed * 2654435761u + 1;
  for (auto& p : px) {
    s = s * 1103515245u + 12345u;
    p = static_cast<std::uint8_t>(s >> 24);
  }
  return images::encode_png(images::DecodedImage::from_pixels(w, h, images::PixelLayout::Rgb8, px)).value();
}

// Runs `work(board)` for every board, five boards at a time.
template <class F>
void five_at_a_time(int boards, F work) {
  for (int first = 0; first < boards; first += 5) {
    std::vector<std::thread> threads;
    for (int b = first; b < std::min(boards, first + 5); ++b) threads.emplace_back([&, b] { work(b); });
    for (auto& t : threads) t.join();
  }
}

}  // namespace

int main() {
  testing::Backend backend;
  auto account = backend.sign_up("bench-pictures@example.com");
  auto client = backend.client();
  const fs::path dir = fs::temp_directory_path() / ("quenza-bench-pictures-" + std::to_string(getpid()));
  const fs::path local = dir / "local-images", remote = dir / "pulled-images";
  fs::create_directories(local);
  fs::create_directories(remote);

  const int kBoards = quenza::bench::sized(20, 2), kPerBoard = quenza::bench::sized(10, 2);
  std::vector<model::BoardData> boards(kBoards);
  std::uint64_t bytes = 0;
  for (int b = 0; b < kBoards; ++b) {
    model::CloudBoard row;
    row.id = "bench-board-" + std::to_string(b);
    row.name = row.id;
    row.userId = account.user_id;
    row.updatedAt = "2026-12-27T00:00:00+00:00";
    if (!upload_board_via_rpc(account.access_token, client, row, {}, false)) return 1;
    boards[b].board.id = row.id;
    for (int i = 0; i < kPerBoard; ++i) {
      auto png = picture(static_cast<std::uint32_t>(b * 100 + i));
      bytes += png.size();
      std::string name = "p" + std::to_string(b) + "-" + std::to_string(i) + ".png";
      FILE* f = std::fopen((local / name).c_str(), "wb");
      std::fwrite(png.data(), 1, png.size(), f);
      std::fclose(f);
      model::ImageElement e;
      e.id = name;
      e.src = name;
      boards[b].elements.push_back(e);
    }
  }
  std::printf("%d pictures of %d boards, %.1f MB in all\n", kBoards * kPerBoard, kBoards, bytes / 1e6);

  auto start = Clock::now();
  std::atomic<int> uploaded{0};
  five_at_a_time(kBoards, [&](int b) {
    auto summary = runtime::block_on(sync::upload_board_images(local, client, account.access_token,
                                                               boards[b].board.id, boards[b], 1));
    uploaded += static_cast<int>(summary.uploaded);
  });
  std::printf("upload before the push (1 picture at a time per board): %d stored in %.0f ms\n", uploaded.load(),
              ms_since(start));

  for (const char* label : {"first pull into an empty folder", "next pull, every picture present"}) {
    start = Clock::now();
    std::atomic<int> downloaded{0}, present{0};
    five_at_a_time(kBoards, [&](int b) {
      auto got = runtime::block_on(sync::download_board_images(remote, client, account.access_token, boards[b], 1));
      downloaded += static_cast<int>(got.downloaded());
      for (const auto& p : got.pictures) present += p.status == sync::ImageDownloadStatus::already_present;
    });
    std::printf("%s: %d downloaded, %d present, in %.0f ms\n", label, downloaded.load(), present.load(),
                ms_since(start));
  }
  fs::remove_all(dir);
  return 0;
}
