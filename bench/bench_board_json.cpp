// Reading and writing a board file of 10,000 elements of all nine kinds:
// our strict typed read and compact write, next to Boost.JSON's plain parse
// and serialise of the same text. Prints MB/s (10^6 bytes per second) and the
// ratio of strict reading to plain parsing.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>

#include "bench_timing.h"
#include "json/json.h"
#include "model/model.h"

namespace {

using namespace quenza::model;

// Starts from 36 dashes and overwrites the other 32 positions, each with the low four bits of a
// fresh draw, so one id costs 32 draws. Positions 8, 13, 18 and 23 keep their dash, giving the
// 8-4-4-4-12 shape.
std::string uuid(std::mt19937_64& rng) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string s(36, '-');
  for (int k = 0; k < 36; ++k)
    if (k != 8 && k != 13 && k != 18 && k != 23) s[k] = hex[rng() & 15];
  return s;
}

// Coordinates as the editor leaves them: mostly two decimals, some whole.
double coord(std::mt19937_64& rng) {
  // The remainder is cast to signed before a million is taken off; in unsigned arithmetic the
  // lower half would wrap to huge values. A remainder of 1234567 becomes 234567 and then 2345.67,
  // and the range is -10000.00 to 9999.99.
  double v = static_cast<double>(static_cast<int64_t>(rng() % 2000000) - 1000000) / 100.0;
  return (rng() % 4 == 0) ? std::round(v) : v;
}

// Fills the fields that all nine kinds share. The draws come in a fixed order from the one
// generator, so adding, removing or moving a draw here changes this element's later values and the
// elements after it. locked and opacity are set on about a third of the elements each, so the text
// holds elements with and without them.
void common(ElementCommon& e, std::mt19937_64& rng, int z) {
  e.id = uuid(rng);
  e.x = coord(rng);
  e.y = coord(rng);
  e.width = 50 + static_cast<double>(rng() % 800);
  e.height = 50 + static_cast<double>(rng() % 600);
  // About one element in five is rotated, by -100 to just under 100; only those take the two extra
  // draws of coord.
  e.rotation = rng() % 5 == 0 ? coord(rng) / 100 : 0;
  e.zIndex = z;
  if (rng() % 3 == 0) e.locked = false;
  if (rng() % 3 == 0) e.opacity = 0.85;
  e.syncVersion = 1 + static_cast<int32_t>(rng() % 40);
  e.synced = rng() % 2 == 0;
}

