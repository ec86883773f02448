// Image migration and orphan clean-up over a real data root in a temporary
// folder.
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "storage/stale_write_guard.h"
#include "images/images.h"
#include "images_fixtures.h"
#include "runtime/runtime.h"
#include "data_roots/data_roots.h"

namespace quenza::images {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// The elements text is pasted between the brackets as it is, so callers join objects with commas
// themselves and must escape any quotes.
std::string board_json(const std::string& id, const std::string& elements) {
  return "{\"board\":{\"id\":\"" + id +
         "\",\"name\":\"N\",\"createdAt\":\"c\",\"updatedAt\":\"u\",\"syncVersion\":4},\"elements\":[" + elements +
         "]}";
}
// `extra` lands right before the closing brace and therefore has to start with its own comma, as
// in ,"thumbnailSrc":"a_thumb.webp".
std::string image_json(const std::string& id, const std::string& src, const std::string& extra = "") {
  return "{\"type\":\"image\",\"id\":\"" + id +
         "\",\"x\":0,\"y\":0,\"width\":10,\"height\":10,\"rotation\":0,\"zIndex\":0,\"src\":\"" + src +
         "\",\"originalWidth\":10,\"originalHeight\":10,\"syncVersion\":1,\"synced\":true" + extra + "}";
}
// The picture is named in previewImageSrc alone, so it counts as referenced just when the clean-up
// reads that field as well as src.
std::string link_json(const std::string& id, const std::string& preview) {
  return "{\"type\":\"link\",\"id\":\"" + id +
         "\",\"x\":0,\"y\":0,\"width\":10,\"height\":10,\"rotation\":0,\"zIndex\":0,\"linkType\":\"url\","
         "\"url\":\"https://e.example\",\"label\":\"L\",\"previewImageSrc\":\"" +
         preview + "\",\"syncVersion\":1,\"synced\":true}";
}

// Sets access and modification time alike, and on a link changes the link itself, not its target.
// A failed ASSERT here leaves this helper but not the calling test, which runs on.
void set_mtime(const fs::path& p, std::int64_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Lays out a data root named "local" in a temporary folder, with the images and boards folders
// made up front. The quarantine folder is not made here, so the tests that put files into it
// beforehand create it themselves.
class DataRootTest : public ::testing::Test {
 protected:
  DataRootTest()
      : roots_([p = dir_.path()]() -> Result<fs::path> { return p; }, [] { return std::optional<std::string>(); }) {
    fs::create_directories(images());
    fs::create_directories(boards());
  }
  fs::path root() const { return dir_.path() / "local"; }
  fs::path images() const { return root() / "images"; }
  fs::path boards() const { return root() / "boards"; }
  fs::path quarantine() const { return root() / "quarantine"; }
  void write_board(const std::string& id, const std::string& elements) {
    write_file(boards() / ("board-" + id + ".json"), board_json(id, elements));
  }
  // Writes just the list, not the board files, so a test can list a board that has no file.
  void write_list(const std::vector<std::string>& ids) {
    std::string boards_text;
    for (const auto& id : ids) {
      if (!boards_text.empty()) boards_text += ",";
      boards_text += "{\"id\":\"" + id + "\",\"name\":\"N\",\"createdAt\":\"c\",\"updatedAt\":\"u\",\"syncVersion\":4}";
    }
    write_file(root() / "boards.json", "{\"version\":\"0.4.0\",\"boards\":[" + boards_text + "]}");
  }
  // Parsing throws on text that is not JSON, so a board left half written fails the test here.
  boost::json::value board_doc(const std::string& id) {
    auto bytes = read_file(boards() / ("board-" + id + ".json"));
    return boost::json::parse(std::string(bytes.begin(), bytes.end()));
  }

  // Has to stay declared before roots_: members are built in this order, and roots_ copies the
  // folder's path while it is being built.
  TempDir dir_;
  data_roots::DataRoots roots_;
};

// ---------------------------------------------------------------------------
// Migration

struct Progress {
  std::mutex mutex;
  std::vector<std::string> events;
  // The sink keeps a pointer to this object, so a Progress must outlive the migration it is handed
  // to. The mutex covers events that arrive on another thread.
  EventSink sink() {
    return [this](std::string_view name, std::string payload) {
      std::lock_guard lock(mutex);
      EXPECT_EQ(name, "image-migration-progress");
      events.push_back(std::move(payload));
    };
  }
};

class ImageMigrationTest : public DataRootTest {
 protected:
  // Blocks until the migration has ended, which is why the tests can read `events` afterwards
  // without taking the mutex.
  Result<ImageMigrationResult> migrate(Progress& p) { return runtime::block_on(run_image_migration(roots_, p.sink())); }
};

TEST_F(ImageMigrationTest, NoBoardsListAnswersZerosAfterScanning) {
  Progress p;
  auto r = migrate(p);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(image_migration_result_json(*r), R"({"thumbnails_generated":0,"skipped":0,"errors":0,"error_messages":[]})");
  // Without a list the run stops after the scanning event; no "complete" event follows.
  EXPECT_EQ(p.events, std::vector<std::string>{R"({"phase":"scanning","processed":0,"total":0})"});
}

TEST_F(ImageMigrationTest, MakesMissingThumbnailsAndRecordsThemInTheBoard) {
  write_file(images() / "p1.png", png_of(800, 400));
  write_file(images() / "p3.jpg", jpeg_of(200, 100));
  // i1 and i3 get thumbnails, i2 fails because p2.png was not written, and i4 is the one skipped
  // since it already names a thumbnail. The web address, the nested path and the SVG of i5 to i7
  // appear in no counter, which leaves a total of 3.
  write_board("b1", image_json("i1", "p1.png", ",\"customKey\":{\"kept\":true}") + "," + image_json("i2", "p2.png") +
                        "," + image_json("i3", "p3.jpg") + "," +
                        image_json("i4", "p4.png", ",\"thumbnailSrc\":\"p4_thumb.webp\"") + "," +
                        image_json("i5", "https://example.com/y.png") + "," + image_json("i6", "user/obj.png") + "," +
                        image_json("i7", "v.svg"));
  // The second id is refused for its form, which counts as an error without stopping the run. Its
  // message carries the first 64 of the 120 characters and an ellipsis.
  write_list({"b1", std::string(120, 'x')});
  Progress p;
  auto r = migrate(p);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->thumbnails_generated, 2u);
  EXPECT_EQ(r->skipped, 1u);
  EXPECT_EQ(r->errors, 2u);
  EXPECT_EQ(r->error_messages,
            (std::vector<std::string>{"Invalid board id, skipped: " + std::string(64, 'x') + "\u2026",
                                      "Image file not found: p2.png"}));
  // `processed` counts the images finished before the current one, so i1 is announced with 0. The
  // failed i2 counts as processed too, which is how the last event reaches 3 with two thumbnails
  // made.
  EXPECT_EQ(p.events, (std::vector<std::string>{
                          R"({"phase":"scanning","processed":0,"total":0})",
                          R"({"phase":"processing","processed":0,"total":3,"current_image":"i1"})",
                          R"({"phase":"processing","processed":1,"total":3,"current_image":"i2"})",
                          R"({"phase":"processing","processed":2,"total":3,"current_image":"i3"})",
                          R"({"phase":"complete","processed":3,"total":3})"}));
  auto thumb = decode_image(read_file(images() / "p1_thumb.webp"));
  ASSERT_TRUE(thumb.ok());
  // 384 / 800 is 0.48, and 400 × 0.48 is 192, so the picture keeps its 2:1 shape.
  EXPECT_EQ(thumb.value().width(), 384u);
  EXPECT_EQ(thumb.value().height(), 192u);

  auto doc = board_doc("b1");
  const auto& elements = doc.at("elements").as_array();
  EXPECT_EQ(elements[0].at("thumbnailSrc"), "p1_thumb.webp");
  // A field the migration has no use for must survive the rewriting of the board.
  EXPECT_EQ(elements[0].at("customKey").at("kept"), true);
  EXPECT_FALSE(elements[1].as_object().contains("thumbnailSrc"));
  EXPECT_EQ(elements[2].at("thumbnailSrc"), "p3_thumb.webp");
  EXPECT_EQ(elements[3].at("thumbnailSrc"), "p4_thumb.webp");
}

TEST_F(ImageMigrationTest, ThumbnailWriteRefusals) {
  write_file(images() / "a.png", png_of(10, 10));
  // The link's target does not exist, so a write that followed the link would create
  // elsewhere.webp outside the images folder; the check below looks for exactly that.
  fs::create_symlink(dir_.path() / "elsewhere.webp", images() / "a_thumb.webp");
  auto linked = write_migration_thumbnail(images(), "a.png");
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.message(), "Refusing to write thumbnail through a link: a_thumb.webp");
  EXPECT_FALSE(fs::exists(dir_.path() / "elsewhere.webp"));

