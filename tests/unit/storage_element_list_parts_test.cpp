// Opening and saving a board whose element list is read and written in
// parts at once gives what the one-by-one road gives: the same answer, the
// same file written (or left alone), the same fix-ups and refusals.
#include <cstdint>

#include "storage/board_bookkeeping.h"
#include "storage/element_checks.h"
#include "storage/open_board.h"
#include "storage/save_board.h"
#include "storage_test_support.h"

using namespace storage_test;
using namespace quenza::storage;

namespace {

// The first number is the list length from which work is split. SIZE_MAX is never reached, so this
// setting always takes the one-by-one road that the others are compared with.
constexpr model::ListParts kOneByOne{SIZE_MAX, 1, 1};
constexpr model::ListParts kInParts{2, 4, 4};
// The app's own part counts (0: as many as it takes), from two items on.
constexpr model::ListParts kAsTheApp{2, 0, 0};

class StorageElementListParts : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    fs::create_directories(boards_dir());
    fs::create_directories(local() / "images");
  }
  void TearDown() override {
    // The part setting is shared by the whole process, so without this the last one chosen would
    // carry over into later tests.
    model::set_list_parts(saved_);
    StorageTest::TearDown();
  }

  // 40 elements of several kinds; the one at `older` without its sync keys,
  // as files of older versions hold them, and those at `bad` with a zIndex
  // that is text.
  std::string board_file(std::size_t older, std::vector<std::size_t> bad = {}) {
    // The file is put together as text because the cases need elements that the model would not
    // write itself. An index of SIZE_MAX for `older` matches no element and leaves them all
    // current.
    std::string s = "{\"board\":" + model::to_compact(board("lp", 3)) + ",\"elements\":[";
    for (std::size_t k = 0; k < 40; ++k) {
      const std::string id = "e" + std::to_string(k);
      model::SwatchElement swatch = with_geometry(model::SwatchElement{}, id);
      swatch.color = "#aabbcc";
      model::Element e = k % 3 == 0   ? note(id, "note " + std::to_string(k))
                         : k % 3 == 1 ? image(id, "pic-" + std::to_string(k) + ".png", "thumb.png")
                                      : model::Element(swatch);
      std::string text = model::to_compact(e);
      // Cuts the element's tail, so it relies on the two sync keys being written last. If that
      // order changed, find would give npos and replace would throw rather than leave the element
      // quietly current.
      if (k == older) text.replace(text.find(",\"syncVersion\":1,\"synced\":false}"), std::string::npos, "}");
      if (std::find(bad.begin(), bad.end(), k) != bad.end())
        text.replace(text.find("\"zIndex\":0"), 10, "\"zIndex\":\"top\"");
      s += (k ? "," : "") + text;
    }
    return s + "]}";
  }

  // What one opening leaves to compare. Answer and error share a string, so a refusal is compared
  // in the same way as a success; `records` stays empty when the board does not open.
  struct Opened {
    std::string answer_or_error;
    std::string file_after;
    bool migrated_logged = false;
    std::optional<model::BoardData> records;
  };
  Opened open_on(model::ListParts parts, const std::string& file) {
    model::set_list_parts(parts);
    spit(board_path("lp"), file);
    // Drops what the previous opening remembered. Both roads then start from the same file with
    // nothing known about the board, and the log holds only this opening's lines.
    forget_known_sync_version("lp");
    forget_element_snapshot("lp");
    {
      std::lock_guard lock(log_mutex);
      logs.clear();
    }
    Opened o;
    auto answer = get_board_text(roots(), "lp");
    o.answer_or_error = answer ? *answer : "error: " + answer.message();
    o.file_after = slurp(board_path("lp"));
    o.migrated_logged = logged("Migrated legacy element shapes in board lp");
    forget_known_sync_version("lp");
    // A second opening, now as records, of the file as the first one left it.
    if (auto again = get_board(roots(), "lp")) o.records = std::move(again).value();
    return o;
  }

  model::ListParts saved_ = model::list_parts();
};

}  // namespace