// The fixed seed makes the board, and so the text measured, the same on each run with the same
// count, which keeps figures from different runs comparable.
BoardData generate_board(std::size_t count) {
  std::mt19937_64 rng(1234);
  BoardData data;
  data.board.id = uuid(rng);
  data.board.name = "Benchmark board";
  data.board.createdAt = "2026-12-21T10:00:00.123+00:00";
  data.board.updatedAt = "2026-12-21T11:00:00.456+00:00";
  data.board.settings = BoardSettings{BackgroundColors{"#fafafa", "#111111"}, "#fef3c7", std::nullopt};
  data.viewport = ViewportState{0.75, -1234.5, 678.25};
  data.elements.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    int z = static_cast<int>(k);
    // The kinds take turns by index. With 10,000 elements that is 1,111 of each kind plus one more
    // image, since 9 * 1111 = 9999.
    switch (k % 9) {
      case 0: {
        ImageElement e;
        common(e, rng, z);
        e.src = "images/" + uuid(rng) + ".webp";
        e.originalWidth = 1920;
        e.originalHeight = 1080;
        e.thumbnailSrc = "images/thumbs/" + uuid(rng) + ".webp";
        // Images sit at k = 0, 9, 18, 27 and so on, so k is odd for every second one: 9 and 27 get
        // a crop, 0 and 18 do not.
        if (k % 2) e.crop = CropRect{0.1, 0.05, 0.8, 0.9};
        e.title = "Reference shot";
        data.elements.emplace_back(std::move(e));
        break;
      }
      case 1: {
        NoteElement e;
        common(e, rng, z);
        e.title = "Idea";
        // The quotes, line break and tab have to be escaped on writing and unescaped on reading,
        // and the umlaut takes more than one byte in UTF-8, so strings are not all plain runs of
        // ASCII.
        e.content = "A note about lighting, colour and \"mood\".\nSecond line with ümlauts and a tab\t.";
        e.color = "#fde68a";
        e.colorSlotIndex = 2;
        data.elements.emplace_back(std::move(e));
        break;
      }
      case 2: {
        TodoElement e;
        common(e, rng, z);
        for (int i = 0; i < 4; ++i)
          e.items.push_back(TodoItem{uuid(rng), "Task number " + std::to_string(i), i % 2 == 0,
                                     i == 3 ? std::optional<int64_t>(1) : std::nullopt});
        e.title = "Shopping";
        data.elements.emplace_back(std::move(e));
        break;
      }
      case 3: {
        SwatchElement e;
        common(e, rng, z);
        e.color = "#3b82f6";
        e.title = "Primary";
        data.elements.emplace_back(std::move(e));
        break;
      }
      case 4: {
        DrawingElement e;
        common(e, rng, z);
        for (int s = 0; s < 2; ++s) {
          DrawingStroke st;
          st.color = "#111827";
          st.alpha = 0.9;
          st.width = 3;
          // Gives 32 pairs, pushed flat as 64 numbers per stroke and 128 per drawing, which makes
          // this kind heavy on number parsing and formatting.
          for (int p = 0; p < 2 + 3 * 10; ++p) {
            st.points.push_back(coord(rng) / 10);
            st.points.push_back(coord(rng) / 10);
          }
          e.strokes.push_back(std::move(st));
        }
        e.viewWidth = 800;
        e.viewHeight = 600;
        data.elements.emplace_back(std::move(e));
        break;
      }
      case 5: {
        GuideElement e;
        common(e, rng, z);
        e.guideKind = "armature";
        e.enabledLines = {"diag-tl-br", "diag-tr-bl", "half-tl-right", "v-1-2", "h-1-2"};
        e.lineColor = "#808080";
        e.lineWidth = 2;
        data.elements.emplace_back(std::move(e));
        break;
      }
      case 6: {
        ColumnElement e;
        common(e, rng, z);
        e.title = "Column";
        // The child ids are freshly drawn, so they do not refer to elements of this board; the
        // same holds for the attached end of a connector.
        for (int c = 0; c < 5; ++c) e.children.push_back(uuid(rng));
        e.padding = 16;
        e.titleFontSize = 18;
        data.elements.emplace_back(std::move(e));
        break;
      }
      case 7: {
        LinkElement e;
        common(e, rng, z);
        e.linkType = "url";
        e.url = "https://example.com/articles/" + uuid(rng);
        e.label = "An article";
        e.previewImageSrc = "icon:globe";
        data.elements.emplace_back(std::move(e));
        break;
      }
      default: {
        ConnectorElement e;
        common(e, rng, z);
        e.startEndpoint = ConnectorEndpoint{AttachedEndpoint{uuid(rng), "right-center"}};
        e.endEndpoint = ConnectorEndpoint{FreeEndpoint{coord(rng), coord(rng)}};
        e.lineColor = "#333333";
        e.arrowDirection = "end";
        e.lineType = "quadratic";
        e.controlPoint = ControlPoint{coord(rng), coord(rng)};
        e.label = "leads to";
        data.elements.emplace_back(std::move(e));
        break;
      }
    }
  }
  return data;
}

// Builds the text on the first call and hands out the same string afterwards. main calls it before
// the benchmarks run, so generating the board falls outside the timed loops.
const std::string& board_text() {
  static const std::string text = to_compact(generate_board(quenza::bench::sized(10000, 100)));
  return text;
}

// Call it after the timed loop, when state.iterations() is the full count. The writers too are
// rated by the size of board_text, not of their own output. The rate counter divides by CPU time,
// as no benchmark here asks for real time, while the summary uses real time, so the two can differ
// a little.
void set_rate(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * board_text().size()));
  state.counters["MB/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(board_text().size()) / 1e6,
      benchmark::Counter::kIsRate);
}

void BM_TypedRead(benchmark::State& state) {
  const std::string& text = board_text();
  for (auto _ : state) {
    auto r = from_text<BoardData>(text);
    if (!r) state.SkipWithError(r.message().c_str());
    benchmark::DoNotOptimize(r);
  }
  set_rate(state);
}

