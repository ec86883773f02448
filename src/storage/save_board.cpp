#include "storage/save_board.h"

#include <algorithm>
#include <atomic>
#include <span>
#include <climits>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

#include "core/parallel_parts.h"
#include "storage/stale_write_guard.h"
#include "model/json_io.h"
#include "security/security.h"
#include "files/atomic_write.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"
#include "files/capped_read.h"
#include "storage/element_checks.h"
#include "files/log.h"
#include "json/node.h"
#include "json/parse.h"

namespace fs = std::filesystem;
namespace bj = boost::json;

namespace quenza::storage {
namespace {

using model::Element;
using model::ImageElement;

void drop_invalid_colour(std::optional<std::string>& c) {
  if (c && !security::is_colour(*c)) c.reset();
}

void clean_board_colours(model::Board& board) {
  if (!board.settings) return;
  auto& s = *board.settings;
  if (s.backgroundColor) {
    drop_invalid_colour(s.backgroundColor->light);
    drop_invalid_colour(s.backgroundColor->dark);
  }
  drop_invalid_colour(s.defaultNoteColor);
  drop_invalid_colour(s.defaultTodoColor);
}

// The image sources of the file on disk, by element id; the last element of
// an id decides, and a non-image one means there is nothing to keep.
struct DiskImageSources {
  std::string src;
  std::optional<std::string> thumbnail_src;
};
using DiskSourceTable = std::unordered_map<std::string, std::optional<DiskImageSources>>;

// A light read for the save: only the ids and image sources are taken from
// the document, since the rest of the file is about to be replaced. Any
// failure gives an empty table (the save goes on keeping nothing). The tree
// is the one boost::json::parse gives with its default limits (a repeated
// key keeps its last value, nesting up to 32 deep), read by the arguments'
// parser in a third of the time.
DiskSourceTable read_disk_image_sources(const fs::path& boards_dir, const std::string& id) {
  constexpr std::size_t kBoostDefaultDepth = 32;
  DiskSourceTable table;
  auto path = board_file_path(boards_dir, id);
  if (!path) return table;
  files::CappedRead r = files::read_file_capped(*path, "board file", files::kBoardFileRead);
  if (!r.ok()) return table;
  auto doc = json::parse_value_tree(r.text, kBoostDefaultDepth);
  if (!doc || !doc->root().is_object()) return table;
  const json::Node* arr = doc->root().find("elements");
  if (!arr || !arr->is_array()) return table;
  for (const auto& v : arr->array()) {
    if (!v.is_object()) return {};
    const json::Node* eid = v.find("id");
    const json::Node* type = v.find("type");
    if (!eid || !eid->is_string() || !type || !type->is_string()) return {};
    std::optional<DiskImageSources> sources;
    if (type->string() == "image") {
      const json::Node* src = v.find("src");
      if (!src || !src->is_string()) return {};
      sources.emplace();
      sources->src = src->string();
      if (const json::Node* t = v.find("thumbnailSrc"); t && t->is_string())
        sources->thumbnail_src = std::string(t->string());
    }
    table[std::string(eid->string())] = std::move(sources);
  }
  return table;
}

// The cloud image sources of the board files this process wrote, with the
// stamp of each write: while a file still has that stamp, the next save
// takes its sources from here instead of reading and parsing the file.
// Only cloud object paths can win over incoming values, so only those are
// kept.
struct CloudSourceCache {
  std::mutex mutex;
  std::unordered_map<std::string, std::pair<files::FileStamp, DiskSourceTable>> boards;
};
CloudSourceCache& cloud_source_cache() {
  static CloudSourceCache c;
  return c;
}

DiskSourceTable cloud_sources_of(const std::vector<Element>& elements) {
  DiskSourceTable table;
  for (const auto& e : elements) {
    const auto* img = e.get_if<ImageElement>();
    const bool cloud_src = img && security::is_cloud_storage_path(img->src);
    const bool cloud_thumb =
        img && img->thumbnailSrc && security::is_cloud_storage_path(*img->thumbnailSrc);
    if (cloud_src || cloud_thumb)
      table[e.id()] = DiskImageSources{img->src, img->thumbnailSrc};
    else if (!table.empty())  // a board with no cloud image hashes no id
      table.erase(e.id());
  }
  return table;
}

// Keyed by the board file's path: one board id can have files in two data
// roots. `sources`: cloud_sources_of the elements as written.
void remember_cloud_sources(const fs::path& path, const std::optional<files::FileStamp>& stamp,
                            DiskSourceTable sources) {
  auto& c = cloud_source_cache();
  std::lock_guard lock(c.mutex);
  if (stamp)
    c.boards[path.native()] = {*stamp, std::move(sources)};
  else
    c.boards.erase(path.native());
}

std::optional<DiskSourceTable> cached_cloud_sources(const fs::path& path) {
  auto stamp = files::file_stamp(path);
  if (!stamp) return std::nullopt;
  auto& c = cloud_source_cache();
  std::lock_guard lock(c.mutex);
  auto it = c.boards.find(path.native());
  if (it == c.boards.end() || !(it->second.first == *stamp)) return std::nullopt;
  return it->second.second;
}

// `deferred`, when given, gets the warnings instead of the log: a save's
// element runs log them only once the whole save is known to go on, in list
// order.
void keep_sources(const std::string& element_id, const std::string& disk_src,
                  const std::optional<std::string>& disk_thumb, ImageElement& incoming,
                  std::vector<std::string>* deferred = nullptr) {
  auto warn = [&](std::string text) {
    if (deferred)
      deferred->push_back(std::move(text));
    else
      files::log::warn(files::log::kStorage, text);
  };
  if (security::is_cloud_storage_path(disk_src) && incoming.src != disk_src) {
    warn("save: keeping the on-disk cloud src for element " + element_id + " (incoming value is stale, #3033)");
    incoming.src = disk_src;
  }
  if (disk_thumb && security::is_cloud_storage_path(*disk_thumb) &&
      (!incoming.thumbnailSrc || *incoming.thumbnailSrc != *disk_thumb)) {
    warn("save: keeping the on-disk cloud thumbnailSrc for element " + element_id +
         " (incoming value is stale, #3033)");
    incoming.thumbnailSrc = disk_thumb;
  }
}

// Each cloud image element's on-disk sources kept, as save_board_in keeps
// them before anything else looks at the elements.
void keep_table_sources(const DiskSourceTable& table, std::span<Element> elements,
                        std::vector<std::string>* deferred = nullptr) {
  if (table.empty()) return;
  for (auto& e : elements) {
    auto* in = e.get_if<ImageElement>();
    if (!in) continue;
    auto it = table.find(in->id);
    if (it != table.end() && it->second)
      keep_sources(in->id, it->second->src, it->second->thumbnail_src, *in, deferred);
  }
}

// The text of a board's last patch write lives on in its snapshot until the
// next patch takes the snapshot, writes a text of about the same size and
// lets the old one go. The old text's memory is kept here for the write
// after that, so a patch does not fault in and clear megabytes of fresh
// pages each time. One buffer, of a board's size at most.
class SpareTextBuffer {
 public:
  static SpareTextBuffer& instance() {
    // Leaked on purpose: snapshots in the process-wide maps hand their text
    // back here when the maps are destroyed at exit, which may come after
    // this buffer's own destruction.
    static SpareTextBuffer& spare = *new SpareTextBuffer;
    return spare;
  }
  std::string take() {
    std::lock_guard lock(mutex_);
    return std::exchange(buffer_, {});
  }
  void give(std::string text) {
    if (text.capacity() > kMaxKeptBytes) return;
    std::lock_guard lock(mutex_);
    if (text.capacity() > buffer_.capacity()) buffer_ = std::move(text);
  }

