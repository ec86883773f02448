#include "storage/open_board.h"

#include <atomic>
#include <climits>
#include <mutex>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

#include "cloud/locking/stale_write_guard.h"
#include "cloud/sync/board_sync_lock.h"
#include "cloud/sync/image_names.h"
#include "json/parse.h"
#include "json/writer.h"
#include "model/json_io.h"
#include "security/security.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "storage/capped_read.h"
#include "storage/element_checks.h"
#include "storage/log.h"

namespace fs = std::filesystem;
namespace bj = boost::json;

namespace quenza::storage {
namespace {

std::atomic<bool> images_warning_logged{false};

std::mutex read_hook_mutex;
std::function<void(std::string_view)>& read_hook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}

void run_read_hook(std::string_view id) {
  std::function<void(std::string_view)> hook;
  {
    std::lock_guard lock(read_hook_mutex);
    hook = read_hook();
  }
  if (hook) hook(id);
}

// The legacy file name a value names, if it is one.
std::optional<std::string> legacy_name(const bj::value* v, const fs::path& images_dir) {
  if (!v || !v->is_string()) return std::nullopt;
  auto name = cloud::sync::file_name_in_dir(images_dir, v->get_string());
  if (!name || !security::validate_image_path(*name)) return std::nullopt;
  return name;
}

bool is_image(const bj::object& obj) {
  const auto* t = obj.if_contains("type");
  return t && t->is_string() && t->get_string() == "image";
}

// The sync version the document's board carries, for the stale-write guard.
std::int64_t document_sync_version(const bj::value& doc) {
  const auto* board = doc.is_object() ? doc.get_object().if_contains("board") : nullptr;
  if (!board || !board->is_object()) return 1;
  const auto* v = board->get_object().if_contains("syncVersion");
  if (!v) v = board->get_object().if_contains("sync_version");
  if (!v) return 1;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64()) return v->get_uint64() > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(v->get_uint64());
  if (v->is_double()) return static_cast<std::int64_t>(v->get_double());
  return 1;
}

// The fix-ups of one read: the todo migration already ran in
// read_board_value; the legacy rewrite runs only under the sync claim.
struct Prepared {
  BoardValue value;
  bool rewrote = false;
  std::optional<FileStamp> stamp;  // of the file as it was read
};

Result<Prepared> read_and_fix(const fs::path& path, bool rewrite_legacy,
                              const std::optional<fs::path>& images_dir) {
  auto stamp = file_stamp(path);  // before the read: a later write shows as a new stamp
  Prepared p{TRY(read_board_value(path)), false, stamp};
  if (rewrite_legacy && images_dir) {
    bj::array* elements = TRY(board_elements_array(p.value.document));
    p.rewrote = rewrite_legacy_image_paths(*elements, *images_dir);
  }
  return p;
}

// The common open: a board file that needs no fix-up is read straight into
// its records, without building a generic document first. Nothing when
// anything needs a fix-up or does not read, and the full road below then
// decides (and gives its messages).
std::optional<model::BoardData> open_clean_board(std::string_view text,
                                                 const std::optional<fs::path>& images_dir) {
  auto doc = quenza::json::parse_strict(text);
  if (!doc) return std::nullopt;
  const auto& root = doc->root();
  if (!root.is_object()) return std::nullopt;
  const quenza::json::Node* elements = nullptr;
  for (const auto& m : root.object()) {
    if (m.key != "elements") continue;
    if (elements) return std::nullopt;
    elements = &m.value;
  }
  if (!elements || !elements->is_array()) return std::nullopt;
  auto legacy = [&](const quenza::json::Node* v) {
    if (!images_dir || !v || !v->is_string()) return false;
    auto name = cloud::sync::file_name_in_dir(*images_dir, v->string());
    return name && security::validate_image_path(*name).ok();
  };
  for (const auto& e : elements->array()) {
    if (!e.is_object()) continue;
    bool has_version = false, has_synced = false, has_content = false, has_items = false;
    std::string_view type;
    const quenza::json::Node *src = nullptr, *thumb = nullptr;
    for (const auto& m : e.object()) {
      if (m.key == "syncVersion") has_version = true;
      else if (m.key == "synced") has_synced = true;
      else if (m.key == "content") has_content = true;
      else if (m.key == "items") has_items = true;
      else if (m.key == "type" && m.value.is_string()) type = m.value.string();
      else if (m.key == "src") src = &m.value;
      else if (m.key == "thumbnailSrc") thumb = &m.value;
    }
    if (!has_version || !has_synced) return std::nullopt;
    if (type == "todo" && has_content && !has_items) return std::nullopt;
    if (type == "image" && (legacy(src) || legacy(thumb))) return std::nullopt;
  }
  // The records straight from the tree already parsed: from_text would
  // parse the same text into the same tree a second time.
  auto data = model::from_tree<model::BoardData>(root);
  if (!data) return std::nullopt;
  return std::move(data).value();
}

}  // namespace

