/*
 * Turns the element texts kept by the last save back into a board, and writes a board by splicing
 * such texts under a new header. A push takes the snapshot with board_from_snapshot, may call
 * splice_text_ahead while its request runs, and ends in write_board_spliced or give_back_snapshot.
 * Elements and spans are paired by index, so write_board_spliced refuses unequal counts. The sync
 * version and file stamp known to storage decide whether a snapshot still stands for the file.
 */
#include "cloud/sync/push/board_snapshot.h"

#include <memory>
#include <string>
#include <vector>

#include "cloud/sync/pull/upload_payload.h"
#include "files/atomic_write.h"
#include "model/json_io.h"
#include "storage/board_file.h"
#include "storage/stale_write_guard.h"

namespace quenza::cloud::sync {

namespace {

// The board under the file's header: the file's text without its elements,
// which lie from the first element's start to the last one's end.
std::optional<model::BoardData> header_of(const storage::ElementTexts& texts, std::string_view board_id) {
  const std::string& text = *texts.file_text;
  const auto& first = texts.spans.front();
  const auto& last = texts.spans.back();
  const std::size_t end = std::size_t{last.offset} + last.size;
  // Keeps the unsigned subtraction below from wrapping and the second append from starting past
  // the text's end, which would throw.
  if (first.offset > end || end > text.size()) return std::nullopt;
  std::string header;
  header.reserve(text.size() - (end - first.offset));
  // With elements in bytes 100 to 899 of a 950-byte text, bytes 0 to 99 and 900 to 949 remain. The
  // commas between elements go too, so the list parses as empty.
  header.append(text, 0, first.offset);
  header.append(text, end, std::string::npos);
  auto parsed = model::from_text<model::BoardData>(header);
  if (!parsed || parsed->board.id != board_id || !parsed->elements.empty()) return std::nullopt;
  return std::move(parsed).value();
}

}  // namespace

std::optional<SnapshotBoard> board_from_snapshot(const std::filesystem::path& boards_dir, std::string_view board_id) {
  // Held to the end, so that no writer taking the same lock replaces the file between the stamp
  // check and the take.
  auto lock = storage::lock_board_file(board_id);
  auto known = storage::known_sync_version(board_id);
  if (!known || !known->stamp) return std::nullopt;
  auto stamp = board_file_stamp(boards_dir, board_id);
  if (!stamp || !files::same_file_version(stamp, known->stamp)) return std::nullopt;
  auto snapshot = storage::take_element_snapshot_with_texts_if_version(board_id, known->version);
  if (!snapshot) return std::nullopt;
  std::optional<model::BoardData> board;
  if (!snapshot->texts.empty() && snapshot->texts.spans.size() == snapshot->elements.size())
    board = header_of(snapshot->texts, board_id);
  if (!board) {
    // The take has already removed the snapshot from storage, so one whose header cannot be
    // rebuilt is put back.
    storage::put_element_snapshot(board_id, snapshot->version, std::move(snapshot->elements),
                                  std::move(snapshot->texts));
    return std::nullopt;
  }
  board->elements = std::move(snapshot->elements);
  return SnapshotBoard{std::move(*board), std::move(snapshot->texts), *stamp, snapshot->version};
}

void give_back_snapshot(const std::filesystem::path& boards_dir, SnapshotBoard taken) {
  const std::string id = taken.data.board.id;
  if (taken.texts.spans.size() != taken.data.elements.size()) return;
  auto lock = storage::lock_board_file(id);
  auto known = storage::known_sync_version(id);
  // A write_board_spliced since the take has recorded its own stamp, and the older elements must
  // not replace its snapshot. The next line asks the disk itself, for writes the bookkeeping did
  // not record.
  if (!known || known->version != taken.version || !files::same_file_version(known->stamp, taken.stamp)) return;
  if (!files::same_file_version(board_file_stamp(boards_dir, id), taken.stamp)) return;
  storage::put_element_snapshot(id, taken.version, std::move(taken.data.elements), std::move(taken.texts));
}

namespace {

// The known texts of `texts`, one per element.
std::vector<std::string_view> known_texts(const storage::ElementTexts& texts) {
  std::vector<std::string_view> known(texts.spans.size());
  for (std::size_t k = 0; k < known.size(); ++k) known[k] = texts.at(k);
  return known;
}

// Puts data's header over the one `ahead` was made under. The compact text
// of a board is its header up to the element list's "[", the list, and
// after its "]" the rest (the viewport); the header alone writes the same
// around an empty list. Only a header of the same length fits: the spans
// then stay where they are.
bool put_header_over(SplicedText& ahead, const model::BoardData& data) {
  if (ahead.spans.empty() || ahead.spans.size() != data.elements.size()) return false;
  const std::string head = model::to_compact(model::BoardData{data.board, {}, data.viewport});
  constexpr std::string_view kEmptyList = "\"elements\":[]";
  const std::size_t list_key = head.rfind(kEmptyList);
  if (list_key == std::string::npos) return false;
  // With the key at 200, "[" stands at 200 + 13 - 2 = 211, and the first element must start at
  // 212. If a board field now writes one byte longer, the start no longer matches and the text is
  // made anew.
  const std::size_t open = list_key + kEmptyList.size() - 2;  // where "[" stands
  const std::string_view rest = std::string_view(head).substr(open + 2);
  const auto& last = ahead.spans.back();
  const std::size_t close = std::size_t{last.offset} + last.size;  // where "]" stands
  // Only the part before the list gets replaced, so the part after it must already be equal byte
  // for byte.
  if (ahead.spans.front().offset != open + 1 || close >= ahead.bytes.size() || ahead.bytes[open] != '[' ||
      ahead.bytes[close] != ']' || std::string_view(ahead.bytes).substr(close + 1) != rest)
    return false;
  ahead.bytes.replace(0, open, head, 0, open);
  return true;
}

}  // namespace

std::optional<SplicedText> splice_text_ahead(const model::BoardData& data, const storage::ElementTexts& texts) {
  if (texts.empty() || texts.spans.size() != data.elements.size()) return std::nullopt;
  SplicedText out;
  out.from = texts.file_text;
  const std::vector<std::string_view> known = known_texts(texts);
  out.bytes = model::to_compact_spliced(data, known, out.spans);
  return out;
}

SplicedText spliced_board_text(const model::BoardData& data, const storage::ElementTexts& texts,
                               std::optional<SplicedText> ahead) {
  // Compares pointers, not contents: `ahead` must come from the very same file text, since a
  // fitting header says nothing about the elements.
  if (ahead && ahead->from == texts.file_text && put_header_over(*ahead, data)) return std::move(*ahead);
  SplicedText made;
  made.from = texts.file_text;
  const std::vector<std::string_view> known = known_texts(texts);
  made.bytes = model::to_compact_spliced(data, known, made.spans);
  return made;
}

Result<void> write_board_spliced(const std::filesystem::path& boards_dir, model::BoardData& data,
                                 const storage::ElementTexts& texts, bool clear_dirty,
                                 std::optional<SplicedText> ahead) {
  if (texts.empty() || texts.spans.size() != data.elements.size()) return fail("no element texts for this board");
  SplicedText text = spliced_board_text(data, texts, std::move(ahead));
  auto path = TRY(storage::board_file_path(boards_dir, data.board.id));
  // The file is written before any bookkeeping: a failure returns here with stamp, snapshot and
  // dirty ids unchanged and data's elements still in place.
  auto stamp = TRY(files::atomic_write(path, text.bytes));
  const std::string& id = data.board.id;
  storage::put_known_sync_version(id, data.board.syncVersion, stamp);
  // The new spans are offsets into the new bytes, so the two go into the snapshot together.
  storage::put_element_snapshot(id, data.board.syncVersion, std::move(data.elements),
                                storage::ElementTexts{std::make_shared<const std::string>(std::move(text.bytes)),
                                                      std::move(text.spans)});
  if (clear_dirty) storage::clear_dirty_elements(id);
  return ok();
}

}  // namespace quenza::cloud::sync
