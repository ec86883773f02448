// The pull against the local backend (started here on a free loopback port):
// a first pull of 100 boards of 1,000 elements with 200 pictures, a pull with
// nothing changed, and the single-board pull of a 10,000-element board. The
// server's share is the time the same requests take on their own (listings,
// board fetches five at a time, picture downloads). Prints its figures;
// asserts nothing.
//
//   build/bench/bench_pull
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include <boost/json.hpp>

#include "backend_fixture.h"
#include "bench_timing.h"
#include "cloud_rows.h"
#include "cloud/client/board_fetch.h"
#include "cloud/client/board_upload.h"
#include "cloud/client/paged_listing.h"
#include "cloud/client/storage_transfer.h"
#include "cloud/sync/pull/board_pull.h"
#include "cloud/sync/pull/pull_run.h"

using namespace quenza;
using namespace quenza::cloud;
using bench::Clock;
using bench::ms_since;
using bench::note_rows;
namespace fs = std::filesystem;

namespace {

// The src must be the storage path that the upload returned, since that is what ties the element
// to a stored object. The element is drawn at 320x240, half the original size recorded in its
// data.
CloudElement picture(const std::string& id, int z, const std::string& path, const std::string& user) {
  CloudElement e;
  e.id = id;
  e.userId = user;
  e.elementType = "image";
  e.width = 320;
  e.height = 240;
  e.zIndex = z;
  e.data = boost::json::object{{"src", path}, {"originalWidth", 640}, {"originalHeight", 480}};
  return e;
}

// Fills the buffer with a pattern that repeats every 251 bytes; with seed 0 it starts 0, 131, 11.
// Seeds that differ by a multiple of 251 give identical bytes, so seeds 1 and 252 match. The two
// pictures of one board use b * 7 and b * 7 + 1 and so always differ.
std::string picture_bytes(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) % 251);
  static constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
  // Only the signature is that of a PNG; the rest is filler that does not decode as a picture. For
  // n of at least 8 the length stays n.
  s.replace(0, 8, kPngSignature, 8);
  return s;
}

// Calls f once for each index below n, from five threads, and returns when all have finished.
// Calls overlap, so f must tolerate running concurrently, and an exception leaving f would end the
// program. With n = 0 the threads stop at once.
template <class F>
void five_at_a_time(std::size_t n, F f) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 5; ++t)
    threads.emplace_back([&] {
      // fetch_add hands out each index exactly once, so a thread that finishes early takes the
      // next one instead of waiting for a fixed share. Every thread stops on its first index at or
      // past n; for n = 7 the counter ends at 12.
      for (std::size_t i; (i = next.fetch_add(1)) < n;) f(i);
    });
  for (auto& t : threads) t.join();
}

}  // namespace