  {
    // Seeking to the last byte and writing it gives a file of exactly 60 × 1048576 bytes, reported
    // as 60.00 MB, without producing its content. The block closes the stream, so the size is
    // final before the call.
    std::ofstream big(images() / "big.png", std::ios::binary);
    big.seekp(60 * 1048576 - 1);
    big.put('x');
  }
  auto too_big = write_migration_thumbnail(images(), "big.png");
  EXPECT_EQ(too_big.message(), "Failed to read big.png: File size (60.00 MB) exceeds maximum allowed size (50 MB)");
  write_file(images() / "junk.png", "not a picture");
  EXPECT_EQ(write_migration_thumbnail(images(), "junk.png").message(),
            "Failed to generate thumbnail for junk.png: Failed to load image: The image format could not be determined");
}

TEST_F(ImageMigrationTest, ASaveThatLandsDuringTheMigrationIsKept) {
  write_file(images() / "p1.png", png_of(500, 500));
  write_board("b1", image_json("i1", "p1.png"));
  write_list({"b1"});
  // Declared outside the block on purpose: the destructor of a future from std::async waits for
  // its task, and inside the block it would wait while save_lock is still held.
  std::future<Result<ImageMigrationResult>> running;
  {
    // The page's save holds the board's writer lock while the migration
    // makes its thumbnail, and writes a new element.
    auto save_lock = storage::lock_board_file("b1");
    Progress p;
    running = std::async(std::launch::async, [&] { return runtime::block_on(run_image_migration(roots_, {})); });
    // The thumbnail's appearance shows that the migration has already read the board, so the write
    // below comes after that read. The wait is capped at 3000 × 10 ms, about 30 seconds.
    for (int i = 0; i < 3000 && !fs::exists(images() / "p1_thumb.webp"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    write_board("b1", image_json("i1", "p1.png") + "," + image_json("new", "p9.png"));
  }
  // Must come after the lock is released, because the migration needs that lock to record its
  // thumbnail and would otherwise not finish.
  auto r = running.get();
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->thumbnails_generated, 1u);
  auto doc = board_doc("b1");
  // Both changes have to be present: writing back the board as it was first read would lose "new",
  // so the thumbnail must be added to the content found under the lock.
  const auto& elements = doc.at("elements").as_array();
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[0].at("thumbnailSrc"), "p1_thumb.webp");
  EXPECT_EQ(elements[1].at("id"), "new");
}

