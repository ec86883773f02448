// The save_board command reads its element records in runs at once and
// cleans, checks and writes each run on the run's own thread. Whatever it
// is given, it answers what the one-by-one road answers, writes the same
// board file and boards.json, and keeps and logs the same on-disk cloud
// sources; and it falls back to that road where it must.
#include <cstdint>

#include "model_test_support.h"
#include "storage/board_bookkeeping.h"
#include "storage/save_board.h"
#include "storage_command_fixture.h"

using namespace storage_test;
using quenza::testing::RecordedAnswer;
using namespace quenza::storage;

namespace {

// The one-by-one road: no list is long enough for runs.
constexpr model::ListParts kOneByOne{SIZE_MAX, 1, 1};
// Runs from two elements on, four of them.
constexpr model::ListParts kInRuns{2, 4, 4};

class SaveBoardInRuns : public StorageCommandTest {
 protected:
  void TearDown() override {
    model::set_list_parts(saved_);
    StorageCommandTest::TearDown();
  }

  struct Outcome {
    std::string answer;  // the answer's text, "error: ..." for a refusal
    std::string file;    // the board's file after the save
    std::string list;    // boards.json after it
    std::string seed_file;  // the board's file before the save
    std::vector<std::string> kept;  // the on-disk sources kept, as logged
    std::uint64_t saves_in_runs = 0;
  };

  // `args` saved after a first save of `seed` (which leaves the board's
  // file and this process's memory of its cloud sources), from a data
  // folder of nothing else.
  Outcome save_on(model::ListParts parts, const std::string& seed, const std::string& args,
                  bool file_of_another = false) {
    model::set_list_parts(parts);
    fs::remove_all(local());
    forget_known_sync_version("board-1");
    forget_element_snapshot("board-1");
    EXPECT_EQ(run_command("save_board", seed).text, "true");
    const std::string seed_file = slurp(board_path("board-1"));
    // Written again as another writer would: this process no longer knows
    // the file's cloud sources and reads them from it.
    if (file_of_another) {
      fs::remove(board_path("board-1"));
      spit(board_path("board-1"), seed_file);
    }
    {
      std::lock_guard lock(log_mutex);
      logs.clear();
    }
    const std::uint64_t runs_before = saves_from_runs();
    Outcome o;
    o.seed_file = seed_file;
    const RecordedAnswer a = run_command("save_board", args);
    o.answer = a.kind == RecordedAnswer::error ? "error: " + a.text : a.text;
    o.saves_in_runs = saves_from_runs() - runs_before;
    o.file = slurp(board_path("board-1"));
    o.list = slurp(boards_json());
    std::lock_guard lock(log_mutex);
    for (const auto& l : logs)
      if (l.message.find("keeping the on-disk") != std::string::npos) o.kept.push_back(l.message);
    return o;
  }

