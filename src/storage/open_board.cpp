#include "storage/open_board.h"

#include <atomic>
#include <mutex>

#include "storage/stale_write_guard.h"
#include "storage/board_sync_lock.h"
#include "storage/image_names.h"
#include "json/lossless.h"
#include "json/parse.h"
#include "model/json_io.h"
#include "security/security.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "files/capped_read.h"
#include "storage/element_checks.h"
#include "storage/ids_and_time.h"
#include "files/log.h"

namespace fs = std::filesystem;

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

using json::LosslessValue;

// The legacy file name a value names, if it is one.
std::optional<std::string> legacy_name(const LosslessValue* v, const fs::path& images_dir) {
  if (!v || !v->is_string()) return std::nullopt;
  auto name = storage::file_name_in_dir(images_dir, v->text);
  if (!name || !security::validate_image_path(*name)) return std::nullopt;
  return name;
}

bool has_type(const LosslessValue& obj, std::string_view type) {
  const auto* t = obj.find("type");
  return t && t->is_string() && t->text == type;
}

// The elements array of a board file's document (the last "elements" of a
// repeated key, as every reader takes it).
Result<LosslessValue*> elements_of(LosslessValue& doc) {
  LosslessValue* elements = doc.is_object() ? doc.find("elements") : nullptr;
  if (!elements) return fail("Board file missing elements field");
  if (!elements->is_array()) return fail("Board elements must be an array");
  return elements;
}

// The fix-ups of one read: the todo migration already ran in
// read_board_value; the legacy rewrite runs only under the sync claim.
struct Prepared {
  BoardValue value;
  bool rewrote = false;
  std::optional<files::FileStamp> stamp;  // of the file as it was read
};

Result<Prepared> read_and_fix(const fs::path& path, bool rewrite_legacy,
                              const std::optional<fs::path>& images_dir) {
  auto stamp = files::file_stamp(path);  // before the read: a later write shows as a new stamp
  Prepared p{TRY(read_board_value(path)), false, stamp};
  if (rewrite_legacy && images_dir) {
    LosslessValue* elements = TRY(elements_of(p.value.document));
    p.rewrote = rewrite_legacy_image_paths(*elements, *images_dir);
  }
  return p;
}

// The common open: a board file that needs no fix-up is read straight into
// its records, without building a generic document first. Nothing when
// anything needs a fix-up or does not read, and the full road below then
// decides (and gives its messages). With `as_written`, it tells whether the
// text is exactly the compact text of the records, as the app writes every
// board, in which case it can be sent as it is.
std::optional<model::BoardData> open_clean_board(std::string_view text,
                                                 const std::optional<fs::path>& images_dir,
                                                 bool* as_written = nullptr) {
  bool compact = false;
  auto doc = as_written ? quenza::json::parse_strict(text, compact) : quenza::json::parse_strict(text);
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
    auto name = storage::file_name_in_dir(*images_dir, v->string());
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
  if (as_written) *as_written = compact && model::writes_as_tree(*data, root);
  return std::move(data).value();
}

// The stamp of a file that is, before and after it was read, still the one
// this process wrote last (the stamp its save recorded): its text is then the
// compact text of its records, exactly as that save wrote them.
std::optional<files::FileStamp> own_last_write(std::string_view board_id,
                                               const std::optional<files::FileStamp>& before,
                                               const std::optional<files::FileStamp>& after) {
  auto known = known_sync_version(board_id);
  if (!known || !known->stamp || !before || !after || !(*before == *known->stamp) || !(*after == *known->stamp))
    return std::nullopt;
  return known->stamp;
}

// Records an open in the bookkeeping maps. With `answer`, the board's
// compact text is written there first (into a buffer of the file's size),
// so that the element list then moves into the snapshot instead of being
// copied; `file_text`, when given, is the file's text and already is that
// compact text, and is sent as it is. `own_stamp` is given when that text is
// this process's own last write: its stamp stays known, so the next save
// need not read the file either, and a snapshot that write left with its
// element texts stays: it holds exactly these elements, and the next patch
// or delta push splices its texts. Another writer's file replaces the
// snapshot, as the written answer does.
void record_open(model::BoardData& data, std::string* answer, std::size_t text_size,
                 std::string* file_text = nullptr, std::optional<files::FileStamp> own_stamp = std::nullopt) {
  put_known_sync_version(data.board.id, data.board.syncVersion, file_text ? own_stamp : std::nullopt);
  if (answer && file_text) {
    *answer = std::move(*file_text);
    if (!own_stamp || !has_element_texts(data.board.id, data.board.syncVersion))
      put_element_snapshot(data.board.id, data.board.syncVersion, std::move(data.elements));
    return;
  }
  if (!answer) {
    put_element_snapshot(data.board.id, data.board.syncVersion, data.elements);
    return;
  }
  std::string buffer;
  buffer.reserve(text_size + text_size / 8);
  std::vector<model::TextSpan> spans;
  *answer = model::to_compact_spliced(data, {}, spans, std::move(buffer));
  put_element_snapshot(data.board.id, data.board.syncVersion, std::move(data.elements));
}