// ---------------------------------------------------------------------------
// Orphan clean-up

class OrphanCleanupTest : public DataRootTest {
 protected:
  // `start` is in seconds since the epoch and is the moment image ages are measured from, which
  // lets tests use a fixed time instead of the clock.
  Result<OrphanCleanupResult> cleanup(std::uint64_t start) {
    return runtime::block_on(cleanup_orphan_images(roots_, start));
  }
  // The time is set after the write, since writing would move it back to the present.
  void image(const std::string& name, std::int64_t mtime, std::string_view content = "img") {
    write_file(images() / name, content);
    set_mtime(images() / name, mtime);
  }
};

TEST_F(OrphanCleanupTest, ReferencedNamesInAllTheirFormsAreKept) {
  const std::int64_t start = 1'900'000'000, old = start - 3600;
  write_board("b1", image_json("i1", "a.png", ",\"thumbnailSrc\":\"a_thumb.webp\"") + "," +
                        image_json("i2", "users/u1/folder/deep.png") + "," + link_json("l1", "prev.png") + "," +
                        image_json("i3", "legacy.png"));
  write_list({"b1"});
  // deep.png is referenced by the last part of a nested path and prev.png by a link's preview.
  // Nothing references notes.tmp or .hidden.png, yet they must stay, as they do not count as
  // images to clean up.
  for (const char* name : {"a.png", "a_thumb.webp", "deep.png", "prev.png", "orphan.png", "orphan_thumb.webp",
                           "notes.tmp", ".hidden.png"})
    image(name, old);
  // legacy.png was converted in the background; the board still names it.
  image("legacy.webp", old);
  // These two fix the edge of the grace period: an age of 60 seconds is still too fresh to move,
  // 61 is not.
  image("fresh.png", start - 60);
  image("just_old.png", start - 61);
  auto r = cleanup(start);
  ASSERT_TRUE(r.ok()) << r.message();
  std::sort(r->quarantined_files.begin(), r->quarantined_files.end());
  EXPECT_EQ(r->quarantined_files, (std::vector<std::string>{"just_old.png", "orphan.png", "orphan_thumb.webp"}));
  EXPECT_EQ(r->quarantined_count, 3u);
  // Three files were moved, each holding the 3 bytes of "img".
  EXPECT_EQ(r->bytes_freed, 9u);
  for (const char* kept : {"a.png", "a_thumb.webp", "deep.png", "prev.png", "legacy.webp", "fresh.png", "notes.tmp",
                           ".hidden.png"})
    EXPECT_TRUE(fs::exists(images() / kept)) << kept;
  EXPECT_TRUE(fs::exists(quarantine() / "orphan.png"));
}