  model::ListParts saved_ = model::list_parts();
};

// Every kind of element, three times over (27, in four runs of 6 or 7): the
// copies' ids made unique, and their connectors, parents and groups still
// naming the first copy's elements, in another run.
model::BoardData all_kinds_thrice() {
  auto one = model::from_text<model::BoardData>(model::testing::data_file("board_all_kinds.compact.json"));
  EXPECT_TRUE(one) << one.message();
  model::BoardData d = *one;
  d.elements.clear();
  // The fixture's note holds what the reader keeps and a save refuses.
  for (model::Element& e : one->elements)
    if (auto* n = e.get_if<model::NoteElement>()) {
      n->y = 20;
      n->height = 80;
      n->content = "line one\nline two";
    }
  for (int copy = 0; copy < 3; ++copy)
    for (model::Element e : one->elements) {
      if (copy) e.common().id += "-copy" + std::to_string(copy);
      d.elements.push_back(std::move(e));
    }
  return d;
}

std::string args_of(const model::BoardData& d) { return "{\"boardData\":" + model::to_compact(d) + "}"; }

// The same with element k's text changed: its first `from` made `to`.
std::string args_with(const model::BoardData& d, std::size_t k, std::string_view from, std::string_view to) {
  std::string text = "{\"boardData\":{\"board\":" + model::to_compact(d.board) + ",\"elements\":[";
  for (std::size_t i = 0; i < d.elements.size(); ++i) {
    std::string e = model::to_compact(d.elements[i]);
    if (i == k) {
      const auto at = e.find(from);
      EXPECT_NE(at, std::string::npos) << e;
      e.replace(at, from.size(), to);
    }
    text += (i ? "," : "") + e;
  }
  return text + "]}}";
}

TEST_F(SaveBoardInRuns, AnswersWritesAndKeepsWhatTheOneByOneRoadDoes) {
  const model::BoardData base = all_kinds_thrice();
  // The board's file as the first save leaves it: its images' cloud paths
  // are what the next saves keep over other incoming values.
  const std::string seed = args_of(base);

  auto changed = [&](auto&& change) {
    model::BoardData d = base;
    change(d);
    return args_of(d);
  };
  auto stale_src = [](model::Element& e) {
    auto* img = e.get_if<model::ImageElement>();
    ASSERT_TRUE(img);
    img->src = "blob:stale";
    img->thumbnailSrc.reset();
  };
  auto narrow = [](model::Element& e) { e.common().width = -1; };
  struct Case {
    std::string name;
    std::string args;
    bool in_runs;  // whether the save takes the road in runs
    bool file_of_another = false;  // the board's file not this process's write
    bool keeps = false;  // whether on-disk cloud sources win over incoming ones
  } cases[] = {
      {"every kind, references across runs", changed([](model::BoardData& d) { d.board.name = "Renamed"; }), true},
      {"stale image sources in the first and last runs, kept from disk",
       changed([&](model::BoardData& d) {
         stale_src(d.elements[0]);
         stale_src(d.elements[18]);
       }),
       true, false, true},
      {"stale image sources over a file another wrote",
       changed([&](model::BoardData& d) {
         stale_src(d.elements[9]);
         stale_src(d.elements[18]);
       }),
       true, true, true},
      {"no image over a file another wrote",
       changed([](model::BoardData& d) {
         std::erase_if(d.elements, [](const model::Element& e) { return e.is<model::ImageElement>(); });
       }),
       true, true},
      {"the same ids in every run", [&] {
         model::BoardData d = base;
         for (std::size_t k = 9; k < d.elements.size(); ++k) d.elements[k].common().id = d.elements[k % 9].id();
         return args_of(d);
       }(), true},
      {"a refused element in the first run", changed([&](model::BoardData& d) { narrow(d.elements[1]); }), true},
      {"a refused element in the middle run", changed([&](model::BoardData& d) { narrow(d.elements[13]); }), true},
      {"refused elements in the last and a middle run, the earlier first",
       changed([&](model::BoardData& d) {
         narrow(d.elements[24]);
         d.elements[15].common().x = 1e300;
       }),
       true},
      {"a refused board name before a refused element",
       changed([&](model::BoardData& d) {
         d.board.name = "<b>";
         narrow(d.elements[20]);
       }),
       true},
      {"an element that does not read in the first run", args_with(base, 2, "\"x\":", "\"x\":\"far\",\"y0\":"), false},
      {"an element that does not read in the middle run", args_with(base, 13, "\"zIndex\":", "\"zIndex\":true,\"z\":"),
       false},
      {"an element that does not read in the last run", args_with(base, 26, "\"type\":\"", "\"type\":\"nope"), false},
      {"an element that does not read after a refused one",
       [&] {
         model::BoardData d = base;
         narrow(d.elements[1]);
         return args_with(d, 25, "\"id\":", "\"id\":7,\"i\":");
       }(),
       false},
      {"elements that are no list", R"({"boardData":{"board":)" + model::to_compact(base.board) + R"(,"elements":{}}})",
       false},
      {"a board too short for runs", changed([](model::BoardData& d) { d.elements.resize(1); }), false},
      {"a board of no file yet", changed([](model::BoardData& d) { d.board.id = "board-2"; }), true},
      {"a board id that is refused", changed([](model::BoardData& d) { d.board.id = "../x"; }), true},
      {"a board that is no object", R"({"boardData":{"board":[1],"elements":[]}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome want = save_on(kOneByOne, seed, c.args, c.file_of_another);
    EXPECT_EQ(want.saves_in_runs, 0u);
    EXPECT_EQ(!want.kept.empty(), c.keeps);
    const Outcome got = save_on(kInRuns, seed, c.args, c.file_of_another);
    EXPECT_EQ(got.saves_in_runs, c.in_runs ? 1u : 0u);
    EXPECT_EQ(got.answer, want.answer);
    EXPECT_EQ(got.file, want.file);
    EXPECT_EQ(got.list, want.list);
    EXPECT_EQ(got.kept, want.kept);
  }
}

// What the cases above stand on: the save in runs writes what it was given,
// cleaned, keeps the on-disk cloud sources, and refuses in the one-by-one
// road's words.
TEST_F(SaveBoardInRuns, SavesTheElementsCleanedWithTheirSourcesKept) {
  model::BoardData base = all_kinds_thrice();
  const std::string seed = args_of(base);
  model::BoardData next = base;
  next.board.name = "Renamed";
  auto* img = next.elements[9].get_if<model::ImageElement>();
  ASSERT_TRUE(img);
  img->src = "blob:stale";
  const Outcome got = save_on(kInRuns, seed, args_of(next));
  EXPECT_EQ(got.saves_in_runs, 1u);
  EXPECT_EQ(got.answer, "true");
  auto written = model::from_text<model::BoardData>(got.file);
  ASSERT_TRUE(written) << written.message();
  ASSERT_EQ(written->elements.size(), 27u);
  EXPECT_EQ(written->board.name, "Renamed");
  EXPECT_EQ(written->elements[9].get_if<model::ImageElement>()->src,
            base.elements[9].get_if<model::ImageElement>()->src);
  EXPECT_EQ(got.kept.size(), 1u);
  for (std::size_t k = 0; k < 27; ++k) {
    EXPECT_EQ(written->elements[k].id(), base.elements[k].id());
    EXPECT_FALSE(written->elements[k].common().synced);
  }
  EXPECT_NE(got.list.find("\"Renamed\""), std::string::npos);

  next.elements[20].common().width = -1;
  const Outcome refused = save_on(kInRuns, seed, args_of(next));
  EXPECT_EQ(refused.answer.rfind("error: \"Element '" + next.elements[20].id() + "': width", 0), 0u)
      << refused.answer;
  EXPECT_EQ(refused.file, refused.seed_file) << "the file stays the seed's";
}

}  // namespace
