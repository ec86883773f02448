// Claiming 1,000 local boards that use 5,000 images into an account's data
// root: the sync-state carry, the transfer of entries, board files and
// images (renames within one device), and both boards.json rewrites. Prints
// the median of a few runs; the budget is 2 s.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "model/json_io.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"
#include "user_data/claim_local_boards.h"
#include "data_roots/data_roots.h"

namespace fs = std::filesystem;
using namespace quenza;
using Clock = std::chrono::steady_clock;

namespace {

const int kBoards = bench::sized(1000, 20);
constexpr int kImagesPerBoard = 5;

// Lays out a local data root: boards.json, one file per board and five images each. Image names
// carry the board number, so 1,000 boards give 5,000 separate files, while element ids e0 to e4
// repeat from board to board.
void seed(const fs::path& local) {
  fs::create_directories(local / "boards");
  fs::create_directories(local / "images");
  model::BoardList list;
  list.version = "0.5.0";
  for (int b = 0; b < kBoards; ++b) {
    model::BoardData d;
    d.board.id = "board" + std::to_string(b);
    d.board.name = "Board " + std::to_string(b);
    d.board.createdAt = d.board.updatedAt = "2026-01-01T00:00:00+00:00";
    for (int i = 0; i < kImagesPerBoard; ++i) {
      std::string name = "img-" + std::to_string(b) + "-" + std::to_string(i) + ".png";
      model::ImageElement e;
      e.id = "e" + std::to_string(i);
      e.width = e.height = 100;
      e.src = name;
      d.elements.push_back(e);
      // The temporary stream closes at the end of the statement, so the 2,048 bytes are written
      // out before the claim starts. They are filler, not a real PNG.
      std::ofstream(local / "images" / name, std::ios::binary) << std::string(2048, 'p');
    }
    (void)storage::write_board_file(local / "boards", d);
    list.boards.push_back(d.board);
  }
  std::ofstream(local / "boards.json", std::ios::binary) << model::to_pretty(list);
}

}  // namespace

int main() {
  fs::path base = fs::temp_directory_path() / ("quenza-bench-claim-" + std::to_string(::getpid()));
  std::vector<double> ms;
  for (int run = 0; run < bench::sized(5, 1); ++run) {
    // Claiming moves the local files away, so each run clears both the source and the earlier
    // target and seeds anew, all before the clock starts.
    fs::remove_all(base);
    seed(base / "local");
    data_roots::DataRoots roots([&]() -> Result<fs::path> { return base; },
                               [] { return std::optional<std::string>("bench-user"); });
    auto start = Clock::now();
    auto r = user_data::claim_local_boards(roots, "bench-user");
    double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const auto boards = static_cast<std::uint64_t>(kBoards);
    // The counts are read only once the result is known to be good. They must match the seed
    // exactly, 1,000 boards and 5,000 images in the full run, so a partial claim never enters the
    // figures.
    if (!r.ok() || r->boards_count != boards || r->images_count != boards * kImagesPerBoard) {
      std::fprintf(stderr, "claim failed: %s\n", r.ok() ? "wrong counts" : r.message().c_str());
      return 1;
    }
    ms.push_back(elapsed);
  }
  std::sort(ms.begin(), ms.end());
  // Sorting puts the median of five runs at index 2 and the extremes at the ends; with a single
  // run all three are equal. The budget is printed for comparison and not enforced.
  std::printf("claim_local_boards, %d boards and %d images: median %.1f ms (min %.1f, max %.1f; budget 2000 ms)\n",
              kBoards, kBoards * kImagesPerBoard, ms[ms.size() / 2], ms.front(), ms.back());
  fs::remove_all(base);
  return 0;
}