TEST_F(OrphanCleanupTest, QuarantineExpiresThirtyDaysAfterTheMove) {
  // The real clock is used here because the time stamped on a moved file is compared with it at
  // the end.
  const std::int64_t now = now_seconds();
  fs::create_directories(quarantine() / "folder.png");
  write_file(quarantine() / "expired.png", "x");
  set_mtime(quarantine() / "expired.png", now - 31 * 86400);
  write_file(quarantine() / "waiting.png", "x");
  set_mtime(quarantine() / "waiting.png", now - 29 * 86400);
  // The quarantine already holds this name, and the newly moved file must take the place of the
  // old copy instead of failing the move.
  write_file(quarantine() / "replaced.png", "old copy");
  image("replaced.png", now - 90 * 86400, "new");
  // An orphan last modified 90 days ago is moved now and must then spend its
  // 30 days in the quarantine, not expire in the same run.
  image("ancient.png", now - 90 * 86400);
  auto r = cleanup(static_cast<std::uint64_t>(now));
  ASSERT_TRUE(r.ok()) << r.message();
  // replaced.png and ancient.png were moved; the one expired file is counted apart from them.
  EXPECT_EQ(r->quarantined_count, 2u);
  EXPECT_EQ(r->expired_deleted, 1u);
  EXPECT_FALSE(fs::exists(quarantine() / "expired.png"));
  EXPECT_TRUE(fs::exists(quarantine() / "waiting.png"));
  EXPECT_TRUE(fs::exists(quarantine() / "ancient.png"));
  EXPECT_TRUE(fs::is_directory(quarantine() / "folder.png"));
  auto replaced = read_file(quarantine() / "replaced.png");
  EXPECT_EQ(std::string(replaced.begin(), replaced.end()), "new");
  struct stat st {};
  ASSERT_EQ(::stat((quarantine() / "ancient.png").c_str(), &st), 0);
  // A plain rename would keep the 90-day-old time, so the move has to stamp the file anew for its
  // 30 days to start now. The 5 seconds leave room for coarse file times.
  EXPECT_GE(st.st_mtim.tv_sec, now - 5);
}