void set_open_board_read_hook(std::function<void(std::string_view)> hook) {
  std::lock_guard lock(read_hook_mutex);
  read_hook() = std::move(hook);
}

Result<BoardValue> read_board_value(const fs::path& path) {
  CappedRead r = read_file_capped(path, "board file");
  if (!r.ok()) return fail(r.error.message);
  bj::error_code ec;
  BoardValue out;
  // One arena for the whole document: a 10,000-element board is thousands of
  // small objects, and freeing them one by one costs as much as parsing.
  out.arena = std::make_unique<bj::monotonic_resource>(r.text.size() * 2 + 4096);
  out.document = bj::parse(r.text, ec, bj::storage_ptr(out.arena.get()));
  if (ec) return fail("Failed to parse board file: " + ec.message());
  bj::array* elements = TRY(board_elements_array(out.document));
  // migrate_todo_elements works on a value; the array is moved out and back.
  bj::value holder(std::move(*elements));
  out.todo_migrated = migrate_todo_elements(holder);
  *elements = std::move(holder.get_array());
  return out;
}

bool has_legacy_image_paths(const bj::array& elements, const fs::path& images_dir) {
  for (const auto& v : elements) {
    const auto* obj = v.if_object();
    if (!obj || !is_image(*obj)) continue;
    if (legacy_name(obj->if_contains("src"), images_dir)) return true;
    if (legacy_name(obj->if_contains("thumbnailSrc"), images_dir)) return true;
  }
  return false;
}

bool rewrite_legacy_image_paths(bj::array& elements, const fs::path& images_dir) {
  bool changed = false;
  for (auto& v : elements) {
    auto* obj = v.if_object();
    if (!obj || !is_image(*obj)) continue;
    for (const char* key : {"src", "thumbnailSrc"}) {
      if (auto name = legacy_name(obj->if_contains(key), images_dir)) {
        (*obj)[key] = *name;
        changed = true;
      }
    }
  }
  return changed;
}

Result<std::optional<model::ViewportState>> viewport_from_value(const bj::value& v) {
  if (v.is_null()) return std::optional<model::ViewportState>();
  auto vp = model::from_value<model::ViewportState>(v);
  if (!vp) return vp.error();
  return std::optional<model::ViewportState>(std::move(vp).value());
}

