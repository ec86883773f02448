// Storage on a 10,000-element board, each step as a command through the
// real dispatcher, task runtime and blocking pool (argument reading, checks,
// atomic write with flush, boards.json update, the answer's text): the save,
// opening it, a 10-element patch, and listing 2,000 boards. Prints medians;
// the time spent in device flushes is shown apart. The save and the open are
// also taken apart into their stages, and each is printed beside its floor
// measured in the same run: the same bytes written, flushed, renamed and the
// folder flushed for the save; the file read and one plain Boost.JSON parse
// for the open.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <condition_variable>
#include <mutex>


#include "bench_timing.h"
#include "app/register_handlers.h"
#include "command_args/arguments.h"
#include "lib/model_args.h"
#include "lib/dispatch.h"
#include "shell_api/app_handle.h"
#include "shell_api/command_request.h"
#include "model/json_io.h"
#include "files/atomic_write.h"
#include "files/capped_read.h"
#include "json/parse.h"
#include "json/parse_in_parts.h"
#include "json/structure_scan.h"
#include "storage/element_checks.h"
#include "storage/open_board.h"
#include "storage/save_board.h"
#include "storage/board_bookkeeping.h"
#include "storage/boards_list_file.h"
#include "data_roots/data_roots.h"
#include "data_roots/user_context.h"

namespace fs = std::filesystem;
namespace bj = boost::json;
using namespace quenza;
using Clock = std::chrono::steady_clock;

namespace {

struct SaveBoardArgs {
  model::BoardData boardData;
};
BOOST_DESCRIBE_STRUCT(SaveBoardArgs, (), (boardData))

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

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

double process_cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Wall-clock median and p90, and the median of the process's CPU time (all
// threads; a busy machine disturbs it less, and it leaves out waiting for
// the disk), of several steps measured in turn, one run of each per round,
// so that a change in the machine's load moves them all alike.
std::vector<Stats> measure_in_turn(int runs, const std::vector<std::function<void()>>& fns) {
  std::vector<std::vector<double>> ms(fns.size()), cpu(fns.size());
  for (int i = 0; i < runs; ++i) {
    for (std::size_t k = 0; k < fns.size(); ++k) {
      auto t0 = Clock::now();
      double c0 = process_cpu_ms();
      fns[k]();
      cpu[k].push_back(process_cpu_ms() - c0);
      ms[k].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
  }
  std::vector<Stats> out;
  for (std::size_t k = 0; k < fns.size(); ++k) {
    std::sort(ms[k].begin(), ms[k].end());
    std::sort(cpu[k].begin(), cpu[k].end());
    out.push_back({ms[k][ms[k].size() / 2], ms[k][ms[k].size() * 9 / 10], cpu[k][cpu[k].size() / 2]});
  }
  return out;
}

Stats measure(int runs, const std::function<void()>& fn) { return measure_in_turn(runs, {fn})[0]; }

void print(const char* what, Stats s, double budget_ms, double flush_ms_per_run = -1) {
  std::printf("%-46s median %7.2f ms  p90 %7.2f ms  cpu %7.2f ms  (budget %5.1f ms)", what,
              s.median_ms, s.p90_ms, s.cpu_ms, budget_ms);
  if (flush_ms_per_run >= 0) std::printf("  of which flushing %6.2f ms", flush_ms_per_run);
  std::printf("\n");
}

// The smallest application handle and answer sink that let a command run
// through the real dispatcher, task runtime and blocking pool.
class BenchApp : public shell::AppHandle {
 public:
  explicit BenchApp(fs::path dir) : dir_(std::move(dir)) {}
  shell::StateRegistry& state() override { return state_; }
  const config::GeneratedContext& context() const override { std::abort(); }
  void emit(std::string_view, std::string) override {}
  void channel_send(std::uint64_t, std::uint32_t, std::uint64_t, std::string, bool) override {}
  void run_on_main(std::function<void()> work) override { work(); }
  bool run_on_main_and_wait(std::function<void()> work, std::chrono::milliseconds) override {
    work();
    return true;
  }
  bool on_main_thread() const override { return false; }
  Result<fs::path> app_data_dir() override { return dir_; }
  Result<fs::path> app_log_dir() override { return dir_; }
  void request_exit(int) override {}

 private:
  fs::path dir_;
  shell::StateRegistry state_;
};

class WaitingSink : public shell::AnswerSink {
 public:
  void deliver_json(std::string t) override { put(std::move(t), true); }
  void deliver_bytes(shell::Bytes) override { put("bytes", true); }
  void deliver_error(std::string t) override { put(std::move(t), false); }
  std::pair<std::string, bool> wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return done_; });
    woken_ = Clock::now();
    // Moved out, as the shell hands an answer on: a copy of a 2.5 MB board
    // is no part of a command's time.
    return {std::move(text_), ok_};
  }

 private:
  void put(std::string t, bool ok) {
    const auto at = Clock::now();
    std::lock_guard lock(m_);
    delivered_ = at;
    text_ = std::move(t);
    ok_ = ok;
    done_ = true;
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::string text_;
  bool ok_ = false, done_ = false;

 public:
  // When the answer reached the sink (on the thread that answered) and when
  // the waiting thread woke to it.
  Clock::time_point delivered_, woken_;
};

