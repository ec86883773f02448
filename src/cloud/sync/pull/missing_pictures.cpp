/*
 * Finds pictures that listed boards refer to but the images folder lacks, and downloads them board
 * by board. The references of a board come from an in-process cache that is valid as long as the
 * board file's stamp is unchanged; otherwise the file is read again. References already refused
 * are filtered out before any request. Cache and refusals share one mutex, which is released
 * before board files are read and before pictures are fetched.
 */
#include "cloud/sync/pull/missing_pictures.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "cloud/sync/images/board_pictures.h"
#include "cloud/sync/images/image_downloads.h"
#include "files/file_stamp.h"
#include "logging/log.h"
#include "security/security.h"
#include "storage/board_file.h"

namespace quenza::cloud::sync {
namespace {

namespace fs = std::filesystem;

// The refs hold for the file exactly as it was at this stamp; a different stamp makes the entry
// stale, and it is then replaced rather than merged.
struct Named {
  files::FileStamp stamp;
  std::vector<std::string> refs;
};

// Keyed by the board file's path, so two accounts' folders never mix.
struct Memory {
  // Guards both containers below. It is not recursive, so named_by must not be called with it
  // held.
  std::mutex mutex;
  std::map<std::string, Named> by_file;
  std::set<std::string> refused;  // storage paths that never arrive
};
// Allocated once and never freed, so it can still be used while other static objects are being
// destroyed at exit.
Memory& memory() {
  static Memory* m = new Memory;
  return *m;
}

std::optional<fs::path> file_of(const fs::path& boards_dir, const std::string& id) {
  auto path = storage::board_file_path(boards_dir, id);
  if (!path) return std::nullopt;
  return *path;
}

// What the board's file names now; none when it cannot be read.
std::optional<std::vector<std::string>> named_by(const fs::path& boards_dir, const std::string& id) {
  auto path = file_of(boards_dir, id);
  if (!path) return std::nullopt;
  auto stamp = files::file_stamp(*path);
  if (!stamp) return std::nullopt;
  auto& m = memory();
  {
    // Held for the lookup alone. Two callers may therefore read the same file at once; the later
    // one simply overwrites the entry.
    std::lock_guard lock(m.mutex);
    auto it = m.by_file.find(path->string());
    if (it != m.by_file.end() && it->second.stamp == *stamp) return it->second.refs;
  }
  storage::BoardFileOutcome read = storage::read_board_file(boards_dir, id);
  auto* data = std::get_if<model::BoardData>(&read);
  // A failed read is not cached, so the next call tries the file again.
  if (!data) return std::nullopt;
  std::vector<std::string> refs = board_picture_refs(*data);
  // The stamp from before the read: a write in between leaves a stamp that
  // no longer matches, and the next pull reads the file again.
  std::lock_guard lock(m.mutex);
  m.by_file[path->string()] = Named{*stamp, refs};
  return refs;
}

bool present(const fs::path& images_dir, const std::string& ref) {
  std::string name = cloud_image_local_name(ref);
  if (!security::validate_filename(name)) return true;  // never storable: nothing to fetch
  struct stat st;
  // Looks at the entry itself without following links, so a symbolic link counts as present even
  // when its target is gone.
  return ::lstat((images_dir / name).c_str(), &st) == 0;
}

}  // namespace

void remember_board_pictures(const fs::path& boards_dir, const std::string& board_id, std::vector<std::string> refs) {
  auto path = file_of(boards_dir, board_id);
  if (!path) return;
  auto stamp = files::file_stamp(*path);
  if (!stamp) return;
  auto& m = memory();
  std::lock_guard lock(m.mutex);
  m.by_file[path->string()] = Named{*stamp, std::move(refs)};
}

void fetch_missing_pictures(const PullContext& ctx, const CloudClient& client, const std::string& access_token,
                            const model::BoardList& list, SyncResult& result) {
  auto boards_dir = ctx.roots.boards_dir();
  auto images_dir = ctx.roots.images_dir();
  if (!boards_dir || !images_dir) return;
  std::size_t fetched = 0;
  for (const auto& board : list.boards) {
    auto refs = named_by(*boards_dir, board.id);
    // A board whose file is missing or unreadable is passed over without an error here, just like
    // one that names no pictures.
    if (!refs || refs->empty()) continue;
    std::vector<std::string> missing;
    {
      auto& m = memory();
      std::lock_guard lock(m.mutex);
      // The refusal check comes first and spares the file system lookup for references that would
      // not be requested anyway.
      for (const auto& ref : *refs)
        if (!m.refused.count(ref) && !present(*images_dir, ref)) missing.push_back(ref);
    }
    if (missing.empty()) continue;
    log::info(kSyncLog, "Board {} names {} picture(s) this device lacks; fetching them", board.id, missing.size());
    // The fetcher gets the board's list entry without its contents; which pictures to fetch is
    // told by the missing list.
    model::BoardData named;
    named.board = board;
    std::vector<PictureOutcome> outcomes =
        ctx.pictures ? ctx.pictures(client, access_token, *images_dir, named, missing)
                     : fetch_board_pictures(client, access_token, *images_dir, named, missing);
    for (const auto& o : outcomes) {
      switch (o.status) {
        case PictureOutcome::Status::downloaded:
          ++fetched;
          break;
        case PictureOutcome::Status::already_present:
          break;
        // Remembered by reference and not by board, so another board that names the same picture
        // does not request it either.
        case PictureOutcome::Status::refused: {
          log::warn(kSyncLog, "Picture {} of board {} cannot be fetched and is not asked for again: {}", o.path,
                    board.id, o.error);
          auto& m = memory();
          std::lock_guard lock(m.mutex);
          m.refused.insert(o.path);
          break;
        }
        // Not remembered as refused, so the next pull finds the picture missing and asks again.
        case PictureOutcome::Status::failed:
          push_sync_error(result, board.id, "board", "Picture " + o.path + " was not downloaded: " + o.error, false);
          break;
      }
    }
  }
  if (fetched > 0) log::info(kSyncLog, "Fetched {} picture(s) that boards on this device named but lacked", fetched);
}

}  // namespace quenza::cloud::sync