Result<model::BoardData> open_board(const data_roots::DataRoots& roots, std::string_view board_id,
                                    std::string* answer);

}  // namespace

void set_open_board_read_hook(std::function<void(std::string_view)> hook) {
  std::lock_guard lock(read_hook_mutex);
  read_hook() = std::move(hook);
}

Result<BoardValue> read_board_value(const fs::path& path) {
  files::CappedRead r = files::read_file_capped(path, "board file", files::kBoardFileRead);
  if (!r.ok()) return r.error.as_error();
  auto doc = json::parse_lossless(r.text);
  if (!doc) return fail("Failed to parse board file: " + doc.message());
  BoardValue out;
  out.document = std::move(doc).value();
  LosslessValue* elements = TRY(elements_of(out.document));
  out.todo_migrated = migrate_todo_elements(*elements);
  return out;
}

bool migrate_todo_elements(LosslessValue& elements) {
  if (!elements.is_array()) return false;
  bool changed = false;
  for (auto& entry : elements.items) {
    if (!entry.is_object()) continue;
    if (has_type(entry, "todo") && entry.contains("content") && !entry.contains("items")) {
      const auto* content = entry.find("content");
      std::string text = content->is_string() ? content->text : std::string();
      const auto* done = entry.find("completed");
      const bool completed = done && done->is_bool() && done->boolean;
      entry.erase("content");
      entry.erase("completed");
      LosslessValue item;
      item.kind = LosslessValue::Kind::Object;
      item.append("id", LosslessValue::string_value(new_uuid_v4()));
      item.append("text", LosslessValue::string_value(std::move(text)));
      item.append("completed", LosslessValue::bool_value(completed));
      LosslessValue items;
      items.kind = LosslessValue::Kind::Array;
      items.items.push_back(std::move(item));
      entry.append("items", std::move(items));
      files::log::info(files::log::kMigration, "Migrated todo element to items-based format");
      changed = true;
    }
    if (!entry.contains("syncVersion")) {
      entry.append("syncVersion", LosslessValue::number_literal("1"));
      changed = true;
    }
    if (!entry.contains("synced")) {
      entry.append("synced", LosslessValue::bool_value(false));
      changed = true;
    }
  }
  return changed;
}

bool has_legacy_image_paths(const LosslessValue& elements, const fs::path& images_dir) {
  for (const auto& obj : elements.items) {
    if (!obj.is_object() || !has_type(obj, "image")) continue;
    if (legacy_name(obj.find("src"), images_dir)) return true;
    if (legacy_name(obj.find("thumbnailSrc"), images_dir)) return true;
  }
  return false;
}

bool rewrite_legacy_image_paths(LosslessValue& elements, const fs::path& images_dir) {
  bool changed = false;
  for (auto& obj : elements.items) {
    if (!obj.is_object() || !has_type(obj, "image")) continue;
    // Every member of the key: of a repeated one, the last counts, and an
    // earlier one must not bring the legacy path back.
    for (auto& [key, value] : obj.members) {
      if (key != "src" && key != "thumbnailSrc") continue;
      if (auto name = legacy_name(&value, images_dir)) {
        value = LosslessValue::string_value(std::move(*name));
        changed = true;
      }
    }
  }
  return changed;
}

Result<model::BoardData> board_data_from_document(const LosslessValue& document) {
  // The typed readers work on the parsed tree of the same content, in which
  // a repeated key keeps its last value.
  const std::string text = json::to_reader_text(document);
  auto tree = json::parse_value_tree(text);
  if (!tree) return fail("Failed to parse board data: " + tree.message());
  const json::Node* board = nullptr;
  const json::Node* elements = nullptr;
  const json::Node* viewport = nullptr;
  for (const auto& m : tree->root().object()) {
    if (m.key == "board") board = &m.value;
    else if (m.key == "elements") elements = &m.value;
    else if (m.key == "viewport") viewport = &m.value;
  }
  if (!board) return fail("Failed to parse board data: missing field `board`");
  model::BoardData data;
  auto b = model::from_tree<model::Board>(*board);
  if (!b) return fail("Failed to parse board data: " + b.message());
  data.board = std::move(b).value();
  auto list = model::from_tree<std::vector<model::Element>>(*elements);
  if (!list) return fail("Failed to parse board data: " + list.message());
  data.elements = std::move(list).value();
  if (viewport && !viewport->is_null()) {
    auto vp = model::from_tree<model::ViewportState>(*viewport);
    if (!vp) return fail("Failed to parse board data: " + vp.message());
    data.viewport = std::move(vp).value();
  }
  return data;
}

