// Reading and writing the model's records as JSON.
//
// from_text is the strict reader for whole texts (board files, boards.json,
// backend bodies): a known key given twice in one object fails, only white
// space may follow the value, invalid UTF-8 and numbers beyond a 64-bit float
// (1e400) are refused. from_value reads an already-parsed value, in which a
// repeated key has already kept its last value; from_tree reads a parsed tree
// the same way (command arguments, as json::parse_value_tree gives them).
//
// Supported T: Board, BoardSettings, BackgroundColors, BoardData,
// ViewportState, Element, CropRect, TodoItem, DrawingStroke,
// ConnectorEndpoint, ControlPoint, BoardList, MigrationRecord,
// CloudMetadataBaseline, CloudBoard, BoardIdRow, and std::vector of Board,
// Element, CloudBoard and BoardIdRow. Other types fail to link.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "core/result.h"
#include "model/board.h"
#include "model/board_data.h"
#include "model/boards_list.h"
#include "model/cloud_board.h"
#include "model/element.h"

namespace quenza::json {
struct Node;
}  // namespace quenza::json

namespace quenza::model {

template <class T> Result<T> from_value(const boost::json::value& v);
template <class T> Result<T> from_tree(const json::Node& n);
template <class T> Result<T> from_text(std::string_view text);
// Compact: no white space at all. Pretty: one key or item per line, two
// spaces per level, ": " after keys, no line feed at the end.
template <class T> std::string to_compact(const T& record);
template <class T> std::string to_pretty(const T& record);
// The JSON value form: the same members as the compact form.
template <class T> boost::json::value to_value(const T& record);

// Where one element's text lies in a board's compact text.
struct TextSpan {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// Exactly to_compact(data), except that element k is written as known[k]
// where that is given and not empty: the element's compact text from an
// earlier write, spliced in rather than serialised again (the caller vouches
// that the element has not changed since). `spans` gets where each
// element's text lies in the result, for the next such write. The result is
// written into the memory of `buffer` (see json::Writer).
std::string to_compact_spliced(const BoardData& data, std::span<const std::string_view> known,
                               std::vector<TextSpan>& spans, std::string buffer = {});

// A board's records read from `tree` exactly as from_tree<BoardData> reads
// them, with its element list in `runs` contiguous runs at once. Each run's
// elements go to `on_run(run, first, elements)` on the run's own thread as
// soon as they are read, while their tree and records are still in that
// thread's cache; the runs are then joined in list order. None when anything
// does not read, or when the list is too short for runs (below
// list_parts().threshold): the caller then reads the tree the usual way,
// which gives the usual records or the usual refusal, and drops what its
// runs did. With `unjoined` given, the runs' lists are left there, in
// order, and the board's element list is left empty, for a caller that
// joins them later (join_element_runs), off its critical path.
using ElementRunWork = std::function<void(std::size_t run, std::size_t first, std::vector<Element>& elements)>;
std::optional<BoardData> read_board_data_in_runs(const json::Node& tree, std::size_t runs,
                                                 const ElementRunWork& on_run,
                                                 std::vector<std::vector<Element>>* unjoined = nullptr);
// The runs' lists moved, in order, to the end of `out`; the runs are left empty.
void join_element_runs(std::vector<std::vector<Element>>& runs, std::vector<Element>& out);

// Elements as the compact text of an array of their own, "[e1,e2,...]":
// byte for byte the items of to_compact's element list (a compact element's
// text does not depend on where it stands).
std::string to_compact_element_run(std::span<const Element> elements);

// Exactly to_compact(data) when `run_texts` are the to_compact_element_run
// texts of data.elements in contiguous runs, in order: the element list is
// their insides joined with the list's commas. Written into the memory of
// `buffer` (see json::Writer).
std::string to_compact_with_element_runs(const BoardData& data, std::span<const std::string> run_texts,
                                         std::string buffer = {});

// Whether to_compact(data) is exactly the compact writing of `tree`, told
// without writing it (json::TreeMatcher). When json::parse_strict found the
// tree's text compact, that text is then to_compact(data), byte for byte: a
// board file already in that form can be sent as it is.
bool writes_as_tree(const BoardData& data, const json::Node& tree);

// Element lists of at least `threshold` items are written (compact),
// compared with a tree and checked for a save in `parts` contiguous parts
// at once, on the threads of core/parallel_parts (0: as many parts as
// parallel_width()), and read
// in `read_parts` (0: up to four). The records' strings come from the
// executable's jemalloc (app/allocator/), whose thread caches let four
// readers build them at once; on glibc's two arenas more readers only
// queued, and the read in parts took the open longer than one reader did.
// The writing, the compare and the checks pay up to four. Shorter lists, or
// one part, go item by item on the calling thread. Either road gives the same records,
// text and first error: tests and benchmarks set this to compare the roads
// and to weigh the part counts.
struct ListParts {
  std::size_t threshold = 1000;
  std::size_t parts = 0;
  std::size_t read_parts = 0;
};
ListParts list_parts();
void set_list_parts(ListParts parts);
// How many parts a list of `items` is written or compared in, or `reading`
// read in: 1 below the threshold.
std::size_t list_parts_for(std::size_t items, bool reading = false);

}  // namespace quenza::model
