// Private to src/model: the read and write functions of every record, which
// json_io.cpp turns into the public from_text/from_value/to_* templates.
// Each write function is a template over the writer (json::Writer for text,
// json::ValueBuilder for values), so the three forms cannot drift apart.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "model/board.h"
#include "model/board_data.h"
#include "model/boards_list.h"
#include "model/cloud_board.h"
#include "model/element.h"
#include "model/json_io.h"

namespace quenza::model::codec {

using json::Kind;
using json::Member;
using json::Node;
using json::ReadContext;

bool read(const Node& n, BackgroundColors& out, ReadContext& ctx);
bool read(const Node& n, BoardSettings& out, ReadContext& ctx);
bool read(const Node& n, Board& out, ReadContext& ctx);
bool read(const Node& n, ViewportState& out, ReadContext& ctx);
bool read(const Node& n, BoardData& out, ReadContext& ctx);
bool read(const Node& n, Element& out, ReadContext& ctx);
// The same into a new element at the back of `list`, its kind built in
// place; on a failure the list holds the element that failed, as read()
// leaves it.
bool read_back(const Node& n, std::vector<Element>& list, ReadContext& ctx);
bool read(const Node& n, CropRect& out, ReadContext& ctx);
bool read(const Node& n, TodoItem& out, ReadContext& ctx);
bool read(const Node& n, DrawingStroke& out, ReadContext& ctx);  // strict form, see drawing
bool read(const Node& n, ConnectorEndpoint& out, ReadContext& ctx);
bool read(const Node& n, ControlPoint& out, ReadContext& ctx);
bool read(const Node& n, MigrationRecord& out, ReadContext& ctx);
bool read(const Node& n, CloudMetadataBaseline& out, ReadContext& ctx);
bool read(const Node& n, BoardList& out, ReadContext& ctx);
bool read(const Node& n, CloudBoard& out, ReadContext& ctx);
bool read(const Node& n, BoardIdRow& out, ReadContext& ctx);

// A board's element list: a long one is read in parts at once
// (element_list.cpp), with the sequential read's records and first error.
bool read(const Node& n, std::vector<Element>& out, ReadContext& ctx);

// The same in `runs` runs at once (model::read_board_data_in_runs); false
// also when the list is too short for runs, so that the caller reads it the
// usual way.
bool read_in_runs(const Node& n, BoardData& out, ReadContext& ctx, std::size_t runs,
                  const ElementRunWork& on_run, std::vector<std::vector<Element>>* unjoined);
bool read_in_runs(const Node& n, std::vector<Element>& out, ReadContext& ctx, std::size_t runs,
                  const ElementRunWork& on_run, std::vector<std::vector<Element>>* unjoined);

template <class T>
bool read(const Node& n, std::vector<T>& out, ReadContext& ctx) {
  return json::read_list(n, out, ctx, [](const Node& item, T& v, ReadContext& c) {
    return read(item, v, c);
  });
}

template <class W> void write(W& w, const BackgroundColors& v);
template <class W> void write(W& w, const BoardSettings& v);
template <class W> void write(W& w, const Board& v);
template <class W> void write(W& w, const ViewportState& v);
template <class W> void write(W& w, const BoardData& v);
template <class W> void write(W& w, const Element& v);
template <class W> void write(W& w, const CropRect& v);
template <class W> void write(W& w, const TodoItem& v);
template <class W> void write(W& w, const DrawingStroke& v);
template <class W> void write(W& w, const ConnectorEndpoint& v);
template <class W> void write(W& w, const ControlPoint& v);
template <class W> void write(W& w, const MigrationRecord& v);
template <class W> void write(W& w, const CloudMetadataBaseline& v);
template <class W> void write(W& w, const BoardList& v);
template <class W> void write(W& w, const CloudBoard& v);
template <class W> void write(W& w, const BoardIdRow& v);

// A board's members around its elements, which `write_elements(w)` writes:
// the one layout of BoardData, also for writers that take some element
// texts from elsewhere.
template <class W, class F>
void write_board_data(W& w, const BoardData& v, F&& write_elements) {
  w.begin_object();
  w.key("board");
  write(w, v.board);
  w.key("elements");
  write_elements(w);
  if (v.viewport) {
    w.key("viewport");
    write(w, *v.viewport);
  }
  w.end_object();
}

// The element list as compact text, element k written as known[k] where
// that is given and not empty; `spans`, when given, gets where each
// element's text lies in the writer's output. A long list is written in
// parts at once (element_list.cpp), byte for byte the same text.
void write_elements(json::Writer& w, const std::vector<Element>& list,
                    std::span<const std::string_view> known = {}, std::vector<TextSpan>* spans = nullptr);
// Whether the element list writes exactly as the tree's next value, in
// parts for a long list; the matcher then stands after that value.
void match_elements(json::TreeMatcher& m, const std::vector<Element>& list);

// What the record writers call for an element list in these two forms.
inline void write(json::Writer& w, const std::vector<Element>& list) { write_elements(w, list); }
inline void write(json::TreeMatcher& m, const std::vector<Element>& list) { match_elements(m, list); }

template <class W, class T>
void write(W& w, const std::vector<T>& list) {
  w.begin_array();
  for (const T& item : list) write(w, item);
  w.end_array();
}

#define QUENZA_CODEC_WRITERS(T)                                         \
  template void write<json::Writer>(json::Writer&, const T&);           \
  template void write<json::ValueBuilder>(json::ValueBuilder&, const T&); \
  template void write<json::TreeMatcher>(json::TreeMatcher&, const T&)

// ---- small writing helpers (their keys are literals, which the text writer
// copies as they stand)

template <class W, std::size_t N>
void write_opt(W& w, const char (&key)[N], const std::optional<std::string>& v) {
  if (v) {
    w.key(key);
    w.string(*v);
  }
}
template <class W, std::size_t N>
void write_opt(W& w, const char (&key)[N], const std::optional<double>& v) {
  if (v) {
    w.key(key);
    w.number(*v);
  }
}
template <class W, std::size_t N>
void write_opt(W& w, const char (&key)[N], const std::optional<bool>& v) {
  if (v) {
    w.key(key);
    w.boolean(*v);
  }
}
template <class W, std::size_t N>
void write_opt(W& w, const char (&key)[N], const std::optional<int64_t>& v) {
  if (v) {
    w.key(key);
    w.integer(*v);
  }
}
template <class W>
void write_strings(W& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const auto& s : list) w.string(s);
  w.end_array();
}