Result<model::BoardData> get_board(const data_roots::DataRoots& roots, std::string_view board_id) {
  return open_board(roots, board_id, nullptr);
}

Result<std::string> get_board_text(const data_roots::DataRoots& roots, std::string_view board_id) {
  std::string answer;
  TRY(open_board(roots, board_id, &answer));
  return answer;
}

namespace {

Result<model::BoardData> open_board(const data_roots::DataRoots& roots, std::string_view board_id,
                                    std::string* answer) {
  const fs::path boards_dir = TRY(roots.boards_dir());
  std::optional<fs::path> images_dir;
  if (auto dir = roots.images_dir()) {
    images_dir = std::move(dir).value();
  } else if (!images_warning_logged.exchange(true)) {
    files::log::warn(files::log::kStorage,
              "Images directory unavailable, skipping the legacy src migration: " + dir.message());
  }
  TRY(security::validate_id(board_id, "board"));
  const std::string id(board_id);
  const fs::path path = TRY(board_file_path(boards_dir, id));
  {
    std::error_code ec;
    if (!fs::exists(path, ec) || ec) return fail("Board not found: " + id);
  }

  std::size_t text_size = 0;
  {
    const auto before = files::file_stamp(path);
    files::CappedRead r = files::read_file_capped(path, "board file", files::kBoardFileRead);
    if (!r.ok()) return r.error.as_error();
    const auto own = own_last_write(id, before, files::file_stamp(path));
    text_size = r.text.size();
    // Read and checked in full all the same: the records go to the snapshot.
    // Another writer's file (or ours from an earlier run) may already be the
    // compact text of its records too: the app writes every board so.
    bool as_written = false;
    if (auto clean = open_clean_board(r.text, images_dir, answer && !own ? &as_written : nullptr)) {
      TRY(check_board_file_id(clean->board.id, id));
      if (own && clean->board.id == id)
        record_open(*clean, answer, text_size, &r.text, own);
      else if (as_written)
        record_open(*clean, answer, text_size, &r.text);
      else
        record_open(*clean, answer, text_size);
      return std::move(*clean);
    }
  }

  std::optional<Prepared> current;
  current.emplace(TRY(read_and_fix(path, false, images_dir)));
  std::optional<storage::BoardSyncGuard> sync_claim;
  if (images_dir) {
    LosslessValue* elements = TRY(elements_of(current->value.document));
    if (has_legacy_image_paths(*elements, *images_dir)) {
      sync_claim = storage::try_lock_board_sync(id);
      if (!sync_claim) {
        files::log::info(files::log::kStorage,
                  "Board " + id + " is being synced; leaving its legacy image paths for the next open");
      } else {
        current.emplace(TRY(read_and_fix(path, true, images_dir)));
        if (current->rewrote)
          files::log::info(files::log::kStorage,
                    "Rewrote legacy absolute image paths to bare filenames in board " + id + " (#3632)");
      }
    }
  }

  run_read_hook(id);

  // From here to the bookkeeping, writers of this board in this process are
  // held off, so the write-back cannot undo a save or a pull that landed
  // after our read: such a change shows as a new stamp and is read again.
  auto board_lock = storage::lock_board_file(id);
  bool needs_write = current->rewrote || current->value.todo_migrated;
  if (needs_write && !files::same_file_version(files::file_stamp(path), current->stamp)) {
    current.emplace(TRY(read_and_fix(path, sync_claim.has_value(), images_dir)));
    needs_write = current->rewrote || current->value.todo_migrated;
  }
  // Only a board that reads whole, as this board's records, is written back:
  // a file that fails to open stays exactly as it was.
  model::BoardData data = TRY(board_data_from_document(current->value.document));
  TRY(check_board_file_id(data.board.id, id));
  if (needs_write) {
    const std::string bytes = json::to_sorted_pretty_text(current->value.document);
    auto written =
        storage::atomic_write_if_not_stale(path, bytes, data.board.syncVersion, current->stamp);
    if (!written) return fail_with("Failed to save migrated board: ", std::move(written).error());
    if (std::holds_alternative<storage::WriteSkipped>(*written)) {
      // Another process put a newer version there: open that one, fixed up
      // in memory only; its own writer owns the file.
      files::log::info(files::log::kStorage, "Board " + id + " changed on disk during the open; not writing it back");
      current.emplace(TRY(read_and_fix(path, sync_claim.has_value(), images_dir)));
      data = TRY(board_data_from_document(current->value.document));
      TRY(check_board_file_id(data.board.id, id));
    } else {
      files::log::info(files::log::kStorage, "Migrated legacy element shapes in board " + id);
      reset_dirty_elements(id);
    }
  }

  record_open(data, answer, text_size);
  return data;
}

}  // namespace

}  // namespace quenza::storage