 private:
  static constexpr std::size_t kMaxKeptBytes = 64u << 20;
  std::mutex mutex_;
  std::string buffer_;
};

// A snapshot's file text that hands its memory back when the last holder
// lets it go.
std::shared_ptr<const std::string> snapshot_text(std::string text) {
  return std::shared_ptr<const std::string>(new std::string(std::move(text)), [](const std::string* t) {
    auto* own = const_cast<std::string*>(t);  // made non-const just above
    SpareTextBuffer::instance().give(std::move(*own));
    delete own;
  });
}

// Failures of a save are logged once, here, where the cause is known: the
// board by its id and the cause by its code. The board's name is the user's
// own text and stays out of the log.
void log_save_failure(std::string_view what, const model::Board& board, const Error& cause) {
  files::log::error(files::log::kStorage, std::string(what) + board.id +
                                              (cause.code.empty() ? "" : " [" + cause.code + "]") + ": " +
                                              cause.message);
}

// A failed write of the board's file: the user knows the board by its name,
// not by the temporary file the write used; the cause's code (a full disk)
// stays beside the text.
Error board_not_saved(const model::Board& board, Error cause) {
  log_save_failure("Failed to save board ", board, cause);
  return fail_with("Failed to save board \u201c" + board.name + "\u201d: ", std::move(cause));
}

// The text of boards.json with the board's entry brought up to date (and
// the list it is written from), or none when the entry already says what it
// would say; the caller holds lock_boards_list until that text is written or
// dropped.
Result<std::optional<BoardsListText>> boards_list_with_entry(const fs::path& path, const model::Board& saved) {
  auto read = TRY(read_boards_list_for_update(path));
  model::BoardList list = read ? std::move(read->list) : fallback_board_list();

  if (model::Board* found = find_board_entry(list.boards, saved.id)) {
    model::Board entry = saved;
    entry.sortKey = found->sortKey;
    entry.placementPending = found->placementPending;
    if (!saved.isTemplate)
      entry.isTemplate = found->isTemplate;
    else if (!*saved.isTemplate)
      entry.isTemplate.reset();
    if (model::to_value(*found) == model::to_value(entry)) {
      // The file stays as it is, and so does what its text reads as.
      if (read) keep_boards_list_text(path, std::move(read->text), std::move(list));
      return std::optional<BoardsListText>();
    }
    *found = std::move(entry);
  } else {
    model::Board entry = saved;
    entry.sortKey.reset();
    entry.placementPending.reset();
    if (entry.isTemplate && !*entry.isTemplate) entry.isTemplate.reset();
    list.boards.push_back(std::move(entry));
  }
  std::string text = serialize_board_list_pretty(list);
  return std::optional<BoardsListText>(BoardsListText{std::move(text), std::move(list)});
}

// The board's file written and, beside it, boards.json read, its entry
// brought up to date and its new text staged (none when the entry already
// says what it would say): written and flushed at once, the list left in its
// temporary file until the board's file is in place (its rename is the
// caller's, after this). The caller holds lock_boards_list.
struct BoardAndListWrites {
  Result<std::optional<files::FileStamp>> board = Error();
  Result<std::optional<files::StagedWrite>> list = Error();
};
BoardAndListWrites write_board_and_stage_list(const fs::path& board_path, std::string_view board_bytes,
                                              const fs::path& list_path, const model::Board& saved,
                                              const std::function<void()>& beside_write) {
  BoardAndListWrites w;
  auto stage_list = [&]() -> Result<std::optional<files::StagedWrite>> {
    auto update = TRY(boards_list_with_entry(list_path, saved));
    if (!update) return std::optional<files::StagedWrite>();
    auto staged = TRY(files::StagedWrite::stage(list_path, update->text));
    // Kept for the next save's read: should this text not land, the file's
    // text differs from it and is parsed.
    keep_boards_list_text(list_path, std::move(update->text), std::move(update->list));
    return std::optional<files::StagedWrite>(std::move(staged));
  };
  // The two flushes wait on the disk, not on a processor: the list's small
  // one runs beside the board's long one instead of after it, and so does
  // the caller's own work. With no helper free, the calling thread does
  // both, one after the other.
  run_parts(2, [&](std::size_t part) {
    if (part == 0) {
      w.board = files::atomic_write(board_path, board_bytes);
    } else {
      w.list = stage_list();
      if (beside_write) beside_write();
    }
  });
  return w;
}

}  // namespace

std::optional<std::int32_t> read_disk_sync_version(const fs::path& path) {
  files::CappedRead r = files::read_file_capped(path, "board file", files::kBoardFileRead);
  if (!r.ok()) {
    if (!r.error.not_found())
      files::log::warn(files::log::kStorage, "Could not read on-disk sync_version from " + path.string() + ": " +
                                   r.error.message +
                                   " \u2014 treating as absent, which skips the stale-write rebase");
    return std::nullopt;
  }
  auto v = probe_board_sync_version(r.text);
  if (!v) return std::nullopt;
  if (*v > INT32_MAX || *v < INT32_MIN) return INT32_MAX;
  return static_cast<std::int32_t>(*v);
}

void keep_cloud_image_sources(const Element& on_disk, Element& incoming) {
  const auto* disk = on_disk.get_if<ImageElement>();
  auto* in = incoming.get_if<ImageElement>();
  if (!disk || !in) return;
  keep_sources(in->id, disk->src, disk->thumbnailSrc, *in);
}

Result<std::vector<Element>> read_board_file_elements(const fs::path& boards_dir,
                                                      const std::string& board_id) {
  fs::path path = TRY(board_file_path(boards_dir, board_id));
  std::error_code ec;
  if (!fs::exists(path, ec) || ec) return std::vector<Element>{};
  files::CappedRead r = files::read_file_capped(path, "board file", files::kBoardFileRead);
  if (!r.ok()) return r.error.as_error();
  bj::error_code jec;
  bj::value doc = bj::parse(r.text, jec, bj::make_shared_resource<bj::monotonic_resource>());
  if (jec) return fail("Failed to parse board file: " + jec.message());
  bj::array* arr = TRY(board_elements_array(doc));
  bj::value elements(std::move(*arr));
  migrate_todo_elements(elements);
  auto list = elements_from_value(elements);
  if (!list) return fail("Failed to parse board elements: " + list.message());
  return std::move(list).value();
}

Result<RootFolders> resolve_root_folders(const data_roots::DataRoots& roots) {
  RootFolders f;
  f.root = TRY(roots.current_data_root());
  f.boards_dir = TRY(data_roots::boards_dir_in(f.root));
  return f;
}

namespace {

std::atomic<std::uint64_t> g_saves_from_runs{0};

// Whether an element of the tree's list is tagged an image: the elements
// that read as model::ImageElement, when the list reads at all (a tag given
// twice does not, and the save then goes the usual road).
bool tree_holds_image(const json::Node& board_data) {
  const json::Node* list = board_data.find("elements");
  if (!list || !list->is_array()) return false;
  for (const json::Node& item : list->array()) {
    const json::Node* tag = item.is_object()                           ? item.find("type")
                            : item.is_array() && !item.array().empty() ? &item.array()[0]
                                                                        : nullptr;
    if (tag && tag->is_string() && tag->string() == "image") return true;
  }
  return false;
}

// save_board_data of a whole board, then the cloud sources of what it wrote
// remembered for the next save.
Result<bool> save_and_remember(model::BoardData& data, const RootFolders& folders,
                               std::unique_lock<std::mutex> board_lock, CheckedElementRuns* checked_runs) {
  const std::string id = data.board.id;
  // The stamp of our own write, not a later look at the file: another
  // writer may already have replaced it, and its sources are not ours.
  std::optional<files::FileStamp> stamp;
  // The sources to remember are those of the elements as written, gathered
  // while the board's file is flushed rather than after it.
  DiskSourceTable written_sources;
  auto written = save_board_data(data, folders.boards_dir, folders.root, std::nullopt, std::move(board_lock),
                                 &stamp, {},
                                 [&] {
                                   if (checked_runs) model::join_element_runs(checked_runs->elements, data.elements);
                                   written_sources = cloud_sources_of(data.elements);
                                 },
                                 checked_runs);
  // A save that stopped before its write still hands every record back.
  if (checked_runs) model::join_element_runs(checked_runs->elements, data.elements);
  if (written && written.value()) {
    if (auto path = board_file_path(folders.boards_dir, id))
      remember_cloud_sources(*path, stamp, std::move(written_sources));
  }
  return written;
}

}  // namespace

Result<bool> save_board_in(model::BoardData&& data, const RootFolders& folders) {
  // From the read of the file's image sources to the rename: a patch or a
  // pull that lands in between would otherwise be replaced unseen.
  auto board_lock = storage::lock_board_file(data.board.id);
  if (security::validate_id(data.board.id, "board") &&
      std::any_of(data.elements.begin(), data.elements.end(),
                  [](const Element& e) { return e.is<ImageElement>(); })) {
    auto path = board_file_path(folders.boards_dir, data.board.id);
    auto cached = path ? cached_cloud_sources(*path) : std::nullopt;
    DiskSourceTable table =
        cached ? std::move(*cached) : read_disk_image_sources(folders.boards_dir, data.board.id);
    keep_table_sources(table, data.elements);
  }
  return save_and_remember(data, folders, std::move(board_lock), nullptr);
}

Result<bool> save_board_from_tree(const json::Node& board_data, const RootFolders& folders,
                                  const std::function<Result<model::BoardData>()>& read_usually,
                                  model::BoardData& left) {
  auto usual_road = [&]() -> Result<bool> {
    auto data = TRY(read_usually());
    auto written = save_board_in(std::move(data), folders);
    left = std::move(data);
    return written;
  };
  // The board's id as its record will read it; anything unusual about it
  // goes the usual road, which reads it and says what is wrong.
  const json::Node* board = board_data.is_object() ? board_data.find("board") : nullptr;
  const json::Node* id_node = board && board->is_object() ? board->find("id") : nullptr;
  if (!id_node || !id_node->is_string()) return usual_road();
  // A list too short for runs goes the usual road before the lock and the
  // look at the file, which that road takes again.
  const json::Node* list = board_data.find("elements");
  const std::size_t runs = list && list->is_array() ? model::list_parts_for(list->size) : 1;
  if (runs < 2) return usual_road();
  const std::string id(id_node->string());
  const bool id_valid = security::validate_id(id, "board").ok();

  // As save_board_in: from the look at the on-disk sources to the rename.
  auto board_lock = storage::lock_board_file(id);
  // The on-disk cloud sources are kept before the checks see the elements,
  // so the runs need them first: those this process remembers from its own
  // last write, or else, as save_board_in reads them, the file's when the
  // board holds an image.
  DiskSourceTable table;
  if (id_valid) {
    auto path = board_file_path(folders.boards_dir, id);
    auto cached = path ? cached_cloud_sources(*path) : std::nullopt;
    if (cached)
      table = std::move(*cached);
    else if (tree_holds_image(board_data))
      table = read_disk_image_sources(folders.boards_dir, id);
  }
  const std::optional<fs::path> images_dir = folders.root / data_roots::kImagesDir;
  struct RunDone {
    Result<void> checked = ok();
    std::string text;
    std::vector<std::string> warnings;
  };
  std::vector<RunDone> done(runs);
  CheckedElementRuns checked;
  auto read = model::read_board_data_in_runs(
      board_data, runs, [&](std::size_t run, std::size_t, std::vector<Element>& elements) {
        RunDone& d = done[run];
        keep_table_sources(table, elements, &d.warnings);
        d.checked = clean_and_check_element_run(elements, images_dir);
        // A refused save writes nothing: no text for it.
        if (d.checked) d.text = model::to_compact_element_run(elements);
      },
      &checked.elements);
  if (!read || read->board.id != id) {
    board_lock.unlock();
    return usual_road();
  }
  model::BoardData& data = *read;
  for (const auto& list : checked.elements) checked.count += list.size();
  checked.texts.reserve(runs);
  for (RunDone& d : done) {
    for (const std::string& w : d.warnings) files::log::warn(files::log::kStorage, w);
    if (checked.first_refusal && !d.checked) checked.first_refusal = std::move(d.checked);
    checked.texts.push_back(std::move(d.text));
  }
  auto written = save_and_remember(data, folders, std::move(board_lock), &checked);
  g_saves_from_runs.fetch_add(1, std::memory_order_relaxed);
  left = std::move(data);
  return written;
}

std::uint64_t saves_from_runs() { return g_saves_from_runs.load(std::memory_order_relaxed); }

Result<bool> save_board(const data_roots::DataRoots& roots, model::BoardData data) {
  RootFolders folders = TRY(resolve_root_folders(roots));
  return save_board_in(std::move(data), folders);
}

Result<bool> save_board_data(model::BoardData& data, const fs::path& boards_dir,
                             const fs::path& root, const std::optional<ElementPatchIds>& patch,
                             std::unique_lock<std::mutex> board_lock,
                             std::optional<files::FileStamp>* written_stamp,
                             std::vector<std::string_view> unchanged_texts,
                             const std::function<void()>& beside_write,
                             const CheckedElementRuns* checked_runs) {
  model::Board& board = data.board;
  TRY(security::validate_id(board.id, "board"));
  TRY(security::validate_board_name(board.name));
  for (auto [field, value] : {std::pair<const char*, const std::string*>{"createdAt", &board.createdAt},
                              {"updatedAt", &board.updatedAt}})
    if (auto checked = security::validate_date_time(*value); !checked)
      return fail("Invalid board " + std::string(field) + ": " + checked.message());
  board.sortKey.reset();
  board.placementPending.reset();
  clean_board_colours(board);
  const std::optional<fs::path> images_dir = root / data_roots::kImagesDir;

  const std::size_t element_count = checked_runs ? checked_runs->count : data.elements.size();
  auto too_many = [&]() -> Result<void> {
    if (element_count > kMaxElementsPerBoard)
      return fail("Board has " + std::to_string(element_count) +
                  " elements, above the maximum of " + std::to_string(kMaxElementsPerBoard));
    return ok();
  };
  if (!patch) {
    // The cap first (cleaning changes no count), then one walk over the
    // elements; a refusal drops the whole save.
    TRY(too_many());
    if (checked_runs)
      TRY(checked_runs->first_refusal);
    else
      TRY(clean_and_check_elements(data.elements, images_dir));
  } else {
    TRY(too_many());
    unchanged_texts.resize(data.elements.size());
    std::unordered_set<std::string_view> changed(patch->changed.begin(), patch->changed.end());
    for (std::size_t k = 0; k < data.elements.size(); ++k) {
      auto& e = data.elements[k];
      if (!changed.count(e.id())) continue;
      // Cleaned and checked here, so no earlier text of it holds.
      unchanged_texts[k] = {};
      sanitize_element(e);
      check_image_sources(e, images_dir);
      TRY(validate_element(e));
      e.common().synced = false;
    }
  }
  board.synced = false;

  const fs::path path = TRY(board_file_path(boards_dir, board.id));

  {
    // From the version lookup to the bookkeeping after the write, no other
    // writer of this board in the process may slip in: otherwise its write
    // could land between our check and our rename and be silently undone.
    if (!board_lock.owns_lock()) board_lock = storage::lock_board_file(board.id);

    std::optional<std::int32_t> known;
    std::optional<files::FileStamp> expected_stamp;
    if (auto k = known_sync_version(board.id)) {
      known = k->version;
      expected_stamp = k->stamp;
    } else if (auto disk = read_disk_sync_version(path)) {
      known = *disk;
      put_known_sync_version(board.id, *disk, std::nullopt);
    }
    if (known && board.syncVersion < *known) {
      files::log::debug(files::log::kStorage, "save_board: rebasing sync_version " +
                                    std::to_string(board.syncVersion) + " -> " +
                                    std::to_string(*known) + " (preserving user edits)");
      board.syncVersion = *known;
    }

    std::vector<model::TextSpan> element_spans;
    // Both modes write into the spare buffer; without a patch no element
    // text is known, and the text is the plain compact form.
    std::string bytes =
        checked_runs && !patch
            ? model::to_compact_with_element_runs(data, checked_runs->texts, SpareTextBuffer::instance().take())
            : model::to_compact_spliced(data, unchanged_texts, element_spans, SpareTextBuffer::instance().take());
    if (storage::holds_newer_version(path, board.syncVersion, expected_stamp)) {
      if (auto disk = read_disk_sync_version(path))
        put_known_sync_version(board.id, *disk, std::nullopt);
      reset_dirty_elements(board.id);
      SpareTextBuffer::instance().give(std::move(bytes));
      return false;
    }

    // The list's lock from the read of boards.json to its rename, with the
    // board's file written in between: no other writer of the list can come
    // between the entry made here and its landing, so the list is as it
    // would be were it read after the board's write. Two saves of one board
    // update its entry in the order they wrote its file (the board's lock is
    // held throughout); saves of other boards wait for this one's file.
    // (No writer of boards.json takes a board's lock while holding the
    // list's.)
    auto list_lock = lock_boards_list();
    auto writes = write_board_and_stage_list(path, bytes, root / data_roots::kBoardsListFile, board, beside_write);
    // A board's file that did not land drops the staged list with it: its
    // temporary file goes and boards.json stays as it was.
    if (!writes.board) return board_not_saved(board, std::move(writes.board).error());
    const auto& stamp = writes.board.value();
    put_known_sync_version(board.id, board.syncVersion, stamp);
    if (written_stamp) *written_stamp = stamp;
    // The snapshot of the last open or patch no longer matches the file; it
    // is taken out here and freed while the list's rename is flushed.
    std::optional<ElementSnapshot> old_snapshot;
    if (!patch) {
      reset_dirty_elements(board.id);
      old_snapshot = take_element_snapshot(board.id);
      SpareTextBuffer::instance().give(std::move(bytes));
    } else {
      record_patched_elements(board.id, patch->changed, patch->removed);
      // Still under the board's lock, so no other writer's file can get
      // this snapshot: it is exactly what was just written, texts and all.
      ElementTexts texts{snapshot_text(std::move(bytes)), std::move(element_spans)};
      put_element_snapshot(board.id, board.syncVersion, std::move(data.elements), std::move(texts));
    }

    // The board's file is in place; only then its entry in the list.
    Result<void> listed = ok();
    auto commit_list = [&] {
      if (!writes.list)
        listed = std::move(writes.list).error();
      else if (auto& staged = writes.list.value())
        if (auto renamed = std::move(*staged).commit(); !renamed) listed = std::move(renamed).error();
    };
    if (old_snapshot)
      run_parts(2, [&](std::size_t part) {
        if (part == 0)
          commit_list();
        else
          old_snapshot.reset();
      });
    else
      commit_list();
    if (!listed) {
      // The board's file is written; only its entry in the list is behind.
      log_save_failure("Failed to update the boards.json entry of board ", board, listed.error());
      return std::move(listed).error();
    }
  }
  return true;
}

}  // namespace quenza::storage