// ---- elements: the shared fields and the kinds

// Codes of the shared fields in every kind's FieldSpec table; own fields use
// codes from kOwn on.
enum CommonField : int {
  kId,
  kX,
  kY,
  kWidth,
  kHeight,
  kRotation,
  kZIndex,
  kLocked,
  kOpacity,
  kMirroredX,
  kMirroredY,
  kSyncVersion,
  kSynced,
  kOwn = 100,
};

#define QUENZA_ELEMENT_HEAD_FIELDS                                                      \
  {"id", true, ::quenza::model::codec::kId}, {"x", true, ::quenza::model::codec::kX},  \
      {"y", true, ::quenza::model::codec::kY},                                          \
      {"width", true, ::quenza::model::codec::kWidth},                                  \
      {"height", true, ::quenza::model::codec::kHeight},                                \
      {"rotation", false, ::quenza::model::codec::kRotation},                           \
      {"zIndex", true, ::quenza::model::codec::kZIndex},                                \
      {"locked", false, ::quenza::model::codec::kLocked},                               \
      {"opacity", false, ::quenza::model::codec::kOpacity}
#define QUENZA_ELEMENT_MIRROR_FIELDS                        \
  {"mirroredX", false, ::quenza::model::codec::kMirroredX}, \
      {"mirroredY", false, ::quenza::model::codec::kMirroredY}
