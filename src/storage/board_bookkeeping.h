// Three process-wide maps keyed by board id that remember what this process
// last wrote or saw of each board. Each operation locks one shard for its own
// duration only and never does file work or takes another lock meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/element.h"
#include "model/json_io.h"
#include "files/file_stamp.h"

namespace quenza::storage {

// KnownSyncVersions: the sync version last seen on disk for a board file and,
// when the whole-board save wrote it, the file's stamp.
struct KnownSyncVersion {
  std::int32_t version = 0;
  std::optional<files::FileStamp> stamp;
};
void put_known_sync_version(std::string_view board_id, std::int32_t version,
                            std::optional<files::FileStamp> stamp);
std::optional<KnownSyncVersion> known_sync_version(std::string_view board_id);
void forget_known_sync_version(std::string_view board_id);

// The compact text of each element of a snapshot, as the board file written
// together with it holds it: the next patch writes the elements it leaves
// alone from here instead of serialising them again. Either empty or one
// span per element.
struct ElementTexts {
  std::shared_ptr<const std::string> file_text;
  std::vector<model::TextSpan> spans;

  bool empty() const { return !file_text || spans.empty(); }
  std::string_view at(std::size_t k) const {
    return std::string_view(*file_text).substr(spans[k].offset, spans[k].size);
  }
};

// ElementSnapshots: the elements last read from or written to a board file.
struct ElementSnapshot {
  std::int32_t version = 0;
  std::vector<model::Element> elements;
  ElementTexts texts;
};
// `texts`, when given, must be those of exactly these elements; texts of
// another count are dropped.
void put_element_snapshot(std::string_view board_id, std::int32_t version,
                          std::vector<model::Element> elements, ElementTexts texts = {});
std::optional<ElementSnapshot> element_snapshot(std::string_view board_id);
// Whether the board has a snapshot of `version` with its element texts,
// without copying it.
bool has_element_texts(std::string_view board_id, std::int32_t version);
// Removes and returns the snapshot only when its version is `version`; the
// test and the removal are one step, so two callers never both take it.
std::optional<std::vector<model::Element>> take_element_snapshot_if_version(
    std::string_view board_id, std::int32_t version);
// The same, with the snapshot's element texts.
std::optional<ElementSnapshot> take_element_snapshot_with_texts_if_version(std::string_view board_id,
                                                                           std::int32_t version);
void forget_element_snapshot(std::string_view board_id);
// Removes and returns the snapshot, whatever its version, so that the caller
// can free it where nothing waits for it (a board's snapshot is megabytes).
std::optional<ElementSnapshot> take_element_snapshot(std::string_view board_id);

// BoardDirtySets: an edit counter and, once the upload side armed it, the
// ids changed and removed since the last complete upload.
using IdSet = std::set<std::string, std::less<>>;
struct DirtyIdSets {
  IdSet changed;
  IdSet removed;
  bool operator==(const DirtyIdSets&) const = default;
};
void reset_dirty_elements(std::string_view board_id);
void record_patched_elements(std::string_view board_id, const std::vector<std::string>& changed,
                             const std::vector<std::string>& removed);
void clear_dirty_elements(std::string_view board_id);
void forget_dirty_elements(std::string_view board_id);
// 0 when the board has no entry; nothing is created.
std::uint64_t dirty_edit_counter(std::string_view board_id);
std::optional<DirtyIdSets> dirty_element_sets(std::string_view board_id);
bool has_dirty_entry(std::string_view board_id);
void arm_dirty_elements(std::string_view board_id, std::uint64_t counter_seen);

}  // namespace quenza::storage