// Stops at the result of parse_strict and builds no BoardData. It appears in the console table but
// not in the summary.
void BM_StrictParseTreeOnly(benchmark::State& state) {
  const std::string& text = board_text();
  for (auto _ : state) {
    auto r = quenza::json::parse_strict(text);
    benchmark::DoNotOptimize(r);
  }
  set_rate(state);
}

// The board is read once before the loop, so only the writing is timed.
void BM_CompactWrite(benchmark::State& state) {
  auto data = from_text<BoardData>(board_text());
  for (auto _ : state) {
    std::string out = to_compact(*data);
    benchmark::DoNotOptimize(out);
  }
  set_rate(state);
}

// The tree is freed at the end of each pass inside the loop, so its release is part of the time,
// as the release of the result is in BM_TypedRead.
void BM_BoostParse(benchmark::State& state) {
  const std::string& text = board_text();
  for (auto _ : state) {
    boost::json::value v = boost::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  set_rate(state);
}

void BM_BoostSerialize(benchmark::State& state) {
  boost::json::value v = boost::json::parse(board_text());
  for (auto _ : state) {
    std::string out = boost::json::serialize(v);
    benchmark::DoNotOptimize(out);
  }
  set_rate(state);
}

// Has to stay above the registrations: they run as initialisers in the order of this file, and
// would otherwise read the value before it is set.
const double kMinTime = quenza::bench::sized(1.0, 0.01);
BENCHMARK(BM_TypedRead)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(BM_StrictParseTreeOnly)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(BM_BoostParse)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(BM_CompactWrite)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(BM_BoostSerialize)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);

// Keeps each run's time per iteration for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // By benchmark name; with --benchmark_repetitions the median counts.
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the single runs come first and each overwrites the last, then the median
    // replaces them; medians_ keeps a later single run from undoing that. Other aggregates, such
    // as mean and standard deviation, are passed over. Without repetitions the plain run's time
    // stays.
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      // The bare function name, without the min_time suffix of the printed name, so the lookups in
      // main match.
      const std::string name = r.run_name.function_name;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type == Run::RT_Iteration && medians_.count(name)) continue;
      if (r.run_type == Run::RT_Aggregate && !median) continue;
      if (median) medians_.insert(name);
      // The adjusted time is in the unit of the registration, which is milliseconds for all five,
      // so 1e3 turns it into seconds. Registering one with another unit would make its summary
      // wrong.
      seconds_[name] = r.GetAdjustedRealTime() / 1e3;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Returns 0 for a benchmark with no recorded time, for instance one left out by
  // --benchmark_filter. A 5 MB text at 0.05 s per pass gives 100 MB/s.
  double mb_per_s(const std::string& name) const {
    auto it = seconds_.find(name);
    return it == seconds_.end() ? 0 : static_cast<double>(board_text().size()) / 1e6 / it->second;
  }
  double seconds(const std::string& name) const {
    auto it = seconds_.find(name);
    return it == seconds_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> seconds_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("board file: %d elements of 9 kinds, %.2f MB\n", quenza::bench::sized(10000, 100), board_text().size() / 1e6);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nsummary (MB = 10^6 bytes):\n");
  std::printf("  strict typed read   %8.1f MB/s\n", reporter.mb_per_s("BM_TypedRead"));
  std::printf("  boost::json::parse  %8.1f MB/s\n", reporter.mb_per_s("BM_BoostParse"));
  std::printf("  compact write       %8.1f MB/s\n", reporter.mb_per_s("BM_CompactWrite"));
  std::printf("  boost serialize     %8.1f MB/s\n", reporter.mb_per_s("BM_BoostSerialize"));
  double read = reporter.seconds("BM_TypedRead");
  double parse = reporter.seconds("BM_BoostParse");
  // Both times are 0 unless their benchmark ran, so this also guards the division. A ratio above 1
  // means the strict read is the slower one.
  if (read > 0 && parse > 0)
    std::printf("  strict read time / plain parse time: %.2f\n", read / parse);
  benchmark::Shutdown();
}