#define QUENZA_ELEMENT_TAIL_FIELDS                              \
  {"syncVersion", false, ::quenza::model::codec::kSyncVersion}, \
      {"synced", false, ::quenza::model::codec::kSynced}

bool read_common_field(int code, const Node& v, ElementCommon& e, ReadContext& ctx);

// The held keys of one element: its members (the tag among them, which no
// kind knows and so skips), or the items after the tag in positional form.
struct KindInput {
  std::span<const Member> members;
  std::span<const Node> items;
  bool positional = false;
};

template <class F>
bool read_kind_fields(const KindInput& in, const json::RecordSpec& desc, ReadContext& ctx,
                      F&& on_field) {
  return in.positional ? json::read_items(in.items, desc, ctx, on_field)
                       : json::read_members(in.members, desc, ctx, on_field);
}

bool read_kind(const KindInput& in, ImageElement& e, ReadContext& ctx);
bool read_kind(const KindInput& in, NoteElement& e, ReadContext& ctx);
bool read_kind(const KindInput& in, TodoElement& e, ReadContext& ctx);
bool read_kind(const KindInput& in, SwatchElement& e, ReadContext& ctx);
bool read_kind(const KindInput& in, DrawingElement& e, ReadContext& ctx);
bool read_kind(const KindInput& in, GuideElement& e, ReadContext& ctx);
bool read_kind(const KindInput& in, ColumnElement& e, ReadContext& ctx);
bool read_kind(const KindInput& in, LinkElement& e, ReadContext& ctx);
bool read_kind(const KindInput& in, ConnectorElement& e, ReadContext& ctx);

template <class W> void write_kind(W& w, const ImageElement& e);
template <class W> void write_kind(W& w, const NoteElement& e);
template <class W> void write_kind(W& w, const TodoElement& e);
template <class W> void write_kind(W& w, const SwatchElement& e);
template <class W> void write_kind(W& w, const DrawingElement& e);
template <class W> void write_kind(W& w, const GuideElement& e);
template <class W> void write_kind(W& w, const ColumnElement& e);
template <class W> void write_kind(W& w, const LinkElement& e);
template <class W> void write_kind(W& w, const ConnectorElement& e);

#define QUENZA_KIND_WRITERS(T)                                               \
  template void write_kind<json::Writer>(json::Writer&, const T&);           \
  template void write_kind<json::ValueBuilder>(json::ValueBuilder&, const T&); \
  template void write_kind<json::TreeMatcher>(json::TreeMatcher&, const T&)

// `type`, then the shared keys up to `opacity`.
template <class W>
void write_element_head(W& w, std::string_view type, const ElementCommon& e) {
  w.begin_object();
  w.key("type");
  w.string(type);
  w.key("id");
  w.string(e.id);
  w.key("x");
  w.number(e.x);
  w.key("y");
  w.number(e.y);
  w.key("width");
  w.number(e.width);
  w.key("height");
  w.number(e.height);
  w.key("rotation");
  w.number(e.rotation);
  w.key("zIndex");
  w.integer(e.zIndex);
  write_opt(w, "locked", e.locked);
  write_opt(w, "opacity", e.opacity);
}

template <class W>
void write_element_mirrors(W& w, const ElementCommon& e) {
  write_opt(w, "mirroredX", e.mirroredX);
  write_opt(w, "mirroredY", e.mirroredY);
}

// `syncVersion`, `synced` and the end of the object.
template <class W>
void write_element_tail(W& w, const ElementCommon& e) {
  w.key("syncVersion");
  w.integer(e.syncVersion);
  w.key("synced");
  w.boolean(e.synced);
  w.end_object();
}

// Lenient reading of one stroke; false when the value does not read as one.
bool read_stroke_lenient(const Node& n, DrawingStroke& out);

}  // namespace quenza::model::codec
