/*
 * Moves a user's boards from one data root to another: the board files, the images they refer to,
 * and their entries in the two boards.json lists. split_entries first decides which entries go,
 * stay or were already placed. Files and images then move, each step noted in a journal, and the
 * destination list is written before the source list. A failure before the destination list is
 * written undoes the journal; a later one first restores that list. The order also lets a new run
 * recognise and finish a transfer that was cut off between steps.
 */
#include "user_data/transfer_boards.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "files/os_error.h"
#include "json/writer.h"
#include "security/security.h"
#include "files/atomic_write.h"
#include "storage/boards_list_file.h"
#include "files/capped_read.h"
#include "files/log.h"
#include "data_roots/data_roots.h"
#include "files/move_path.h"
#include "data_roots/user_context.h"

namespace fs = std::filesystem;
namespace bj = boost::json;

namespace quenza::user_data {
namespace {

namespace log = files::log;

std::mutex hook_mutex;
// Empty unless set through set_transfer_fault_hook; an empty hook makes each fault_point succeed.
TransferFaultHook fault_hook;

Result<void> fault_point(std::string_view point) {
  TransferFaultHook hook;
  {
    // The hook is copied under the lock and called outside it, so a hook that itself calls
    // set_transfer_fault_hook does not deadlock.
    std::lock_guard lock(hook_mutex);
    hook = fault_hook;
  }
  return hook ? hook(point) : ok();
}

// stat follows symbolic links, so a link whose target is gone counts as absent.
bool path_exists(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}
bool is_regular(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Null when the value is not an object, lacks the key or holds something other than a string
// there. The pointer refers into `v` and is valid only while that value stays in place.
const bj::string* string_member(const bj::value& v, std::string_view key) {
  const auto* o = v.if_object();
  const auto* m = o ? o->if_contains(key) : nullptr;
  return m ? m->if_string() : nullptr;
}

// The ids named by board-{id}.json entries of a boards folder.
std::set<std::string> ids_of_board_files(const fs::path& boards) {
  std::set<std::string> ids;
  DIR* dir = ::opendir(boards.c_str());
  if (!dir) return ids;
  while (dirent* e = ::readdir(dir)) {
    std::string_view n = e->d_name;
    if (!files::is_valid_utf8(n) || n.size() < 11 || !n.starts_with("board-") ||
        !n.ends_with(".json"))
      continue;
    // 11 is the six characters of "board-" plus the five of ".json": "board-a7.json" has 13, which
    // leaves the two of "a7".
    ids.emplace(n.substr(6, n.size() - 11));
  }
  ::closedir(dir);
  return ids;
}

// Best effort: puts back what this attempt moved or copied. What cannot be
// put back is logged; a retry then finishes the move instead.
void undo(const TransferJournal& journal) {
  // Moves are reversed newest first, each from its destination back to its source. Copies need
  // only be deleted, since their originals never left the source.
  for (auto it = journal.moves.rbegin(); it != journal.moves.rend(); ++it)
    if (auto back = files::move_path(it->second, it->first); !back)
      log::error(log::kUserData, "Could not undo the move of " + files::display_name(it->first.filename()) +
                                     " after a failed transfer: " + back.message());
  for (const auto& copy : journal.copies) ::unlink(copy.c_str());
}

// An entry counted in `conflicts` is also in `keep`, while one counted in `finished` is in neither
// list and so disappears from the source list when that is rewritten.
struct Split {
  std::vector<bj::value> move, keep;
  std::uint64_t conflicts = 0;
  std::uint64_t finished = 0;  // entries an earlier, interrupted transfer already placed
};

// Sorts each source entry into one outcome, moving it out of `source_boards`, whose elements must
// not be used afterwards. What reaches `move` has a string id that passed validate_id, which
// transfer_boards relies on.
Split split_entries(bj::array& source_boards, const bj::array& dest_boards,
                    const std::set<std::string>& dest_files, const fs::path& source_boards_dir,
                    const std::string& user_id) {
  std::map<std::string, std::optional<std::string>> listed;  // id -> owner
  for (const auto& e : dest_boards)
    if (const auto* id = string_member(e, "id")) {
      // An entry without an owner is stored as nullopt, which equals no user id, so such a listing
      // leads to a conflict and not to a finished transfer.
      const auto* owner = string_member(e, "userId");
      listed.emplace(std::string(*id), owner ? std::optional<std::string>(std::string(*owner))
                                             : std::nullopt);
    }
  Split s;
  for (auto& entry : source_boards) {
    // Only a different owner keeps an entry here. One with no userId, as well as one already
    // carrying this user's, can be transferred.
    if (const auto* owner = string_member(entry, "userId"); owner && *owner != user_id) {
      s.keep.push_back(std::move(entry));
      continue;
    }
    const auto* id_text = string_member(entry, "id");
    if (!id_text || !security::validate_id(*id_text, "board")) {
      log::warn(log::kUserData, "Left a board with a missing or unsafe id in place during transfer");
      s.keep.push_back(std::move(entry));
      continue;
    }
    std::string id(*id_text);
    const bool source_file = is_regular(source_boards_dir / ("board-" + id + ".json"));
    if (auto it = listed.find(id); it != listed.end()) {
      // Listed on both sides, owned there by this user and its file already
      // gone from here: the move happened and only this list was not yet
      // rewritten. Dropping it here finishes that move.
      if (!source_file && it->second == user_id) {
        log::info(log::kUserData, "Board " + id +
                                      " is already listed in the destination; finishing its "
                                      "earlier transfer");
        ++s.finished;
        continue;
      }
      log::info(log::kUserData,
                "Left board " + id + " in place - the destination already lists that id");
      ++s.conflicts;
      s.keep.push_back(std::move(entry));
      continue;
    }
    // A file there that no list names, while ours is gone: the file an
    // interrupted transfer moved. Only a file on both sides is a conflict.
    if (dest_files.count(id) && source_file) {
      log::info(log::kUserData,
                "Left board " + id + " in place - the destination already lists that id");
      ++s.conflicts;
      s.keep.push_back(std::move(entry));
      continue;
    }
    s.move.push_back(std::move(entry));
  }
  return s;
}

Result<std::uint64_t> move_board_files(const fs::path& from_dir, const fs::path& to_dir,
                                       const std::vector<std::string>& ids,
                                       TransferJournal& journal) {
  std::uint64_t skipped = 0;
  for (const auto& id : ids) {
    const std::string name = "board-" + id + ".json";
    // The file may be gone because an interrupted transfer already moved it. The entry still goes
    // to the destination list, and nothing is counted as skipped.
    if (!is_regular(from_dir / name)) continue;
    fs::path from = TRY(security::ensure_path_within(from_dir, from_dir / name));
    fs::path to = TRY(security::ensure_path_within(to_dir, to_dir / name));
    if (path_exists(to)) {
      log::info(log::kUserData,
                "Skipped board data file '" + name + "' - already exists in the destination");
      ++skipped;
      continue;
    }
    TRY(files::move_path(from, to));
    // Recorded only once the move has succeeded, so undo reverses nothing that did not happen.
    journal.moves.emplace_back(from, to);
  }
  return skipped;
}

}  // namespace

void set_transfer_fault_hook(TransferFaultHook hook) {
  std::lock_guard lock(hook_mutex);
  fault_hook = std::move(hook);
}

// Decides for each source image whether it is left, copied or moved. Say one board moves and one
// stays: an image both refer to is copied, one that only the moving board uses is moved, and one
// that neither uses is left. When no board stays, images that no board refers to go along as well.
Result<ImageTransferCounts> transfer_images(const fs::path& from_dir, const fs::path& to_dir,
                                            const board_purge::ImageRefs& moved_refs,
                                            const board_purge::ImageRefs& kept_refs,
                                            bool kept_all_scanned, bool none_kept,
                                            TransferJournal& journal) {
  ImageTransferCounts counts;
  struct stat st;
  if (::stat(from_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return counts;
  // The names are collected before anything moves, so the loop does not read a folder that it is
  // changing.
  std::vector<std::string> names = TRY(
      files::list_dir_names(from_dir, "Failed to read images directory: ", "Failed to read image entry: "));
  for (const auto& name : names) {
    if (!is_regular(from_dir / name)) continue;
    if (!files::is_valid_utf8(name)) {
      log::warn(log::kUserData, "Skipped image with a non-UTF-8 name during transfer");
      continue;
    }
    if (!none_kept && !moved_refs.count(name)) continue;
    fs::path from = TRY(security::ensure_path_within(from_dir, from_dir / name));
    fs::path to = TRY(security::ensure_path_within(to_dir, to_dir / name));
    if (path_exists(to)) {
      log::info(log::kUserData, "Skipped image '" + name + "' - already exists in the destination");
      ++counts.skipped;
      continue;
    }
    // When the kept boards were not all scanned, one of them might still need the image, so it is
    // copied, which costs space but loses nothing.
    if (!kept_all_scanned || kept_refs.count(name)) {
      std::error_code ec;
      // With copy_options::none an existing target is an error, so a file that appears after the
      // check above is not overwritten.
      fs::copy_file(from, to, fs::copy_options::none, ec);
      if (ec) return fail("Failed to copy image: " + ec.message());
      journal.copies.push_back(to);
      ++counts.copied;
    } else {
      TRY(files::move_path(from, to));
      journal.moves.emplace_back(from, to);
      ++counts.moved;
    }
  }
  return counts;
}

Result<TransferOutcome> transfer_boards(const fs::path& source_root, const fs::path& dest_root,
                                        const std::string& user_id) {
  TRY(data_roots::validate_user_id(user_id));
  const fs::path source_list = source_root / data_roots::kBoardsListFile;
  const fs::path dest_list = dest_root / data_roots::kBoardsListFile;
  if (!path_exists(source_list)) return TransferOutcome{};

  // Both lists are rewritten below: no other writer may slip in between.
  auto lock = storage::lock_boards_list();
  bj::value source_doc = TRY(files::read_json_file(source_list));
  auto* source_boards_member =
      source_doc.is_object() ? source_doc.get_object().if_contains("boards") : nullptr;
  if (!source_boards_member || !source_boards_member->is_array())
    return fail("Source boards.json missing boards array");
  // The array is taken out of the document while the other members stay in source_doc;
  // write_source_list later puts the kept entries back under "boards".
  bj::array source_boards = std::move(source_boards_member->get_array());

  const bool dest_existed = path_exists(dest_list);
  std::optional<std::string> dest_before;
  bj::value dest_doc;
  if (dest_existed) {
    auto read = files::read_file_capped(dest_list, "boards.json");
    if (!read.ok()) return read.error.as_error();
    // The exact text is kept for the rollback, which writes it back unchanged. If it stays empty,
    // there was no list before, and the rollback deletes the new one.
    dest_before = read.text;
    dest_doc = TRY(files::read_json_file(dest_list));
    const auto* b = dest_doc.is_object() ? dest_doc.get_object().if_contains("boards") : nullptr;
    if (!b || !b->is_array()) return fail("Destination boards.json missing boards array");
  } else {
    bj::object fresh;
    fresh["boards"] = bj::array();
    const auto* version = source_doc.get_object().if_contains("version");
    fresh["version"] = version ? *version : bj::value("0.2.0");
    dest_doc = std::move(fresh);
  }

  const fs::path source_boards_dir = source_root / data_roots::kBoardsDir;
  const fs::path dest_boards_dir = dest_root / data_roots::kBoardsDir;
  Split split = split_entries(source_boards, dest_doc.get_object().at("boards").get_array(),
                              ids_of_board_files(dest_boards_dir), source_boards_dir, user_id);

  TransferOutcome outcome;
  // Conflicts are included here: of 5 entries with 3 moved, 1 in conflict and 1 owned by another
  // account, 2 are left and 1 is a conflict.
  outcome.boards_left = split.keep.size();
  outcome.boards_skipped_conflicts = split.conflicts;
  // Rewrites the source list with only the kept entries, dropping moved and finished ones
  // together. It is the last write of a transfer, so its success completes the move.
  auto write_source_list = [&]() -> Result<void> {
    bj::array kept;
    for (auto& e : split.keep) kept.push_back(e);
    source_doc.get_object()["boards"] = std::move(kept);
    TRY(fault_point("source list"));
    TRY(files::atomic_write(source_list, json::to_pretty_text(source_doc)));
    return ok();
  };
  if (split.move.empty()) {
    // Entries whose earlier transfer is finished still leave this list.
    if (split.finished) TRY(write_source_list());
    return outcome;
  }

  std::vector<std::string> moved_ids, kept_ids;
  for (const auto& e : split.move) moved_ids.emplace_back(*string_member(e, "id"));
  for (const auto& e : split.keep)
    if (const auto* id = string_member(e, "id")) kept_ids.emplace_back(*id);

  if (auto made = files::create_dir_all(dest_boards_dir); !made)
    return fail("Failed to create destination boards directory: " + made.message());
  if (auto made = files::create_dir_all(dest_root / data_roots::kImagesDir); !made)
    return fail("Failed to create destination images directory: " + made.message());

  // References are read from the source board files, so both scans must come before
  // move_board_files takes files away. The result of the second decides whether transfer_images
  // may move an image or must copy it.
  board_purge::ImageRefs moved_refs, kept_refs;
  (void)board_purge::collect_boards_image_refs(source_boards_dir, moved_ids, moved_refs);
  const bool kept_scanned =
      board_purge::collect_boards_image_refs(source_boards_dir, kept_ids, kept_refs);

  TransferJournal journal;
  // Used for failures up to and including the destination list's write. Neither list has changed
  // by then, so putting the files back is enough.
  auto undone = [&](Error e) {
    undo(journal);
    return e;
  };

  auto files = move_board_files(source_boards_dir, dest_boards_dir, moved_ids, journal);
  if (!files) return undone(std::move(files).error());
  outcome.files_skipped_conflicts = *files;
  if (auto f = fault_point("boards"); !f) return undone(std::move(f).error());

  auto images = transfer_images(source_root / data_roots::kImagesDir, dest_root / data_roots::kImagesDir, moved_refs,
                                kept_refs, kept_scanned, split.keep.empty(), journal);
  if (!images) return undone(std::move(images).error());
  outcome.images_moved = images->moved;
  outcome.images_copied = images->copied;
  outcome.files_skipped_conflicts += images->skipped;
  if (auto f = fault_point("images"); !f) return undone(std::move(f).error());

  auto& dest_boards = dest_doc.get_object()["boards"];
  if (!dest_boards.is_array()) return undone(fail("Destination boards.json missing boards array"));
  for (auto& e : split.move) {
    // The new owner is what split_entries later compares: if the source list is never rewritten,
    // the next run finds the id listed for this user with its file gone from the source, and drops
    // the old entry.
    e.get_object()["userId"] = user_id;
    dest_boards.get_array().push_back(e);
  }
  if (auto f = fault_point("destination list"); !f) return undone(std::move(f).error());
  if (auto w = files::atomic_write(dest_list, json::to_pretty_text(dest_doc)); !w)
    return undone(std::move(w).error());

  if (auto w = write_source_list(); !w) {
    // Put the destination list back as it was, so that the boards are not
    // listed on both sides, then the files.
    Result<void> restored = ok();
    if (dest_before) {
      auto r = files::atomic_write(dest_list, *dest_before);
      if (!r) restored = std::move(r).error();
    } else if (::unlink(dest_list.c_str()) != 0) {
      restored = fail(files::os_error(errno));
    }
    // Files go back only if the list did. Otherwise the destination still lists these boards, and
    // their files must stay beside it for a retry to finish.
    if (restored) {
      undo(journal);
    } else {
      log::error(log::kUserData, "Could not restore the destination boards.json after a failed "
                                 "transfer; a retry finishes the transfer: " + restored.message());
    }
    // The caller gets the error that stopped the transfer; a failed restore appears only in the
    // log.
    return std::move(w).error();
  }

  // Entries finished from an earlier run are not counted, only those moved by this one.
  outcome.boards_moved = split.move.size();
  log::info(log::kUserData, "Transferred " + std::to_string(outcome.boards_moved) +
                                " board(s) for user " + user_id + " (" +
                                std::to_string(outcome.boards_left) + " left behind, " +
                                std::to_string(outcome.images_moved) + " images moved, " +
                                std::to_string(outcome.images_copied) + " copied)");
  return outcome;
}

}  // namespace quenza::user_data
