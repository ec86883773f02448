/*
 * Reads and writes a board file's content and its saved view. Field tables drive the reading: each
 * entry's code tells the callback which member receives the value. Two entry points share one
 * member reader and differ only in how they read the element list, so a change to the other
 * members reaches both.
 */
#include "model/codec.h"

namespace quenza::model::codec {
namespace {

constexpr json::FieldSpec kViewportFields[] = {
    {"zoom", true, 0}, {"panX", true, 1}, {"panY", true, 2}};
// The 3 is the shortest positional form accepted, so an array must give zoom, panX and panY.
constexpr json::RecordSpec kViewportSpec{"struct ViewportState", kViewportFields, 3,
                                         "struct ViewportState with 3 elements"};

constexpr json::FieldSpec kBoardDataFields[] = {
    {"board", true, 0}, {"elements", true, 1}, {"viewport", false, 2}};
// As an object a board may lack its viewport, but the positional form needs all 3 items.
constexpr json::RecordSpec kBoardDataSpec{"struct BoardData", kBoardDataFields, 3,
                                          "struct BoardData with 3 elements"};

}  // namespace

bool read(const Node& n, ViewportState& out, ReadContext& ctx) {
  return json::read_record(n, kViewportSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    return read_f64(v, f.code == 0 ? out.zoom : f.code == 1 ? out.panX : out.panY, ctx);
  });
}

namespace {

// The one reading of a board's members; `read_elements` reads its list.
template <class F>
bool read_board_data(const Node& n, BoardData& out, ReadContext& ctx, F&& read_elements) {
  return json::read_record(n, kBoardDataSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    switch (f.code) {
      case 0: return read(v, out.board, ctx);
      case 1: return read_elements(v);
      default:
        // An explicit null clears the view, so the result has no viewport rather than one with the
        // default zoom of 1.
        if (v.is_null()) {
          out.viewport.reset();
          return true;
        }
        return read(v, out.viewport.emplace(), ctx);
    }
  });
}

}  // namespace

bool read(const Node& n, BoardData& out, ReadContext& ctx) {
  return read_board_data(n, out, ctx, [&](const Node& v) { return read(v, out.elements, ctx); });
}

// Only the element list is read differently here: the run count, the callback and the optional
// unjoined output go straight to the element reader.
bool read_in_runs(const Node& n, BoardData& out, ReadContext& ctx, std::size_t runs,
                  const ElementRunWork& on_run, std::vector<std::vector<Element>>* unjoined) {
  return read_board_data(
      n, out, ctx, [&](const Node& v) { return read_in_runs(v, out.elements, ctx, runs, on_run, unjoined); });
}

template <class W>
void write(W& w, const ViewportState& v) {
  w.begin_object();
  w.key("zoom");
  w.number(v.zoom);
  w.key("panX");
  w.number(v.panX);
  w.key("panY");
  w.number(v.panY);
  w.end_object();
}

template <class W>
void write(W& w, const BoardData& v) {
  // The shared writer lays out the members, and the callback supplies the elements when it is
  // asked for them.
  write_board_data(w, v, [&](W& out) { write(out, v.elements); });
}

QUENZA_CODEC_WRITERS(ViewportState);
QUENZA_CODEC_WRITERS(BoardData);

}  // namespace quenza::model::codec
