// The sync's pictures against the local backend (started here on a free
// loopback port): 200 pictures of 20 boards uploaded before a push, the same
// pictures downloaded by a first pull into an empty images folder, and the
// pull after it, which finds them all present. The upload runs five boards
// at once and starts the next board as soon as one ends, as the full sync's
// batch upload does; the pulls run the boards five at a time. Prints its
// figures; asserts nothing.
//
// The floor of the upload: the command-line curl putting the same files to
// presigned addresses the same backend gave (asked for beforehand, outside
// the time), eight at a time. Rounds of the upload and of the floor
// alternate, so that both see the same load.
//
//   build/bench/bench_sync_images
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <boost/json.hpp>

#include "backend_fixture.h"
#include "bench_timing.h"
#include "cloud/client/board_upload.h"
#include "cloud/client/cloud_client.h"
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

// Runs `work(board)` for every board on five threads, each taking the next
// board as soon as its last one is done.
template <class F>
void five_at_once(int boards, F work) {
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < std::min(boards, 5); ++t)
    threads.emplace_back([&] {
      for (int b = next++; b < boards; b = next++) work(b);
    });
  for (auto& t : threads) t.join();
}

// One presigned address per file, from the backend's own presign; an empty
// list when one is refused.
std::vector<std::string> presigned_addresses(const CloudClient& client, const std::string& token,
                                             const std::vector<std::pair<std::string, fs::path>>& files) {
  std::vector<std::string> urls;
  for (const auto& [board, file] : files) {
    HttpRequest presign = function_request(client, "POST", "upload-to-wasabi", token);
    set_json_body(presign, boost::json::serialize(boost::json::object{
                               {"mode", "presign"}, {"board_id", board}, {"content_type", "image/png"},
                               {"size_bytes", fs::file_size(file)}}));
    auto plan = client.http.send(presign);
    if (!plan || plan->response.status != 200) return {};
    const boost::json::value answer = boost::json::parse(plan->response.body);
    const auto* url = answer.as_object().if_contains("upload_url");
    if (!url || !url->is_string()) return {};
    urls.emplace_back(url->as_string());
  }
  return urls;
}

// curl putting every file to its address, eight at a time; -1 when a put fails.
double curl_floor_ms(const std::vector<std::pair<std::string, fs::path>>& files, const std::vector<std::string>& urls,
                     const fs::path& dir) {
  const fs::path config = dir / "put.cfg";
  {
    std::ofstream cfg(config);
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (i) cfg << "next\n";
      cfg << "url = \"" << urls[i] << "\"\nupload-file = \"" << files[i].second.string()
          << "\"\nheader = \"Content-Type: image/png\"\noutput = \"/dev/null\"\nsilent\nfail\n";
    }
  }
  auto start = Clock::now();
  int rc = std::system(("curl --parallel --parallel-max 8 -K " + config.string()).c_str());
  double t = ms_since(start);
  return rc == 0 ? t : -1;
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
  // Gone however the run ends: every round leaves another 46 MB in it.
  struct RemoveAfter {
    fs::path dir;
    ~RemoveAfter() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } remove_after{dir};

  const int kBoards = quenza::bench::sized(20, 2), kPerBoard = quenza::bench::sized(10, 2);
  const int kRounds = quenza::bench::sized(3, 1);
  std::vector<model::BoardData> boards(kBoards);
  std::vector<std::pair<std::string, fs::path>> files;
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
      files.emplace_back(row.id, local / name);
      model::ImageElement e;
      e.id = name;
      e.src = name;
      boards[b].elements.push_back(e);
    }
  }
  std::printf("%d pictures of %d boards, %.1f MB in all\n", kBoards * kPerBoard, kBoards, bytes / 1e6);

  // Every round uploads the local pictures anew (each upload is a new
  // object), from the same board data.
  const std::vector<model::BoardData> local_boards = boards;
  std::vector<double> app_runs, floor_runs;
  for (int round = 0; round < kRounds; ++round) {
    boards = local_boards;
    auto start = Clock::now();
    std::atomic<int> uploaded{0};
    five_at_once(kBoards, [&](int b) {
      auto summary = runtime::block_on(sync::upload_board_images(local, client, account.access_token,
                                                                 boards[b].board.id, boards[b], 1));
      uploaded += static_cast<int>(summary.uploaded);
    });
    const double app_ms = ms_since(start);
    auto urls = presigned_addresses(client, account.access_token, files);
    if (urls.size() != files.size()) return std::printf("presign for the floor failed\n"), 1;
    const double floor_ms = curl_floor_ms(files, urls, dir);
    if (floor_ms < 0) return std::printf("curl's puts failed\n"), 1;
    std::printf("round %d: upload before the push: %d stored in %.0f ms; curl, the same files, 8 at a time: %.0f ms "
                "(ratio %.2f)\n",
                round + 1, uploaded.load(), app_ms, floor_ms, app_ms / floor_ms);
    if (uploaded.load() != kBoards * kPerBoard) return 1;
    app_runs.push_back(app_ms);
    floor_runs.push_back(floor_ms);
  }
  std::printf("upload before the push: median %.0f ms; floor (curl, 8 at a time): median %.0f ms; ratio %.2f\n",
              bench::median(app_runs), bench::median(floor_runs), bench::median(app_runs) / bench::median(floor_runs));

  Clock::time_point start;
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
  return 0;
}