int main() {
  testing::Backend backend;
  auto account = backend.sign_up("bench-pull@example.com");
  auto client = backend.client();
  const std::string& token = account.access_token;
  fs::path dir = fs::temp_directory_path() / ("quenza-bench-pull-" + std::to_string(getpid()));
  fs::create_directories(dir);

  // The element count includes the pictures: 1,000 elements are 998 notes and 2 pictures.
  const int kBoards = bench::sized(100, 3), kElements = bench::sized(1000, 20), kPicturesPerBoard = 2;
  std::printf("setting up %d boards of %d elements and %d pictures...\n", kBoards, kElements,
              kBoards * kPicturesPerBoard);
  std::vector<std::string> paths;
  for (int b = 0; b < kBoards; ++b) {
    model::CloudBoard board;
    board.id = "bench-" + std::to_string(b);
    board.name = "Bench board " + std::to_string(b);
    board.userId = account.user_id;
    auto els = note_rows(kElements - kPicturesPerBoard, account.user_id);
    // The board is created with a single note first, because each picture upload names its board
    // and the picture elements need the paths those uploads return. The full set of elements is
    // saved afterwards.
    auto created = upload_board_via_rpc(token, client, board, note_rows(1, account.user_id), false);
    // The comma operator discards printf's result, so main returns 1. The other failure exits
    // below use the same form.
    if (!created) return std::printf("create failed: %s\n", fmt_cloud_error(created.error()).c_str()), 1;
    for (int p = 0; p < kPicturesPerBoard; ++p) {
      std::string bytes = picture_bytes(40'000, b * 7 + p);
      std::string name = "pic-" + std::to_string(b) + "-" + std::to_string(p) + ".png";
      ImageUpload up{board.id, bytes, name, "image/png", 8, 8};
      auto path = upload_image_to_storage(client, token, up);
      if (!path) return std::printf("upload failed: %s\n", fmt_cloud_error(path.error()).c_str()), 1;
      paths.push_back(*path);
      els.push_back(picture("img-" + std::to_string(p), kElements + p, *path, account.user_id));
    }
    board.cloudId = board.id;
    // The save carries the version that the creation returned, so it builds on the state the
    // server has just stored.
    board.syncVersion = created->sync_version;
    auto saved = upload_board_data(client, token, board, els);
    if (!saved) return std::printf("save failed: %s\n", fmt_cloud_error(saved.error()).c_str()), 1;
  }

  std::string user = account.user_id;
  // The roots point at the new temporary directory, so the first pull starts with nothing local.
  // Directory, user and token are captured by value, but the client factory refers to backend,
  // which must outlive every use of ctx.
  sync::PullContext ctx{data_roots::DataRoots([dir]() -> Result<fs::path> { return dir; },
                                             [user]() -> std::optional<std::string> { return user; }),
                        {},
                        [token]() -> Result<std::string> { return token; },
                        [&]() -> Result<CloudClient> { return backend.client(); },
                        {}};

  auto start = Clock::now();
  auto first = sync::sync_download(ctx);
  double first_ms = ms_since(start);
  if (!first) return std::printf("first pull failed: %s\n", first.message().c_str()), 1;
  // Counted from the files on disk, not from the pull's own result, so the printed figures show
  // what was actually written. Each regular file adds one.
  std::size_t pictures = 0, boards = 0;
  for (const auto& e : fs::directory_iterator(dir / "users" / user / "images")) pictures += e.is_regular_file();
  for (const auto& e : fs::directory_iterator(dir / "users" / user / "boards")) boards += e.is_regular_file();
  std::printf("first pull: %zu boards, %zu pictures, %zu errors: %.0f ms (target 15000)\n", boards, pictures,
              first->errors.size(), first_ms);

  // The same requests without the pull around them.
  start = Clock::now();
  auto rows = list_cloud_boards(client, token, std::nullopt);
  // A failed listing is treated as zero boards, and the fetched data is thrown away because only
  // the time matters. All board fetches finish before the picture downloads begin.
  five_at_a_time(rows ? rows->size() : 0, [&](std::size_t i) { (void)fetch_board_data(client, token, (*rows)[i].id); });
  five_at_a_time(paths.size(), [&](std::size_t i) { (void)download_storage_image(client, token, paths[i]); });
  double server_ms = ms_since(start);
  std::printf("  the same requests alone: %.0f ms (%.0f%% of the pull)\n", server_ms, 100 * server_ms / first_ms);

  // These pulls reuse ctx and its directory, which the first pull has already filled. After
  // sorting, idle[2] is the median of the five and idle.back() the slowest.
  std::vector<double> idle;
  for (int i = 0; i < 5; ++i) {
    start = Clock::now();
    auto again = sync::sync_download(ctx);
    idle.push_back(ms_since(start));
    if (!again) return std::printf("pull failed: %s\n", again.message().c_str()), 1;
  }
  std::sort(idle.begin(), idle.end());
  // A single sample, not a median, so it is a rougher figure than the pull times printed beside
  // it.
  start = Clock::now();
  (void)list_cloud_boards(client, token, std::nullopt);
  double listing_ms = ms_since(start);
  std::printf("pull with nothing changed: median %.0f ms, worst %.0f ms (target 200); one full board listing alone %.0f ms\n",
              idle[2], idle.back(), listing_ms);

  model::CloudBoard big;
  big.id = "bench-big";
  big.name = "Big";
  big.userId = user;
  const int big_elements = bench::sized(10'000, 100);
  if (!upload_board_via_rpc(token, client, big, note_rows(big_elements, user), false)) return std::printf("big failed\n"), 1;
  // The single-board pull takes only boards this device lists: the pull lists it first.
  if (auto listed = sync::sync_download(ctx); !listed) return std::printf("pull failed: %s\n", listed.message().c_str()), 1;
  // Pull and bare fetch alternate within each round, so both medians are taken under similar
  // server conditions.
  std::vector<double> single, fetch_only;
  for (int i = 0; i < 5; ++i) {
    start = Clock::now();
    auto written = sync::pull_board_by_cloud_id(ctx.roots, client, token, "bench-big");
    single.push_back(ms_since(start));
    // There are two ways to fail here: the call returns an error, or it succeeds but holds no
    // value because no board was written. Either one ends the run, so an empty pull never enters
    // the median.
    if (!written || !written->has_value()) return std::printf("single pull failed\n"), 1;
    start = Clock::now();
    (void)fetch_board_data(client, token, "bench-big");
    fetch_only.push_back(ms_since(start));
  }
  std::sort(single.begin(), single.end());
  std::sort(fetch_only.begin(), fetch_only.end());
  // The percentage is the fetch's share of the pull: a 300 ms fetch within a 400 ms pull prints
  // 75%, leaving about 100 ms for the pull's own work.
  std::printf("single-board pull of %d elements: median %.0f ms (target 1000); its fetch alone %.0f ms (%.0f%%)\n",
              big_elements, single[2], fetch_only[2], 100 * fetch_only[2] / single[2]);
  fs::remove_all(dir);
  return 0;
}
