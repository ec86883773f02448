// Thumbnails for image elements saved before thumbnails existed. The board
// rewrite works on the file's own JSON document, so every key it does not
// know stays as read, and it runs under the board's writer lock with the
// stale-write check, so a save of the same board at the same moment is never
// undone by it.
#include <map>

#include <boost/json.hpp>

#include "storage/stale_write_guard.h"
#include "images/file_util.h"
#include "images/images.h"
#include "json/json.h"
#include "logging/log.h"
#include "model/json_io.h"
#include "security/security.h"
#include "storage/board_bookkeeping.h"
#include "files/capped_read.h"
#include "data_roots/data_roots.h"

namespace quenza::images {

namespace fs = std::filesystem;

namespace {

// Adds missing thumbnails in two stages. The scan turns the listed boards into a flat list of
// jobs, and each job writes one WebP file. The names that succeed are then grouped by board, and
// each board file is patched once. Pictures come before board updates, so a board is given a
// thumbnail name only after that file has been written. Once the board list is parsed, failures
// become counted messages in the result and the run goes on to the next image or board.
constexpr std::string_view kTarget = "app_lib::images";

std::string truncated_id(std::string_view id) {
  // 64 characters, not bytes: ids from a damaged file may hold anything.
  std::size_t chars = 0, i = 0;
  while (i < id.size() && chars < 64) {
    unsigned char c = static_cast<unsigned char>(id[i]);
    // The lead byte alone gives the length of a UTF-8 character. For example 0xC3 shifted right by
    // 5 is 6, so it starts a two-byte character. Any byte that fits none of the first three
    // patterns, a stray continuation byte included, advances by four.
    i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    ++chars;
  }
  // A damaged id can end in the middle of a character and carry i past the end, so the test is "at
  // or beyond" rather than equality. Such an id is returned whole, without the ellipsis.
  if (i >= id.size()) return std::string(id);
  return std::string(id.substr(0, i)) + "\u2026";
}

// The id is validated before it becomes part of a file name, and both the scan and the update
// build their paths here, so neither can open a board whose id fails the check.
Result<fs::path> migration_board_file_path(const fs::path& boards_dir, std::string_view board_id) {
  TRY(security::validate_id(board_id, "Board"));
  return boards_dir / ("board-" + std::string(board_id) + ".json");
}

// Progress is a courtesy to the listener: an empty sink is accepted, and an exception thrown by
// the sink is dropped so that it cannot end the migration halfway.
void emit_migration_progress(const EventSink& events, const ImageMigrationProgress& progress) {
  if (!events) return;
  try {
    events("image-migration-progress", image_migration_progress_json(progress));
  } catch (...) {
  }
}

// What the scan hands to the run. The messages are about invalid board ids and are later counted
// as errors, while skipped counts images whose src fails validation and has no message of its own.
struct Collected {
  std::vector<ThumbnailJob> jobs;
  std::vector<std::string> messages;
  std::uint64_t skipped = 0;
};

// Reads the boards without the writer lock, so its answer may be out of date by the time
// thumbnails exist. That is acceptable because update_board reads the file again under the lock
// and matches by element id. A board that is missing, unreadable or unparseable contributes no
// jobs.
Collected collect_thumbnail_jobs(const fs::path& boards_dir, const std::vector<model::Board>& boards) {
  Collected out;
  for (const auto& board : boards) {
    auto path = migration_board_file_path(boards_dir, board.id);
    if (!path) {
      out.messages.push_back("Invalid board id, skipped: " + truncated_id(board.id));
      continue;
    }
    if (!detail::stat_path(*path).ok) continue;
    auto read = files::read_file_capped(*path, "board file");
    if (!read.ok()) continue;
    auto data = model::from_text<model::BoardData>(read.text);
    if (!data) continue;
    for (const auto& element : data->elements) {
      const auto* image = element.get_if<model::ImageElement>();
      // An element that already has a thumbnail yields no job, so running the migration again only
      // picks up what is still missing.
      if (!image || image->thumbnailSrc) continue;
      if (security::is_cloud_storage_path(image->src)) continue;
      if (!security::validate_image_path(image->src).ok()) {
        ++out.skipped;
        continue;
      }
      // The length test comes first because the subtraction is unsigned and would wrap for a src
      // shorter than four characters. For "a.svg" the comparison starts at offset 1. SVG images
      // get no job and are not counted as skipped.
      if (image->src.size() >= 4 && image->src.compare(image->src.size() - 4, 4, ".svg") == 0) continue;
      out.jobs.push_back({board.id, image->id, image->src});
    }
  }
  return out;
}

// Records the thumbnails of one board in its file. Gives an error text, or
// nothing on success.
std::optional<std::string> update_board(const fs::path& boards_dir, const std::string& board_id,
                                        const std::vector<std::pair<std::string, std::string>>& thumbs) {
  auto path = migration_board_file_path(boards_dir, board_id);
  if (!path) return path.message();
  // Read, change and write under the writer lock: a save that lands first is
  // read and kept, one that comes later simply replaces our file.
  auto lock = storage::lock_board_file(board_id);
  if (!detail::stat_path(*path).ok) return "Board file not found for update: " + board_id;
  auto read = files::read_file_capped(*path, "board file");
  if (!read.ok()) return "Failed to read board " + board_id + " for update: " + read.error.message;
  // The text is parsed twice on purpose. The typed form proves that the file fits the board model
  // and supplies the sync version for the write. The generic document is the one edited and
  // written back.
  auto typed = model::from_text<model::BoardData>(read.text);
  if (!typed) return "Failed to parse board " + board_id + " for update: " + typed.message();
  auto document = json::parse_value(read.text);
  if (!document || !document->is_object()) {
    return "Failed to parse board " + board_id + " for update: " +
           (document ? std::string("not an object") : document.message());
  }
  auto* elements = document->as_object().if_contains("elements");
  if (!elements || !elements->is_array())
    return "Failed to parse board " + board_id + " for update: no elements array";
  for (auto& value : elements->as_array()) {
    auto* object = value.if_object();
    if (!object) continue;
    const auto* type = object->if_contains("type");
    const auto* id = object->if_contains("id");
    if (!type || !type->is_string() || type->get_string() != "image" || !id || !id->is_string()) continue;
    // The search runs from the elements now in the file, so a thumbnail whose element was deleted
    // since the scan finds no match and is simply dropped.
    for (const auto& [element_id, thumb] : thumbs) {
      if (id->get_string() == element_id) {
        (*object)["thumbnailSrc"] = thumb;
        break;
      }
    }
  }
  std::string text = json::to_pretty_text(*document);
  // The version passed is the one read above under the same lock. A skipped write comes back as a
  // success holding WriteSkipped, not as an error, which is why it needs its own test below.
  auto written = storage::atomic_write_if_not_stale(*path, text, typed->board.syncVersion, std::nullopt);
  if (!written) {
    log::warn(kTarget, "Failed to update board {}: {}", board_id, written.message());
    return "Failed to write board " + board_id + ": " + written.message();
  }
  if (std::holds_alternative<storage::WriteSkipped>(*written)) {
    return "Failed to write board " + board_id + ": it changed on disk during the migration";
  }
  log::info(kTarget, "Updated board {} with {} thumbnail paths", board_id, thumbs.size());
  // Reached only after the new file is in place. A failed or skipped write returns earlier and
  // leaves this board's element bookkeeping untouched.
  storage::forget_element_snapshot(board_id);
  storage::reset_dirty_elements(board_id);
  return std::nullopt;
}

}  // namespace

std::string image_migration_result_json(const ImageMigrationResult& r) {
  boost::json::object o;
  o["thumbnails_generated"] = r.thumbnails_generated;
  o["skipped"] = r.skipped;
  o["errors"] = r.errors;
  boost::json::array messages;
  for (const auto& m : r.error_messages) messages.emplace_back(m);
  o["error_messages"] = std::move(messages);
  return boost::json::serialize(o);
}

std::string image_migration_progress_json(const ImageMigrationProgress& p) {
  boost::json::object o;
  o["phase"] = p.phase;
  o["processed"] = p.processed;
  o["total"] = p.total;
  // Absent optionals leave their key out instead of writing null, so a listener must test for the
  // key.
  if (p.current_image) o["current_image"] = *p.current_image;
  if (p.error) o["error"] = *p.error;
  return boost::json::serialize(o);
}

// Makes the thumbnail for one picture and returns its name relative to the images directory, which
// is the value the board stores. Every check on the source and target comes before the picture is
// read, and the target is written only once the encoding has succeeded.
Result<std::string> write_migration_thumbnail(const fs::path& images_dir, std::string_view src) {
  TRY(security::validate_image_path(src));
  fs::path picture = TRY(security::ensure_path_within(images_dir, images_dir / std::string(src)));
  // The name is cut at the first dot, so "photo.png" gives "photo_thumb.webp". A src without a dot
  // is kept whole before the suffix is added.
  std::string thumb_name = std::string(src.substr(0, src.find('.'))) + "_thumb.webp";
  fs::path thumb_path = images_dir / thumb_name;
  // The link test needs the path as composed, before the containment check below replaces it with
  // its own result. A thumbnail that does not exist yet fails this stat and passes on.
  auto own = detail::stat_path(thumb_path, false);
  if (own.ok && S_ISLNK(own.st.st_mode)) return fail("Refusing to write thumbnail through a link: " + thumb_name);
  thumb_path = TRY(security::ensure_path_within(images_dir, thumb_path));

  const std::string shown(src);
  auto meta = detail::stat_path(picture);
  if (!meta.ok) return fail("Image file not found: " + shown);
  if (!S_ISREG(meta.st.st_mode)) return fail("Failed to read " + shown + ": Failed to read image: not a regular file");
  auto too_big = [&](std::uint64_t size) {
    return fail("Failed to read " + shown + ": File size (" + detail::megabytes_text(size) +
                " MB) exceeds maximum allowed size (50 MB)");
  };
  // The size is tested twice: here from the metadata, to avoid loading a huge file, and again
  // after the read, because the file may have grown in between. A picture of exactly the limit is
  // accepted.
  if (static_cast<std::uint64_t>(meta.st.st_size) > kMaxImageBytes) return too_big(meta.st.st_size);
  auto read = detail::read_all(picture, kMaxImageBytes);
  if (!read.ok) return files::os_failure("Failed to read " + shown + ": Failed to read image: ", read.err);
  if (read.bytes.size() > kMaxImageBytes) return too_big(read.bytes.size());

  auto thumb = thumbnail_from_encoded(read.bytes);
  if (!thumb) return fail("Failed to generate thumbnail for " + shown + ": " + thumb.message());
  auto written = detail::write_replacing(thumb_path, thumb->webp);
  if (!written) return fail_with("Failed to write thumbnail for " + shown + ": ", std::move(written).error());
  return thumb_name;
}

runtime::Task<Result<ImageMigrationResult>> run_image_migration(const data_roots::DataRoots& roots, EventSink events) {
  fs::path images_dir = CO_TRY(roots.images_dir());
  fs::path root = CO_TRY(roots.current_data_root());
  fs::path boards_dir = CO_TRY(roots.boards_dir());
  emit_migration_progress(events, {"scanning", 0, 0, std::nullopt, std::nullopt});

  ImageMigrationResult result;
  fs::path list_path = root / "boards.json";
  auto meta = detail::stat_path(list_path);
  if (!meta.ok) {
    // Only a missing list means "no boards"; anything else is reported
    // rather than answered as "nothing to do".
    if (meta.err == ENOENT) co_return result;
    co_return fail("Failed to read boards.json: " + files::os_error(meta.err));
  }
  auto list_read = detail::read_all(list_path);
  if (!list_read.ok) co_return fail("Failed to read boards.json: " + files::os_error(list_read.err));
  std::string_view list_text(reinterpret_cast<const char*>(list_read.bytes.data()), list_read.bytes.size());
  auto list = model::from_text<model::BoardList>(list_text);
  if (!list) co_return fail("Failed to parse boards.json: " + list.message());

  Collected collected = collect_thumbnail_jobs(boards_dir, list->boards);
  // Every message so far is one invalid board id, so the error count starts as the number of
  // messages. add_error then raises both together and keeps them equal.
  result.error_messages = std::move(collected.messages);
  result.errors = result.error_messages.size();
  result.skipped = collected.skipped;
  const std::uint64_t n = collected.jobs.size();
  log::info(kTarget, "Image migration: found {} images to process", n);
  if (n == 0) {
    emit_migration_progress(events, {"complete", 0, 0, std::nullopt, std::nullopt});
    co_return result;
  }

  auto add_error = [&](std::string message) {
    ++result.errors;
    result.error_messages.push_back(std::move(message));
  };
  // Grouping by board means each board file is locked, read and written once, however many of its
  // images gained a thumbnail.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> done;
  for (std::uint64_t i = 0; i < n; ++i) {
    const ThumbnailJob& job = collected.jobs[i];
    // The number reported is how many jobs came before this one. Three jobs report 0, 1 and 2 of
    // 3, and the closing event reports 3 of 3.
    emit_migration_progress(events, {"processing", i, n, job.element_id, std::nullopt});
    // Stays empty when the task throws, which separates a task that never delivered a result from
    // one that returned an ordinary error.
    std::optional<Result<std::string>> outcome;
    std::string join_error;
    try {
      outcome.emplace(co_await runtime::run_blocking([&] { return write_migration_thumbnail(images_dir, job.src); }));
    } catch (const std::exception& e) {
      join_error = e.what();
    }
    if (!outcome) {
      add_error("Thumbnail task failed to join for " + job.src + ": " + join_error);
    } else if (!outcome->ok()) {
      add_error(outcome->message());
    } else {
      ++result.thumbnails_generated;
      done[job.board_id].emplace_back(job.element_id, outcome->value());
      // Jobs run one after another, with a short pause after the tenth, twentieth and so on to let
      // other work in. The count is of jobs, and the pause is taken only if that job succeeded.
      if ((i + 1) % 10 == 0) co_await runtime::sleep_for(std::chrono::milliseconds(10));
    }
  }

  for (const auto& [board_id, thumbs] : done) {
    std::optional<std::string> failure;
    try {
      // The lambda borrows locals of this coroutine, so it has to be awaited here, while they are
      // alive. A board that fails adds one error, but its thumbnails remain counted as generated
      // because their files exist.
      failure = co_await runtime::run_blocking([&] { return update_board(boards_dir, board_id, thumbs); });
    } catch (const std::exception& e) {
      failure = "Failed to write board " + board_id + ": " + e.what();
    }
    if (failure) add_error(std::move(*failure));
  }

  emit_migration_progress(events, {"complete", n, n, std::nullopt, std::nullopt});
  log::info(kTarget, "Image migration complete: {} thumbnails generated, {} errors", result.thumbnails_generated,
            result.errors);
  co_return result;
}

}  // namespace quenza::images