TEST_F(StorageElementListParts, OpensAsOneByOne) {
  struct Case {
    std::string name;
    std::string file;
    bool opens;
    bool written_back;
  } cases[] = {
      {"every element current", board_file(SIZE_MAX), true, false},
      {"an older element in the last part only", board_file(37), true, true},
      {"an older element in the first part only", board_file(2), true, true},
      {"bad elements in a late and an earlier part", board_file(30, {33, 11}), false, false},
  };
  // With 40 elements in four even parts of ten, 2 and 37 fall in the first and last part, and 11
  // and 33 in different ones. The error has to name 11, the earlier in the list, whichever part
  // finishes first.
  for (const auto& c : cases) for (const auto parts : {kInParts, kAsTheApp}) {
    SCOPED_TRACE(c.name + (parts.parts ? ", 4 parts" : ", as the app has it"));
    const Opened want = open_on(kOneByOne, c.file);
    const Opened got = open_on(parts, c.file);
    EXPECT_EQ(got.answer_or_error, want.answer_or_error);
    EXPECT_EQ(got.file_after, want.file_after);
    EXPECT_EQ(got.migrated_logged, want.migrated_logged);
    ASSERT_EQ(got.records.has_value(), want.records.has_value());
    if (want.records) {
      EXPECT_TRUE(*got.records == *want.records);
    }

    // The comparisons above show only that both roads agree. These pin down what they agree on, so
    // a mistake common to both is caught too.
    EXPECT_EQ(got.records.has_value(), c.opens);
    EXPECT_EQ(got.migrated_logged, c.written_back);
    EXPECT_EQ(got.file_after != c.file, c.written_back) << "a file is rewritten only when it was brought up to date";
    if (!c.opens) {
      EXPECT_EQ(got.answer_or_error,
                "error: Failed to parse board data: invalid type: string \"top\", expected i32 at [11].zIndex");
    } else {
      EXPECT_EQ(got.answer_or_error, model::to_compact(*got.records));
    }
  }
}

TEST_F(StorageElementListParts, SavesTheFileOfOneByOne) {
  model::set_list_parts(kOneByOne);
  auto data = model::from_text<model::BoardData>(board_file(SIZE_MAX));
  ASSERT_TRUE(data) << data.message();
  std::string want;
  for (const auto parts : {kOneByOne, kInParts, kAsTheApp}) {
    model::set_list_parts(parts);
    // Each save has to start without a file and without a known version. Otherwise the later
    // rounds would be saves over the earlier round's board.
    forget_known_sync_version("lp");
    fs::remove(board_path("lp"));
    ASSERT_TRUE(save_board(roots(), *data).ok());
    const std::string file = slurp(board_path("lp"));
    // The first round goes one by one and sets the text that the other two must match.
    if (want.empty()) want = file;
    EXPECT_EQ(file, want);
    auto reread = model::from_text<model::BoardData>(file);
    ASSERT_TRUE(reread) << reread.message();
    EXPECT_EQ(reread->elements.size(), 40u);
  }
}

// A save's clean-ups and checks over a long list: the same cleaned elements,
// and the first refusal in list order when several parts refuse one.
TEST_F(StorageElementListParts, ChecksAsOneByOne) {
  // Elements at `narrow` get a negative width and those at `far` an x beyond the range. Images
  // stand at odd places and notes at even ones, which is why the checks at the end look at 1 and
  // 0.
  auto list = [](std::vector<std::size_t> narrow, std::vector<std::size_t> far) {
    std::vector<model::Element> out;
    for (std::size_t k = 0; k < 40; ++k) {
      const std::string id = "e" + std::to_string(k);
      // Sources a save refuses and replaces, and synced flags it clears.
      model::Element e = k % 2 ? image(id, "file:///etc/passwd", "javascript:alert(1)") : note(id, "n");
      e.common().synced = true;
      if (std::find(narrow.begin(), narrow.end(), k) != narrow.end()) e.common().width = -1;
      if (std::find(far.begin(), far.end(), k) != far.end()) e.common().x = 1e300;
      out.push_back(std::move(e));
    }
    return out;
  };
  const std::optional<fs::path> images_dir = local() / "images";
  struct Case {
    std::string name;
    std::vector<model::Element> elements;
    std::string refusal;  // empty when the list passes
  } cases[] = {
      {"every element passes, some cleaned", list({}, {}), ""},
      {"refusals in a late and an earlier part", list({33}, {12}), "Element 'e12': x value"},
      {"two refusals in one part", list({21}, {22}), "Element 'e21': width must be a positive finite number"},
      {"the last element refused", list({39}, {}), "Element 'e39': width"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The clean-up changes the list in place, so each road needs its own copy of the case.
    auto want = c.elements;
    model::set_list_parts(kOneByOne);
    const auto want_result = clean_and_check_elements(want, images_dir);
    auto got = c.elements;
    model::set_list_parts(kInParts);
    const auto got_result = clean_and_check_elements(got, images_dir);
    ASSERT_EQ(got_result.ok(), want_result.ok());
    ASSERT_EQ(got_result.ok(), c.refusal.empty());
    if (!want_result.ok()) {
      EXPECT_EQ(got_result.message(), want_result.message());
      // Both roads could agree on the wrong element, so the start of the message is checked as
      // well: with 12 and 33 refused it names e12, and with 21 and 22 it names e21.
      EXPECT_EQ(got_result.message().rfind(c.refusal, 0), 0u) << got_result.message();
      continue;
    }
    EXPECT_TRUE(got == want);
    const auto* cleaned = got[1].get_if<model::ImageElement>();
    ASSERT_TRUE(cleaned);
    EXPECT_EQ(cleaned->src, PLACEHOLDER_IMAGE_SRC);
    EXPECT_FALSE(cleaned->thumbnailSrc);
    EXPECT_FALSE(got[0].common().synced);
  }
}