// One command's road as the caller sees it: the shell's parse, the dispatch
// (the task spawned), the task until its answer reached the sink, and the
// caller's wake-up; the time of the device flushes inside the task beside.
struct CommandTimes {
  double parse_ms = 0, dispatch_ms = 0, task_ms = 0, wake_ms = 0, flush_ms = 0;
};

// One command as the shell hands it over: the body parsed the shell's way,
// then dispatched; returns the answer text.
std::string run_command(const std::shared_ptr<BenchApp>& app, const std::string& name, std::string body,
                        CommandTimes* times = nullptr) {
  const auto t0 = Clock::now();
  const auto flush0 = files::total_flush_nanoseconds();
  // The arguments are parsed as the shell parses them.
  auto parsed = shell::JsonPayload::parse(std::move(body), 256);
  const auto t1 = Clock::now();
  bool parse_failed = !parsed.ok();
  auto sink = std::make_shared<WaitingSink>();
  shell::CommandRequest request;
  request.command = name;
  if (parsed) request.payload = std::move(*parsed);
  request.webview = {"main", 1};
  request.app = app;
  request.responder = std::make_shared<shell::CommandResponder>(sink);
  if (parse_failed || !app::dispatch_command(request)) {
    std::fprintf(stderr, "could not dispatch %s\n", name.c_str());
    std::exit(1);
  }
  const auto t2 = Clock::now();
  request.responder.reset();
  auto [text, ok] = sink->wait();
  if (times) {
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    *times = {ms(t0, t1), ms(t1, t2), ms(t2, sink->delivered_), ms(sink->delivered_, sink->woken_),
              (files::total_flush_nanoseconds() - flush0) / 1e6};
  }
  if (!ok) {
    std::fprintf(stderr, "%s failed: %s\n", name.c_str(), text.c_str());
    std::exit(1);
  }
  return text;
}

// Our compact text as the page's JSON.stringify writes the same values:
// whole numbers without the ".0" that our writer gives floats ("x":120, not
// "x":120.0). The page sends its arguments so.
std::string as_the_page_writes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '"') {
      const std::size_t from = k;
      for (++k; text[k] != '"'; ++k)
        if (text[k] == '\\') ++k;
      out.append(text, from, k + 1 - from);
    } else if (c == '.' && k + 2 < text.size() && text[k + 1] == '0' &&
               (text[k + 2] == ',' || text[k + 2] == '}' || text[k + 2] == ']') && k > 0 && text[k - 1] >= '0' &&
               text[k - 1] <= '9') {
      ++k;  // ".0" dropped
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    std::exit(1);
  }
}

// What no save of these bytes can beat: write them to a fresh file, flush
// it, rename it over the target and flush the folder, with nothing else.
void write_floor(const fs::path& target, const std::string& bytes) {
  const fs::path tmp = target.string() + ".floor";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  check(fd >= 0, "floor open");
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    check(n > 0, "floor write");
    done += static_cast<std::size_t>(n);
  }
  check(::fsync(fd) == 0, "floor fsync");
  ::close(fd);
  check(::rename(tmp.c_str(), target.c_str()) == 0, "floor rename");
  int dfd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(dfd >= 0, "floor folder");
  ::fsync(dfd);
  ::close(dfd);
}

void print_floor(const char* what, Stats s, Stats floor, double goal) {
  std::printf("%-46s median %7.2f ms  cpu %7.2f ms  floor %7.2f ms (cpu %5.2f)  = %4.2f x floor  (goal %.1f x)\n",
              what, s.median_ms, s.cpu_ms, floor.median_ms, floor.cpu_ms, s.median_ms / floor.median_ms, goal);
}

}  // namespace