TEST_F(OrphanCleanupTest, NothingMovesWhenReferencesCannotBeRead) {
  const std::int64_t start = 1'900'000'000;
  image("orphan.png", start - 3600);
  // The cases share one data root and run in order, so each `prepare` sets up the list it needs
  // over what the previous case left. The orphan is written once, and every case relies on it
  // still being there.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string message_start;
  } cases[] = {
      {"listed board without a file", [&] { write_list({"gone"}); }, "Cleanup aborted: failed to read board gone: "},
      {"board without elements",
       [&] {
         write_list({"b1"});
         write_file(boards() / "board-b1.json", "{\"board\":{}}");
       },
       "Cleanup aborted: board b1 has no elements array"},
      {"board that is not JSON",
       [&] {
         write_list({"b1"});
         write_file(boards() / "board-b1.json", "{oops");
       },
       "Cleanup aborted: failed to parse board b1: "},
      {"boards.json that is not JSON", [&] { write_file(root() / "boards.json", "{oops"); },
       "Cleanup aborted: failed to parse boards.json: "},
      // A list that exists but cannot even be looked at is not "no boards".
      {"boards.json that cannot be checked",
       [&] {
         // Creating a link fails when the name is taken, so the list from the previous case has to
         // go first.
         fs::remove(root() / "boards.json");
         fs::create_symlink("boards.json", root() / "boards.json");
       },
       "Cleanup aborted: failed to read boards.json: Too many levels of symbolic links"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    auto r = cleanup(start);
    ASSERT_FALSE(r.ok());
    // Only the start is compared, since in several cases the text after it comes from the system
    // or the JSON parser.
    EXPECT_EQ(r.message().rfind(c.message_start, 0), 0u) << r.message();
    EXPECT_TRUE(fs::exists(images() / "orphan.png"));
  }
}

TEST_F(OrphanCleanupTest, SetAsideBoardFilesStillProtectTheirNewestFive) {
  const std::int64_t start = 1'900'000'000;
  // An empty list is still a list, so the set-aside files are scanned, unlike in a root that has
  // no boards.json.
  write_list({});
  // Each file names one picture of its own, so the pictures moved tell which files were read. With
  // seven files and a limit of five, files 1 and 2 drop out and only1.png and only2.png lose their
  // protection. The text is broken JSON, so names must be found in the raw text.
  for (int i = 1; i <= 7; ++i) {
    write_file(boards() / ("board-q.json.corrupt-2026120" + std::to_string(i)),
               "{broken \"only" + std::to_string(i) + ".png\" also.tiff");
    image("only" + std::to_string(i) + ".png", start - 3600);
  }
  image("also.png", start - 3600);  // the files name only "also.tiff"
  auto r = cleanup(start);
  ASSERT_TRUE(r.ok()) << r.message();
  std::sort(r->quarantined_files.begin(), r->quarantined_files.end());
  EXPECT_EQ(r->quarantined_files, (std::vector<std::string>{"also.png", "only1.png", "only2.png"}));
  EXPECT_EQ(orphan_cleanup_result_json(*r).rfind("{\"quarantined_count\":3,\"quarantined_files\":[", 0), 0u);
}

TEST_F(OrphanCleanupTest, WithoutABoardsListEveryOldImageIsAnOrphan) {
  const std::int64_t start = 1'900'000'000;
  image("old.png", start - 3600);
  // Its age is 0, so the grace period keeps it even though no board refers to it.
  image("recent.png", start);
  write_file(boards() / "board-q.json.corrupt-1", "\"old.png\"");  // not scanned without a list
  auto r = cleanup(start);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->quarantined_files, std::vector<std::string>{"old.png"});
  EXPECT_TRUE(fs::exists(images() / "recent.png"));
}

}  // namespace
}  // namespace quenza::images
