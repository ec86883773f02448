// Storage on a 10,000-element board: the save as the command does it
// (argument reading, checks, atomic write with flush, boards.json update),
// opening it, a 10-element patch, and listing 2,000 boards. Prints medians;
// the time spent in device flushes is shown apart.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "json/parse.h"
#include "model/json_io.h"
#include "storage/atomic_write.h"
#include "storage/board_bookkeeping.h"
#include "storage/boards_list_file.h"
#include "storage/list_boards.h"
#include "storage/open_board.h"
#include "storage/save_board.h"
#include "storage/save_elements_patch.h"
#include "user_data/data_roots.h"

namespace fs = std::filesystem;
using namespace quenza;
using Clock = std::chrono::steady_clock;

namespace {

model::Element make_element(int i) {
  auto common = [&](auto& e) {
    e.id = "el-" + std::to_string(i);
    e.x = (i % 100) * 120.0;
    e.y = (i / 100) * 90.0;
    e.width = 100;
    e.height = 80;
    e.rotation = 0;
    e.zIndex = i;
    e.synced = true;
  };
  if (i % 3 == 0) {
    model::ImageElement e;
    common(e);
    e.src = "image-" + std::to_string(i) + ".webp";
    e.thumbnailSrc = "thumb-" + std::to_string(i) + ".webp";
    e.originalWidth = 1920;
    e.originalHeight = 1080;
    return e;
  }
  if (i % 3 == 1) {
    model::NoteElement e;
    common(e);
    e.title = "Note " + std::to_string(i);
    e.content = "Some words on a note, long enough to look like a real note of a moodboard.";
    e.color = "#ffe066";
    return e;
  }
  model::TodoElement e;
  common(e);
  e.items = {{"a" + std::to_string(i), "first thing", false, 0}, {"b" + std::to_string(i), "second", true, 1}};
  return e;
}

struct Stats {
  double median_ms, p90_ms, cpu_ms;
};

double thread_cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Wall-clock median and p90, and the median of the thread's CPU time (which
// a busy machine disturbs less; it leaves out waiting for the disk).
Stats measure(int runs, const std::function<void()>& fn) {
  std::vector<double> ms, cpu;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    double c0 = thread_cpu_ms();
    fn();
    cpu.push_back(thread_cpu_ms() - c0);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  return {ms[ms.size() / 2], ms[ms.size() * 9 / 10], cpu[cpu.size() / 2]};
}

void print(const char* what, Stats s, double budget_ms, double flush_ms_per_run = -1) {
  std::printf("%-46s median %7.2f ms  p90 %7.2f ms  cpu %7.2f ms  (budget %5.1f ms)", what,
              s.median_ms, s.p90_ms, s.cpu_ms, budget_ms);
  if (flush_ms_per_run >= 0) std::printf("  of which flushing %6.2f ms", flush_ms_per_run);
  std::printf("\n");
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 25;
  const fs::path app_dir = fs::temp_directory_path() / ("quenza-bench-storage-" + std::to_string(::getpid()));
  fs::remove_all(app_dir);
  fs::create_directories(app_dir);
  user_data::DataRoots roots([&]() -> Result<fs::path> { return app_dir; },
                             [] { return std::optional<std::string>(); });

  model::BoardData data;
  data.board.id = "bench-board";
  data.board.name = "Bench board";
  data.board.createdAt = data.board.updatedAt = "2026-01-01T00:00:00+00:00";
  for (int i = 0; i < 10000; ++i) data.elements.push_back(make_element(i));
  data.viewport = model::ViewportState{1.25, -300.5, 120};
  // The page's arguments, as text: {"boardData": {...}}.
  const std::string args_text = "{\"boardData\":" + model::to_compact(data) + "}";
  std::printf("board file: %zu elements, %.2f MB of arguments\n", data.elements.size(),
              args_text.size() / 1048576.0);

  // Some other boards in boards.json, so its update is not trivially small.
  {
    model::BoardList list = storage::default_board_list();
    for (int i = 0; i < 50; ++i) {
      model::Board b = data.board;
      b.id = "other-" + std::to_string(i);
      list.boards.push_back(b);
    }
    check(roots.local_data_dir().ok(), "root");
    check(storage::atomic_write(app_dir / "local" / "boards.json", storage::serialize_board_list_pretty(list)).ok(),
          "seed list");
  }

  // Where a save's time goes: reading the arguments, then the storage work.
  {
    auto args_read = measure(runs, [&] {
      auto args = json::parse_value(args_text);
      check(args.ok(), "parse args");
      auto board_data = model::from_value<model::BoardData>(args->as_object().at("boardData"));
      check(board_data.ok(), "read boardData");
    });
    print("  of a save: argument reading alone", args_read, 60);
  }

  int edit = 0;
  auto flush0 = storage::total_flush_nanoseconds();
  auto save = measure(runs, [&] {
    auto args = json::parse_value(args_text);
    check(args.ok(), "parse args");
    auto board_data = model::from_value<model::BoardData>(args->as_object().at("boardData"));
    check(board_data.ok(), "read boardData");
    board_data->board.name = "Bench board " + std::to_string(edit++);  // the entry changes too
    auto r = storage::save_board(roots, std::move(board_data).value());
    check(r.ok() && r.value(), "save_board");
  });
  double save_flush = (storage::total_flush_nanoseconds() - flush0) / 1e6 / runs;
  print("save_board, 10,000 elements (command)", save, 60, save_flush);

  auto open = measure(runs, [&] {
    auto r = storage::get_board(roots, "bench-board");
    check(r.ok(), "get_board");
    std::string answer = model::to_compact(r.value());
    check(answer.size() > 1000, "answer");
  });
  print("get_board, 10,000 elements (with answer text)", open, 40);

  // Patches start from the snapshot that get_board left.
  check(storage::get_board(roots, "bench-board").ok(), "open before patch");
  int round = 0;
  flush0 = storage::total_flush_nanoseconds();
  auto patch = measure(runs, [&] {
    storage::ElementPatch p;
    p.board = data.board;
    for (int i = 0; i < 10; ++i) {
      auto e = make_element(round * 10 + i);
      e.common().x += 1;
      p.changed.push_back(std::move(e));
    }
    ++round;
    p.viewport = data.viewport;
    auto r = storage::save_elements_patch(roots, std::move(p));
    check(r.ok() && r.value(), "save_elements_patch");
  });
  double patch_flush = (storage::total_flush_nanoseconds() - flush0) / 1e6 / runs;
  print("save_elements_patch, 10 of 10,000 elements", patch, 10, patch_flush);

  {
    model::BoardList list = storage::default_board_list();
    for (int i = 0; i < 2000; ++i) {
      model::Board b = data.board;
      b.id = "listed-" + std::to_string(i);
      b.name = "Listed board " + std::to_string(i);
      b.sortKey = "a" + std::to_string(i);
      b.cloudId = "c0ffee00-0000-4000-8000-" + std::to_string(100000000000 + i);
      b.settings = model::BoardSettings{model::BackgroundColors{"#ffffff", "#000000"}, "#ffe066", std::nullopt};
      list.boards.push_back(b);
    }
    check(storage::atomic_write(app_dir / "local" / "boards.json", storage::serialize_board_list_pretty(list)).ok(),
          "list seed");
  }
  auto listing = measure(runs, [&] {
    auto r = storage::list_boards(roots);
    check(r.ok() && r->size() == 2000, "list_boards");
    std::string answer = model::to_compact(r.value());
    check(!answer.empty(), "answer");
  });
  print("list_boards, 2,000 boards (with answer text)", listing, 20);

  fs::remove_all(app_dir);
  return 0;
}