int main(int argc, char** argv) {
  // The allocator as the app's main sets it up: with glibc's default of an
  // arena per thread, the blocking pool's threads hand the memory of each
  // 2.5 MB board back to the system and fault it in again on the next
  // command, which the app never does.
#ifndef QUENZA_JEMALLOC
  // As the app's main sets glibc's malloc; BENCH_ARENA_MAX=n weighs another
  // setting. Linked with the app's jemalloc, this program takes its settings.
  mallopt(M_ARENA_MAX, std::getenv("BENCH_ARENA_MAX") ? std::atoi(std::getenv("BENCH_ARENA_MAX")) : 2);
#endif
  // BENCH_LIST_PARTS=n, BENCH_READ_PARTS=n: long element lists written and
  // read in n parts throughout the run.
  for (auto [name, field] : {std::pair{"BENCH_LIST_PARTS", &model::ListParts::parts},
                             std::pair{"BENCH_READ_PARTS", &model::ListParts::read_parts}})
    if (const char* n = std::getenv(name)) {
      model::ListParts parts = model::list_parts();
      parts.*field = static_cast<std::size_t>(std::atoi(n));
      model::set_list_parts(parts);
    }
  const int runs = argc > 1 ? std::atoi(argv[1]) : bench::sized(25, 1);
  const fs::path app_dir = fs::temp_directory_path() / ("quenza-bench-storage-" + std::to_string(::getpid()));
  fs::remove_all(app_dir);
  fs::create_directories(app_dir);
  data_roots::DataRoots roots([&]() -> Result<fs::path> { return app_dir; },
                             [] { return std::optional<std::string>(); });
  check(data_roots::set_current_user_id(std::nullopt).ok(), "signed out");

  model::BoardData data;
  data.board.id = "bench-board";
  data.board.name = "Bench board";
  data.board.createdAt = data.board.updatedAt = "2026-01-01T00:00:00+00:00";
  for (int i = 0; i < bench::sized(10000, 200); ++i) data.elements.push_back(make_element(i));
  data.viewport = model::ViewportState{1.25, -300.5, 120};
  // The page's arguments, as text: {"boardData": {...}}, in the page's own
  // form of numbers.
  const std::string args_text = as_the_page_writes("{\"boardData\":" + model::to_compact(data) + "}");
  Stats save_floor{};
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
    check(files::atomic_write(app_dir / "local" / "boards.json", storage::serialize_board_list_pretty(list)).ok(),
          "seed list");
  }

  auto app = std::make_shared<BenchApp>(app_dir);
  auto body_with_name = [&](int n) {
    model::BoardData d = data;
    d.board.name = "Bench board " + std::to_string(n);  // the boards.json entry changes too
    return as_the_page_writes("{\"boardData\":" + model::to_compact(d) + "}");
  };

  // Where a save's time goes: reading the arguments as the shell and the
  // dispatcher do, apart from the rest.
  {
    const long faults0 = minor_faults();
    auto args_read = measure(runs, [&] {
      auto args = shell::JsonPayload::parse(args_text, 256);
      check(args.ok(), "parse args");
      shell::CommandRequest request;
      request.payload = std::move(*args);
      auto board_data = lib::read_arguments<SaveBoardArgs>(request, "save_board");
      check(board_data.ok(), "read boardData");
    });
    const long args_faults = (minor_faults() - faults0) / runs;
    print("  of a save: argument reading alone", args_read, 60);
    // When the tree and the records dropped together at the end of a round
    // are more than malloc keeps at the top of its heap, their memory goes
    // back to the system and the next round faults it in again: then this
    // stage takes more than the parse and the records read below.
    std::printf("  of the argument reading: page faults a round   %ld (%.1f MB)\n", args_faults,
                args_faults * 4096 / 1048576.0);
    auto args_parse = measure(runs, [&] { check(shell::JsonPayload::parse(args_text, 256).ok(), "parse args"); });
    print("  of the arguments: the parse", args_parse, 60);
    // The reading after the parse taken apart, in turn: the records read
    // from one parsed payload as the command reads them, the same straight
    // from its tree, and from the tree of the same text parsed as a board
    // file is, each dropped as the command drops them.
    {
      const shell::JsonPayload payload = *shell::JsonPayload::parse(args_text, 256);
      const std::string board_text = args_text.substr(13, args_text.size() - 14);
      const auto file_doc = json::parse_strict(board_text);
      check(file_doc.ok(), "board text");
      auto reads = measure_in_turn(runs, {
          [&] {
            shell::CommandRequest request;
            request.payload = payload;
            check(lib::read_arguments<SaveBoardArgs>(request, "save_board").ok(), "read boardData");
          },
          [&] { check(model::from_tree<model::BoardData>(payload.tree().object()[0].value).ok(), "records"); },
          [&] { check(model::from_tree<model::BoardData>(file_doc->root()).ok(), "records"); },
      });
      print("  of the arguments: the records (read_arguments)", reads[0], 60);
      print("  of the arguments: the records from the tree", reads[1], 60);
      print("  of the arguments: the same from a file's parse", reads[2], 60);
      // As the command meets them: each round's records read from a tree
      // just parsed (by the parse's threads), then the records dropped,
      // then the tree, each timed on its own.
      std::vector<double> read_ms, drop_records_ms, drop_tree_ms;
      long read_faults = 0;
      for (int round = 0; round < runs; ++round) {
        std::optional<shell::JsonPayload> fresh = *shell::JsonPayload::parse(args_text, 256);
        shell::CommandRequest request;
        request.payload = std::move(*fresh);
        fresh.reset();
        const long f0 = minor_faults();
        const auto t0 = Clock::now();
        std::optional<Result<SaveBoardArgs>> records = lib::read_arguments<SaveBoardArgs>(request, "save_board");
        const auto t1 = Clock::now();
        read_faults += minor_faults() - f0;
        check(records->ok(), "read boardData");
        records.reset();
        const auto t2 = Clock::now();
        request.payload = shell::JsonPayload();
        const auto t3 = Clock::now();
        read_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        drop_records_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        drop_tree_ms.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
      }
      for (auto* v : {&read_ms, &drop_records_ms, &drop_tree_ms}) std::sort(v->begin(), v->end());
      std::printf("  of the arguments, a tree just parsed: records %.2f ms, dropping them %.2f ms, the tree %.2f ms"
                  " (medians), %ld page faults a read\n",
                  read_ms[read_ms.size() / 2], drop_records_ms[drop_records_ms.size() / 2],
                  drop_tree_ms[drop_tree_ms.size() / 2], read_faults / runs);
    }
    // The parse in one pass and in parts at once (as the app has it), in
    // turn, and the scan for the array to cut that the parts start with.
    const auto app_parts = json::detail::parts_setting();
    auto parse_roads = measure_in_turn(runs, {
        [&] {
          json::detail::set_parts_setting({SIZE_MAX, 0});
          check(shell::JsonPayload::parse(args_text, 256).ok(), "parse args");
        },
        [&] {
          json::detail::set_parts_setting(app_parts);
          check(shell::JsonPayload::parse(args_text, 256).ok(), "parse args");
        },
        [&] { check(json::find_splittable_array(args_text, 256).has_value(), "scan"); },
    });
    json::detail::set_parts_setting(app_parts);
    print("  of the arguments: the parse in one pass", parse_roads[0], 60);
    print("  of the arguments: the parse in parts", parse_roads[1], 60);
    print("  of the parse in parts: the scan for the array", parse_roads[2], 60);
  }

  // A save's stages one by one on the same board, each beside its floor.
  {
    fs::create_directories(app_dir / "stages");
    const fs::path file = app_dir / "stages" / "board-stage.json";
    const std::string bytes = model::to_compact(data);
    auto floor = measure(runs, [&] { write_floor(file, bytes); });
    const std::optional<fs::path> images_dir = app_dir / "local" / "images";
    std::vector<model::BoardData> copies(static_cast<std::size_t>(runs), data);
    int k = 0;
    auto checks = measure(runs, [&] {
      auto& d = copies[static_cast<std::size_t>(k++)];
      check(storage::clean_and_check_elements(d.elements, images_dir).ok(), "valid");
    });
    auto serialise = measure(runs, [&] { check(model::to_compact(data).size() == bytes.size(), "same text"); });
    auto write = measure(runs, [&] { check(files::atomic_write(file, bytes).ok(), "atomic write"); });
    std::vector<model::BoardData> direct_copies(static_cast<std::size_t>(runs), data);
    k = 0;
    auto direct = measure(runs, [&] {
      check(storage::save_board(roots, std::move(direct_copies[static_cast<std::size_t>(k++)])).ok(), "direct save");
    });
    // The same with the board renamed each time, as the commands below are:
    // its boards.json entry then changes and that file is written (and
    // flushed) too.
    for (int n = 0; n < runs; ++n) {
      direct_copies[static_cast<std::size_t>(n)] = data;
      direct_copies[static_cast<std::size_t>(n)].board.name = "Bench board direct " + std::to_string(n);
    }
    k = 0;
    const auto renamed_flush0 = files::total_flush_nanoseconds();
    auto direct_renamed = measure(runs, [&] {
      check(storage::save_board(roots, std::move(direct_copies[static_cast<std::size_t>(k++)])).ok(), "direct save");
    });
    const double renamed_flush = (files::total_flush_nanoseconds() - renamed_flush0) / 1e6 / runs;
    print("  of a save: without the dispatcher", direct, 60);
    print("  of a save: the same, boards.json entry changed", direct_renamed, 60, renamed_flush);
    // The command's own road from the arguments' tree, in turn with the
    // records read from it one by one and then saved: the records, checks
    // and text in runs against the three one after the other.
    {
      const shell::JsonPayload payload = *shell::JsonPayload::parse(args_text, 256);
      const json::Node& tree = payload.tree().object()[0].value;
      const auto folders = storage::resolve_root_folders(roots);
      check(folders.ok(), "folders");
      const std::uint64_t runs0 = storage::saves_from_runs();
      auto roads = measure_in_turn(runs, {
          [&] {
            model::BoardData left;
            auto read = [&] { return model::from_tree<model::BoardData>(tree); };
            check(storage::save_board_from_tree(tree, *folders, read, left).ok(), "save from the tree");
          },
          [&] {
            auto records = model::from_tree<model::BoardData>(tree);
            check(records.ok(), "records");
            check(storage::save_board_in(std::move(records).value(), *folders).ok(), "save one by one");
          },
      });
      print("  of a save: from the tree, records in runs", roads[0], 60);
      print("  of a save: the same, records one by one", roads[1], 60);
      std::printf("  of a save from the tree: %llu of %d in runs\n",
                  static_cast<unsigned long long>(storage::saves_from_runs() - runs0), runs);
    }
    print("  of a save: checks", checks, 60);
    print("  of a save: writing the text", serialise, 60);
    print_floor("  of a save: atomic write with flushes", write, floor, 1);
    // boards.json written beside the board's file, as the save does, in turn
    // with the two written one after the other: the board saved with its
    // entry as the list has it, then the list's new text written whole.
    {
      std::vector<model::BoardData> beside(static_cast<std::size_t>(runs), data);
      std::vector<model::BoardData> after(static_cast<std::size_t>(runs), data);
      std::string listed_name;  // the board's name in its entry
      const fs::path local_root = app_dir / "local";
      int b = 0, a = 0;
      auto roads = measure_in_turn(runs, {
          [&] {
            auto& d = beside[static_cast<std::size_t>(b)];
            d.board.name = listed_name = "Bench board beside " + std::to_string(b++);
            check(storage::save_board(roots, std::move(d)).ok(), "save beside");
          },
          [&] {
            auto& d = after[static_cast<std::size_t>(a)];
            d.board.name = listed_name;
            const auto list_stamp = files::file_stamp(local_root / "boards.json");
            check(storage::save_board(roots, std::move(d)).ok(), "save");
            check(files::file_stamp(local_root / "boards.json") == list_stamp, "save, entry unchanged");
            auto list = storage::load_boards_list_in(local_root);
            check(list.ok(), "list");
            storage::find_board_entry(list->boards, data.board.id)->name = listed_name =
                "Bench board after " + std::to_string(a++);
            check(files::atomic_write(local_root / "boards.json", storage::serialize_board_list_pretty(*list)).ok(),
                  "list after");
          },
      });
      print("  of a save: boards.json written beside the file", roads[0], 60);
      print("  of a save: boards.json written after the file", roads[1], 60);
    }
    std::printf("  save floor: %.2f MB written, flushed, renamed, folder flushed\n", bytes.size() / 1048576.0);
    save_floor = floor;
  }

  std::vector<std::string> save_bodies;
  for (int i = 0; i < runs; ++i) save_bodies.push_back(body_with_name(i));
  int edit = 0;
  auto flush0 = files::total_flush_nanoseconds();
  const long save_faults0 = minor_faults();
  const std::uint64_t save_runs0 = storage::saves_from_runs();
  std::vector<CommandTimes> save_times(static_cast<std::size_t>(runs));
  auto save = measure(runs, [&] {
    auto& times = save_times[static_cast<std::size_t>(edit)];
    check(run_command(app, "save_board", std::move(save_bodies[edit++]), &times) == "true", "save_board");
  });
  const long save_faults = (minor_faults() - save_faults0) / runs;
  std::printf("  of the command: %llu of %d saves took the road in runs\n",
              static_cast<unsigned long long>(storage::saves_from_runs() - save_runs0), runs);
  double save_flush = (files::total_flush_nanoseconds() - flush0) / 1e6 / runs;
  print("save_board, 10,000 elements (command)", save, 60, save_flush);
  {
    auto median_of = [&](double CommandTimes::*field) {
      std::vector<double> v;
      for (const auto& t : save_times) v.push_back(t.*field);
      return bench::median(std::move(v));
    };
    // The task's share without its flushes is what the stages above should
    // add up to; the rest of it is hops between threads and what the
    // command does that no stage shows.
    std::printf("  of the command (medians): the shell's parse %.2f ms, dispatch %.2f ms, the task to its answer "
                "%.2f ms (of it flushing %.2f ms), the caller woken %.3f ms\n",
                median_of(&CommandTimes::parse_ms), median_of(&CommandTimes::dispatch_ms),
                median_of(&CommandTimes::task_ms), median_of(&CommandTimes::flush_ms),
                median_of(&CommandTimes::wake_ms));
  }
  std::printf("  of the command: page faults a save   %ld (%.1f MB)\n", save_faults, save_faults * 4096 / 1048576.0);
  print_floor("save_board against its floor", save, save_floor, 2);
  // The command in turn with its floor, so that other writers on the disk
  // move both alike; then two boards saved at once, in turn with one saved
  // alone: boards.json's lock is held across each board's write, so a save
  // of another board waits for this one's file.
  {
    const std::string bytes = model::to_compact(data);
    const fs::path floor_file = app_dir / "stages" / "board-floor.json";
    std::vector<std::string> bodies;
    for (int i = 0; i < runs; ++i) bodies.push_back(body_with_name(1000 + i));
    int n = 0;
    auto turns = measure_in_turn(runs, {
        [&] { check(run_command(app, "save_board", std::move(bodies[n++])) == "true", "save_board"); },
        [&] { write_floor(floor_file, bytes); },
    });
    print_floor("save_board in turn with its floor", turns[0], turns[1], 2);

    model::BoardData second = data;
    second.board.id = "bench-board-2";
    auto body_of = [&](model::BoardData d, int i) {
      d.board.name = "Bench board " + std::to_string(i);
      return as_the_page_writes("{\"boardData\":" + model::to_compact(d) + "}");
    };
    check(run_command(app, "save_board", body_of(second, -1)) == "true", "second board");
    std::vector<std::string> alone, first_of_two, second_of_two;
    for (int i = 0; i < runs; ++i) {
      alone.push_back(body_of(data, 2000 + i));
      first_of_two.push_back(body_of(data, 3000 + i));
      second_of_two.push_back(body_of(second, 3000 + i));
    }
    int a = 0, b = 0;
    auto pair = measure_in_turn(runs, {
        [&] { check(run_command(app, "save_board", std::move(alone[a++])) == "true", "save_board"); },
        [&] {
          std::string other = std::move(second_of_two[b]);
          std::thread t([&] { check(run_command(app, "save_board", std::move(other)) == "true", "save_board"); });
          check(run_command(app, "save_board", std::move(first_of_two[b++])) == "true", "save_board");
          t.join();
        },
    });
    print("save_board of one board alone", pair[0], 60);
    print("save_board of two boards at once, both done", pair[1], 60);
  }
  // BENCH_SAVE_ONLY=1: the save and nothing after it, for a profile of the
  // save alone (perf record -- bench_storage).
  if (std::getenv("BENCH_SAVE_ONLY")) {
    fs::remove_all(app_dir);
    return 0;
  }

  // The open of this process's own last write, the same file as a process
  // that did not write it opens it (after a start), and the floor of an
  // open (the file read whole, then one plain parse), in turn.
  const fs::path open_file = app_dir / "local" / "boards" / "board-bench-board.json";
  const auto own_write = storage::known_sync_version("bench-board");
  check(own_write && own_write->stamp, "the save's stamp");
  auto opens = measure_in_turn(runs, {
      [&] {
        check(run_command(app, "get_board", R"({"boardId":"bench-board"})").size() > 1000, "get_board");
      },
      [&] {
        storage::forget_known_sync_version("bench-board");
        check(run_command(app, "get_board", R"({"boardId":"bench-board"})").size() > 1000, "get_board");
        // The file is still the save's: the next round's first open is of
        // this process's own write again.
        storage::put_known_sync_version("bench-board", own_write->version, own_write->stamp);
      },
      [&] {
        auto r = files::read_file_capped(open_file, "board file");
        check(r.ok(), "read");
        bj::monotonic_resource mr;
        bj::error_code ec;
        auto v = bj::parse(r.text, ec, &mr);
        check(!ec && v.is_object(), "plain parse");
      },
  });
  const Stats open = opens[0], open_fresh = opens[1];
  print("get_board, 10,000 elements (command)", open, 40);
  print("get_board of a file another process wrote", open_fresh, 40);
  {
    const fs::path& file = open_file;
    const Stats floor = opens[2];
    auto read = measure(runs, [&] { check(files::read_file_capped(file, "board file").ok(), "read"); });
    const std::string text = files::read_file_capped(file, "board file").text;
    auto strict = measure(runs, [&] { check(json::parse_strict(text).ok(), "strict parse"); });
    // What replaces the answer's text when the file already is that text:
    // the parse that also compares the text with the compact form of its
    // tree, and the records compared with the tree.
    auto noting_form = measure(runs, [&] {
      bool compact = false;
      check(json::parse_strict(text, compact).ok() && compact, "strict parse noting the form");
    });
    auto doc = json::parse_strict(text);
    auto records = measure(runs, [&] { check(model::from_tree<model::BoardData>(doc->root()).ok(), "records"); });
    auto opened = model::from_tree<model::BoardData>(doc->root());
    auto answer = measure(runs, [&] { check(!model::to_compact(*opened).empty(), "answer"); });
    auto same_text = measure(runs, [&] { check(model::writes_as_tree(*opened, doc->root()), "records write as the tree"); });
    auto direct = measure(runs, [&] { check(storage::get_board_text(roots, "bench-board").ok(), "direct"); });
    // The road before the answer was written inside the open: the records
    // copied into the snapshot, then written out.
    auto copied = measure(runs, [&] {
      auto d = storage::get_board(roots, "bench-board");
      check(d.ok() && !model::to_compact(*d).empty(), "records then text");
    });
    print("  of an open: without the dispatcher", direct, 40);
    print("  of an open: the same, copying the records", copied, 40);
    print("  of an open: reading the file", read, 40);
    print("  of an open: strict parse", strict, 40);
    print("  of an open: records from the tree", records, 40);
    print("  of an open: the answer's text", answer, 40);
    print("  of an open: strict parse noting the text's form", noting_form, 40);
    {
      const auto app_parts = json::detail::parts_setting();
      auto parse_roads = measure_in_turn(runs, {
          [&] {
            json::detail::set_parts_setting({SIZE_MAX, 0});
            bool compact = false;
            check(json::parse_strict(text, compact).ok() && compact, "strict parse noting the form");
          },
          [&] {
            json::detail::set_parts_setting(app_parts);
            bool compact = false;
            check(json::parse_strict(text, compact).ok() && compact, "strict parse noting the form");
          },
      });
      json::detail::set_parts_setting(app_parts);
      print("  of an open: the same in one pass", parse_roads[0], 40);
      print("  of an open: the same in parts", parse_roads[1], 40);
    }
    print("  of an open: records compared with the tree", same_text, 40);
    // The element list's three walks in 1 to 4 parts at once, in turn, so
    // that the load moves every part count alike.
    {
      const model::ListParts app_parts = model::list_parts();
      std::vector<std::function<void()>> walks;
      for (std::size_t parts = 1; parts <= 4; ++parts) {
        walks.push_back([&, parts] {
          model::set_list_parts({app_parts.threshold, parts, parts});
          check(model::from_tree<model::BoardData>(doc->root()).ok(), "records");
        });
        walks.push_back([&, parts] {
          model::set_list_parts({app_parts.threshold, parts, parts});
          check(!model::to_compact(*opened).empty(), "answer");
        });
        walks.push_back([&, parts] {
          model::set_list_parts({app_parts.threshold, parts, parts});
          check(model::writes_as_tree(*opened, doc->root()), "records write as the tree");
        });
      }
      const auto in_parts = measure_in_turn(runs, walks);
      model::set_list_parts(app_parts);
      for (std::size_t parts = 1; parts <= 4; ++parts) {
        const std::string name = "  in " + std::to_string(parts) + " part" + (parts > 1 ? "s" : "") + ": ";
        print((name + "records from the tree").c_str(), in_parts[(parts - 1) * 3], 40);
        print((name + "the answer's text").c_str(), in_parts[(parts - 1) * 3 + 1], 40);
        print((name + "records compared").c_str(), in_parts[(parts - 1) * 3 + 2], 40);
      }
    }
    print_floor("get_board against its floor", open, floor, 1.5);
    print_floor("get_board of another's file against the floor", open_fresh, floor, 1.5);
  }

  // A save after an open, as the page saves the board it opened: the save
  // lets go of the open's snapshot of the elements; in turn with a save that
  // has none to let go (the one before took it).
  {
    std::vector<std::string> after_open, alone;
    for (int i = 0; i < runs; ++i) {
      after_open.push_back(body_with_name(6000 + i));
      alone.push_back(body_with_name(7000 + i));
    }
    std::vector<double> after_open_ms, alone_ms;
    for (int i = 0; i < runs; ++i) {
      check(run_command(app, "get_board", R"({"boardId":"bench-board"})").size() > 1000, "get_board");
      auto t0 = Clock::now();
      check(run_command(app, "save_board", std::move(after_open[static_cast<std::size_t>(i)])) == "true", "save");
      after_open_ms.push_back(bench::ms_since(t0));
      t0 = Clock::now();
      check(run_command(app, "save_board", std::move(alone[static_cast<std::size_t>(i)])) == "true", "save");
      alone_ms.push_back(bench::ms_since(t0));
    }
    std::printf("save_board after an open (its snapshot let go)  median %7.2f ms; the next save, none to let go "
                "%7.2f ms\n",
                bench::median(after_open_ms), bench::median(alone_ms));
  }

  // An older file whose elements lack their sync keys: the open fills them
  // in, keeping the rest of the file as written, and writes it back.
  {
    const fs::path file = app_dir / "local" / "boards" / "board-bench-board.json";
    std::string older = model::to_compact(data);
    for (const std::string key : {",\"syncVersion\":1,\"synced\":true", ",\"synced\":true,\"syncVersion\":1"}) {
      // One pass that copies what is kept: finding from the start and erasing
      // in place each time took most of this benchmark's run.
      std::string kept;
      kept.reserve(older.size());
      std::size_t from = 0;
      for (std::size_t at; (at = older.find(key, from)) != std::string::npos; from = at + key.size())
        kept.append(older, from, at - from);
      kept.append(older, from, std::string::npos);
      older = std::move(kept);
    }
    auto migrate = measure(runs, [&] {
      check(files::atomic_write(file, older).ok(), "older file");
      check(run_command(app, "get_board", R"({"boardId":"bench-board"})").size() > 1000, "get_board");
    });
    print("get_board with write-back, 10,000 elements", migrate, 200);
    check(files::atomic_write(file, model::to_compact(data)).ok(), "file back");
  }

  // Patches start from the snapshot that get_board left.
  run_command(app, "get_board", R"({"boardId":"bench-board"})");
  std::vector<std::string> patch_bodies;
  for (int round = 0; round < runs; ++round) {
    std::string changed;
    for (int i = 0; i < 10; ++i) {
      auto e = make_element(round * 10 + i);
      e.common().x += 1;
      changed += (i ? "," : "") + model::to_compact(e);
    }
    patch_bodies.push_back("{\"board\":" + model::to_compact(data.board) + ",\"changed\":[" + changed +
                           "],\"removedIds\":[],\"viewport\":" + model::to_compact(*data.viewport) + "}");
  }
  int round = 0;
  flush0 = files::total_flush_nanoseconds();
  auto patch = measure(runs, [&] {
    check(run_command(app, "save_elements_patch", std::move(patch_bodies[round++])) == "true",
          "save_elements_patch");
  });
  double patch_flush = (files::total_flush_nanoseconds() - flush0) / 1e6 / runs;
  print("save_elements_patch, 10 of 10,000 (command)", patch, 10, patch_flush);

  {
    model::BoardList list = storage::default_board_list();
    for (int i = 0; i < bench::sized(2000, 20); ++i) {
      model::Board b = data.board;
      b.id = "listed-" + std::to_string(i);
      b.name = "Listed board " + std::to_string(i);
      b.sortKey = "a" + std::to_string(i);
      b.cloudId = "c0ffee00-0000-4000-8000-" + std::to_string(100000000000 + i);
      b.settings = model::BoardSettings{model::BackgroundColors{"#ffffff", "#000000"}, "#ffe066", std::nullopt};
      list.boards.push_back(b);
    }
    check(files::atomic_write(app_dir / "local" / "boards.json", storage::serialize_board_list_pretty(list)).ok(),
          "list seed");
  }
  auto listing = measure(runs, [&] { check(run_command(app, "list_boards", "{}").size() > 1000, "list_boards"); });
  print("list_boards, 2,000 boards (command)", listing, 20);
  // The save again with boards.json of that size, as a user with many boards
  // has it: the list is read, given the board's entry and written beside the
  // board's file, in turn with the save's floor.
  {
    std::vector<std::string> bodies;
    for (int i = 0; i < runs; ++i) bodies.push_back(body_with_name(5000 + i));
    const std::string bytes = model::to_compact(data);
    const fs::path floor_file = app_dir / "stages" / "board-floor.json";
    int n = 0;
    auto turns = measure_in_turn(runs, {
        [&] { check(run_command(app, "save_board", std::move(bodies[n++])) == "true", "save_board"); },
        [&] { write_floor(floor_file, bytes); },
    });
    print_floor("save_board, 2,000 boards listed, against floor", turns[0], turns[1], 2);
  }

  fs::remove_all(app_dir);
  return 0;
}