Result<model::BoardData> get_board(const user_data::DataRoots& roots, std::string_view board_id) {
  const fs::path boards_dir = TRY(roots.boards_dir());
  std::optional<fs::path> images_dir;
  if (auto dir = roots.images_dir()) {
    images_dir = std::move(dir).value();
  } else if (!images_warning_logged.exchange(true)) {
    log::warn(log::kStorage,
              "Images directory unavailable, skipping the legacy src migration: " + dir.message());
  }
  TRY(security::validate_id(board_id, "board"));
  const std::string id(board_id);
  const fs::path path =
      TRY(security::ensure_path_within(boards_dir, boards_dir / ("board-" + id + ".json")));
  {
    std::error_code ec;
    if (!fs::exists(path, ec) || ec) return fail("Board not found: " + id);
  }

  {
    CappedRead r = read_file_capped(path, "board file");
    if (!r.ok()) return fail(r.error.message);
    if (auto clean = open_clean_board(r.text, images_dir)) {
      put_known_sync_version(clean->board.id, clean->board.syncVersion, std::nullopt);
      put_element_snapshot(clean->board.id, clean->board.syncVersion, clean->elements);
      return std::move(*clean);
    }
  }

  // Replaced with emplace, never assigned (see BoardValue).
  std::optional<Prepared> current;
  current.emplace(TRY(read_and_fix(path, false, images_dir)));
  std::optional<cloud::sync::BoardSyncGuard> sync_claim;
  if (images_dir) {
    bj::array* elements = TRY(board_elements_array(current->value.document));
    if (has_legacy_image_paths(*elements, *images_dir)) {
      sync_claim = cloud::sync::try_lock_board_sync(id);
      if (!sync_claim) {
        log::info(log::kStorage,
                  "Board " + id + " is being synced; leaving its legacy image paths for the next open");
      } else {
        current.emplace(TRY(read_and_fix(path, true, images_dir)));
        if (current->rewrote)
          log::info(log::kStorage,
                    "Rewrote legacy absolute image paths to bare filenames in board " + id + " (#3632)");
      }
    }
  }

  run_read_hook(id);

  // From here to the bookkeeping, writers of this board in this process are
  // held off, so the write-back cannot undo a save or a pull that landed
  // after our read: such a change shows as a new stamp and is read again.
  auto board_lock = cloud::locking::lock_board_file(id);
  bool needs_write = current->rewrote || current->value.todo_migrated;
  if (needs_write && !same_file_version(file_stamp(path), current->stamp)) {
    current.emplace(TRY(read_and_fix(path, sync_claim.has_value(), images_dir)));
    needs_write = current->rewrote || current->value.todo_migrated;
  }
  if (needs_write) {
    const std::string bytes = quenza::json::to_pretty_text(current->value.document);
    auto written = cloud::locking::atomic_write_if_not_stale(
        path, bytes, document_sync_version(current->value.document), current->stamp);
    if (!written) return fail("Failed to save migrated board: " + written.message());
    if (std::holds_alternative<cloud::locking::WriteSkipped>(*written)) {
      // Another process put a newer version there: open that one, fixed up
      // in memory only; its own writer owns the file.
      log::info(log::kStorage, "Board " + id + " changed on disk during the open; not writing it back");
      current.emplace(TRY(read_and_fix(path, sync_claim.has_value(), images_dir)));
    } else {
      log::info(log::kStorage, "Migrated legacy element shapes in board " + id);
      reset_dirty_elements(id);
    }
  }

  auto& doc = current->value.document.get_object();
  model::BoardData data;
  const auto* board_v = doc.if_contains("board");
  if (!board_v) return fail("Failed to parse board data: missing field `board`");
  auto board = model::from_value<model::Board>(*board_v);
  if (!board) return fail("Failed to parse board data: " + board.message());
  data.board = std::move(board).value();
  auto elements = elements_from_value(doc.at("elements"));
  if (!elements) return fail("Failed to parse board data: " + elements.message());
  data.elements = std::move(elements).value();
  if (const auto* vp = doc.if_contains("viewport")) {
    auto viewport = viewport_from_value(*vp);
    if (!viewport) return fail("Failed to parse board data: " + viewport.message());
    data.viewport = std::move(viewport).value();
  }

  put_known_sync_version(data.board.id, data.board.syncVersion, std::nullopt);
  put_element_snapshot(data.board.id, data.board.syncVersion, data.elements);
  return data;
}

}  // namespace quenza::storage
