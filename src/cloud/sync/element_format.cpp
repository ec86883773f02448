#include "cloud/sync/element_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "logging/log.h"
#include "model/element_values.h"
#include "security/security.h"
#include "storage/element_checks.h"
#include "storage/ids_and_time.h"

namespace quenza::cloud::sync {
namespace {

namespace bj = boost::json;
using namespace quenza::model;

constexpr std::string_view kSyncLog = "app_lib::cloud::sync";

// ---- reading `data`: wrong types count as missing

// `data` when it is an object, else an empty one.
const bj::object& data_object(const bj::value& data) {
  static const bj::object empty;
  const bj::object* o = data.if_object();
  return o ? *o : empty;
}

const bj::value* find(const bj::object& o, std::string_view key) { return o.if_contains(key); }

std::optional<double> as_number(const bj::value* v) {
  if (!v) return std::nullopt;
  if (v->is_double()) return v->get_double();
  if (v->is_int64()) return static_cast<double>(v->get_int64());
  if (v->is_uint64()) return static_cast<double>(v->get_uint64());
  return std::nullopt;
}

std::optional<std::int64_t> as_integer(const bj::value* v) {
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v->get_uint64());
  return std::nullopt;
}

std::optional<std::string> as_text(const bj::value* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

std::optional<bool> as_flag(const bj::value* v) {
  if (!v || !v->is_bool()) return std::nullopt;
  return v->get_bool();
}

std::optional<double> number(const bj::object& o, std::string_view key) {
  return as_number(find(o, key));
}
std::optional<std::int64_t> integer(const bj::object& o, std::string_view key) {
  return as_integer(find(o, key));
}
std::optional<std::string> text(const bj::object& o, std::string_view key) {
  return as_text(find(o, key));
}
std::string text_or(const bj::object& o, std::string_view key, std::string_view fallback) {
  auto t = text(o, key);
  return t ? std::move(*t) : std::string(fallback);
}
std::optional<bool> flag(const bj::object& o, std::string_view key) {
  return as_flag(find(o, key));
}

// A fixed number of numbers, from an object with the named keys or an array
// of exactly that many numbers.
template <std::size_t N>
std::optional<std::array<double, N>> number_record(const bj::value* v,
                                                    const std::array<std::string_view, N>& keys) {
  if (!v) return std::nullopt;
  std::array<double, N> out{};
  if (const bj::object* o = v->if_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      auto n = number(*o, keys[i]);
      if (!n) return std::nullopt;
      out[i] = *n;
    }
    return out;
  }
  if (const bj::array* a = v->if_array()) {
    if (a->size() != N) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) {
      auto n = as_number(&(*a)[i]);
      if (!n) return std::nullopt;
      out[i] = *n;
    }
    return out;
  }
  return std::nullopt;
}

std::optional<CropRect> read_crop(const bj::value* v) {
  auto r = number_record<4>(v, {"x", "y", "width", "height"});
  if (!r) return std::nullopt;
  return CropRect{(*r)[0], (*r)[1], (*r)[2], (*r)[3]};
}

std::optional<ControlPoint> read_control_point(const bj::value* v) {
  auto r = number_record<2>(v, {"x", "y"});
  if (!r) return std::nullopt;
  return ControlPoint{(*r)[0], (*r)[1]};
}

// Any JSON number, rounded half away from zero and held within 64 bits.
std::optional<std::int64_t> rounded_indent(const bj::value* v) {
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64()) return INT64_MAX;  // only values past INT64_MAX parse as unsigned
  if (!v->is_double()) return std::nullopt;
  double r = std::round(v->get_double());
  if (r >= 9223372036854775807.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(r);
}

std::optional<TodoItem> read_todo_item(const bj::value& v) {
  TodoItem item;
  if (const bj::object* o = v.if_object()) {
    auto id = text(*o, "id");
    auto t = text(*o, "text");
    auto done = flag(*o, "completed");
    if (!id || !t || !done) return std::nullopt;
    item.id = std::move(*id);
    item.text = std::move(*t);
    item.completed = *done;
    item.indent = rounded_indent(find(*o, "indent"));
    return item;
  }
  if (const bj::array* a = v.if_array()) {
    if (a->size() != 3 && a->size() != 4) return std::nullopt;
    auto id = as_text(&(*a)[0]);
    auto t = as_text(&(*a)[1]);
    auto done = as_flag(&(*a)[2]);
    if (!id || !t || !done) return std::nullopt;
    item.id = std::move(*id);
    item.text = std::move(*t);
    item.completed = *done;
    if (a->size() == 4) item.indent = rounded_indent(&(*a)[3]);
    return item;
  }
  return std::nullopt;
}

// The whole list or nothing: one unreadable item empties it.
std::vector<TodoItem> read_todo_items(const bj::value* v) {
  std::vector<TodoItem> items;
  const bj::array* a = v ? v->if_array() : nullptr;
  if (!a) return items;
  for (const bj::value& entry : *a) {
    auto item = read_todo_item(entry);
    if (!item) return {};
    items.push_back(std::move(*item));
  }
  return items;
}

// Every string of the array, other values skipped.
std::vector<std::string> strings_skipping_others(const bj::value* v) {
  std::vector<std::string> out;
  const bj::array* a = v ? v->if_array() : nullptr;
  if (!a) return out;
  for (const bj::value& entry : *a)
    if (entry.is_string()) out.emplace_back(entry.get_string());
  return out;
}

// The strings of an array made only of strings; anything else is empty.
std::vector<std::string> strings_only(const bj::value* v) {
  std::vector<std::string> out;
  const bj::array* a = v ? v->if_array() : nullptr;
  if (!a) return out;
  for (const bj::value& entry : *a) {
    if (!entry.is_string()) return {};
    out.emplace_back(entry.get_string());
  }
  return out;
}

bool is_roadmap_ref(std::string_view t) {
  if (t.size() < 6 || t.size() > 9 || t.substr(0, 3) != "RM-") return false;
  return std::all_of(t.begin() + 3, t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An image source that fails the cap or the check becomes the placeholder.
std::string checked_src(std::string src) {
  src = cap_data_url_src(std::move(src));
  if (security::is_rejected_image_src(src, std::nullopt))
    return std::string(PLACEHOLDER_IMAGE_DATA_URL);
  return src;
}

// A secondary source that fails the check is dropped.
std::optional<std::string> checked_secondary_src(std::optional<std::string> src) {
  if (!src) return std::nullopt;
  std::string capped = cap_data_url_src(std::move(*src));
  if (security::is_rejected_image_src(capped, std::nullopt)) return std::nullopt;
  return capped;
}

void read_common(const CloudElement& row, const bj::object& d, ElementCommon& c) {
  c.id = row.id;
  c.x = row.x;
  c.y = row.y;
  c.width = row.width;
  c.height = row.height;
  c.rotation = row.rotation;
  c.zIndex = row.zIndex;
  c.locked = row.locked;
  c.syncVersion = static_cast<std::int32_t>(row.syncVersion);
  c.synced = true;
  c.opacity = number(d, "opacity");
  c.mirroredX = flag(d, "mirroredX");
  c.mirroredY = flag(d, "mirroredY");
}

Element read_image(const CloudElement& row, const bj::object& d) {
  ImageElement e;
  read_common(row, d, e);
  e.src = checked_src(text_or(d, "src", ""));
  e.originalWidth = number(d, "originalWidth").value_or(row.width);
  e.originalHeight = number(d, "originalHeight").value_or(row.height);
  e.parentColumn = text(d, "parentColumn");
  e.thumbnailSrc = checked_secondary_src(text(d, "thumbnailSrc"));
  e.originalSrc = checked_secondary_src(text(d, "originalSrc"));
  e.crop = read_crop(find(d, "crop"));
  e.title = text(d, "title");
  e.isPlaceholder = flag(d, "isPlaceholder");
  e.pendingOptimization = flag(d, "pendingOptimization");
  return e;
}

Element read_note(const CloudElement& row, const bj::object& d) {
  NoteElement e;
  read_common(row, d, e);
  e.title = text_or(d, "title", "");
  e.content = text_or(d, "content", "");
  e.color = text(d, "color");
  e.colorSlotIndex = integer(d, "colorSlotIndex");
  auto ref = text(d, "roadmapRef");
  if (ref && is_roadmap_ref(*ref)) e.roadmapRef = std::move(ref);
  return e;
}

Element read_todo(const CloudElement& row, const bj::object& d) {
  TodoElement e;
  read_common(row, d, e);
  e.items = read_todo_items(find(d, "items"));
  e.color = text(d, "color");
  e.title = text(d, "title");
  e.colorSlotIndex = integer(d, "colorSlotIndex");
  return e;
}

Element read_swatch(const CloudElement& row, const bj::object& d) {
  SwatchElement e;
  read_common(row, d, e);
  e.color = text_or(d, "color", "#000000");
  e.title = text(d, "title");
  return e;
}

Element read_drawing(const CloudElement& row, const bj::object& d) {
  DrawingElement e;
  read_common(row, d, e);
  if (const bj::value* s = find(d, "strokes"); s && s->is_array())
    e.strokes = drawing_strokes_from_array(s->get_array());
  e.viewWidth = number(d, "viewWidth");
  e.viewHeight = number(d, "viewHeight");
  storage::sanitize_drawing_strokes(e.strokes, e.viewWidth, e.viewHeight, row.width, row.height);
  return e;
}

Element read_guide(const CloudElement& row, const bj::object& d) {
  GuideElement e;
  read_common(row, d, e);
  e.guideKind = text_or(d, "guideKind", "");
  e.enabledLines = strings_skipping_others(find(d, "enabledLines"));
  e.lineColor = text_or(d, "lineColor", "");
  e.lineWidth = number(d, "lineWidth");
  storage::sanitize_guide_fields(e.guideKind, e.enabledLines, e.lineColor, e.lineWidth);
  return e;
}

Element read_column(const CloudElement& row, const bj::object& d) {
  ColumnElement e;
  read_common(row, d, e);
  e.title = text_or(d, "title", "");
  e.children = strings_only(find(d, "children"));
  e.padding = number(d, "padding").value_or(0);
  e.titleFontSize = number(d, "titleFontSize").value_or(16);
  return e;
}

Element read_link(const CloudElement& row, const bj::object& d) {
  LinkElement e;
  read_common(row, d, e);
  e.linkType = text_or(d, "linkType", "url");
  e.targetBoardId = text(d, "targetBoardId");
  e.url = text(d, "url");
  e.label = text_or(d, "label", "");
  if (auto preview = text(d, "previewImageSrc"))
    e.previewImageSrc = cap_data_url_src(std::move(*preview));
  return e;
}

Element read_connector(const CloudElement& row, const bj::value& data, const bj::object& d) {
  ConnectorElement e;
  read_common(row, d, e);
  e.startEndpoint = connector_endpoint_from_value(data, "startEndpoint")
                        .value_or(ConnectorEndpoint{FreeEndpoint{row.x, row.y}});
  e.endEndpoint =
      connector_endpoint_from_value(data, "endEndpoint")
          .value_or(ConnectorEndpoint{FreeEndpoint{row.x + row.width, row.y + row.height}});
  e.lineColor = text(d, "lineColor");
  e.lineThickness = number(d, "lineThickness");
  e.dashStyle = text(d, "dashStyle");
  e.arrowDirection = text(d, "arrowDirection");
  e.lineType = text(d, "lineType");
  e.controlPoint = read_control_point(find(d, "controlPoint"));
  e.label = text(d, "label");
  e.labelFontSize = number(d, "labelFontSize");
  return e;
}

// ---- writing `data`

bj::value number_value(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

bj::value optional_number_value(const std::optional<double>& v) {
  return v ? number_value(*v) : bj::value(nullptr);
}

bj::value optional_string_value(const std::optional<std::string>& v) {
  return v ? bj::value(bj::string_view(*v)) : bj::value(nullptr);
}

bj::value strings_value(const std::vector<std::string>& list) {
  bj::array a;
  a.reserve(list.size());
  for (const auto& s : list) a.emplace_back(bj::string_view(s));
  return a;
}

void insert_optional_flag(bj::object& d, std::string_view key, const std::optional<bool>& v) {
  if (v) d[key] = *v;
}

void insert_optional_integer(bj::object& d, std::string_view key,
                             const std::optional<std::int64_t>& v) {
  if (v) d[key] = *v;
}

void write_kind(bj::object& d, const ImageElement& e) {
  d["src"] = bj::string_view(e.src);
  d["originalWidth"] = number_value(e.originalWidth);
  d["originalHeight"] = number_value(e.originalHeight);
  d["parentColumn"] = optional_string_value(e.parentColumn);
  d["thumbnailSrc"] = optional_string_value(e.thumbnailSrc);
  d["crop"] = crop_rect_to_value(e.crop);
  d["title"] = optional_string_value(e.title);
  if (e.isPlaceholder == true) d["isPlaceholder"] = true;
  insert_optional_flag(d, "pendingOptimization", e.pendingOptimization);
  insert_optional_string(d, "originalSrc", e.originalSrc);
}

void write_kind(bj::object& d, const NoteElement& e) {
  d["title"] = bj::string_view(e.title);
  d["content"] = bj::string_view(e.content);
  d["color"] = optional_string_value(e.color);
  insert_optional_integer(d, "colorSlotIndex", e.colorSlotIndex);
  insert_optional_string(d, "roadmapRef", e.roadmapRef);
}

void write_kind(bj::object& d, const TodoElement& e) {
  d["items"] = todo_items_to_value(e.items);
  d["color"] = optional_string_value(e.color);
  insert_optional_string(d, "title", e.title);
  insert_optional_integer(d, "colorSlotIndex", e.colorSlotIndex);
}

void write_kind(bj::object& d, const SwatchElement& e) {
  d["color"] = bj::string_view(e.color);
  insert_optional_string(d, "title", e.title);
}

void write_kind(bj::object& d, const DrawingElement& e) {
  d["strokes"] = drawing_strokes_to_value(e.strokes);
  insert_optional_number(d, "viewWidth", e.viewWidth);
  insert_optional_number(d, "viewHeight", e.viewHeight);
}

void write_kind(bj::object& d, const GuideElement& e) {
  std::string kind = e.guideKind;
  std::vector<std::string> lines = e.enabledLines;
  std::string color = e.lineColor;
  std::optional<double> width = e.lineWidth;
  storage::sanitize_guide_fields(kind, lines, color, width);
  d["guideKind"] = bj::string_view(kind);
  d["lineColor"] = bj::string_view(color);
  d["enabledLines"] = strings_value(lines);
  d["lineWidth"] = optional_number_value(width);
}

void write_kind(bj::object& d, const ColumnElement& e) {
  d["title"] = bj::string_view(e.title);
  d["children"] = strings_value(e.children);
  d["padding"] = number_value(e.padding);
  d["titleFontSize"] = number_value(e.titleFontSize);
}

void write_kind(bj::object& d, const LinkElement& e) {
  d["linkType"] = bj::string_view(e.linkType);
  d["label"] = bj::string_view(e.label);
  d["targetBoardId"] = optional_string_value(e.targetBoardId);
  d["url"] = optional_string_value(e.url);
  d["previewImageSrc"] = optional_string_value(e.previewImageSrc);
}

void write_kind(bj::object& d, const ConnectorElement& e) {
  d["startEndpoint"] = connector_endpoint_to_value(e.startEndpoint);
  d["endEndpoint"] = connector_endpoint_to_value(e.endEndpoint);
  d["lineColor"] = optional_string_value(e.lineColor);
  d["dashStyle"] = optional_string_value(e.dashStyle);
  d["arrowDirection"] = optional_string_value(e.arrowDirection);
  d["lineType"] = optional_string_value(e.lineType);
  d["label"] = optional_string_value(e.label);
  d["lineThickness"] = optional_number_value(e.lineThickness);
  d["labelFontSize"] = optional_number_value(e.labelFontSize);
  d["controlPoint"] = control_point_to_value(e.controlPoint);
}

// The same members with the keys in ascending byte order.
bj::object sorted_keys(const bj::object& o) {
  std::vector<const bj::key_value_pair*> members;
  members.reserve(o.size());
  for (const auto& kv : o) members.push_back(&kv);
  std::sort(members.begin(), members.end(),
            [](const auto* a, const auto* b) { return a->key() < b->key(); });
  bj::object out;
  out.reserve(members.size());
  for (const auto* kv : members) out.emplace(kv->key(), kv->value());
  return out;
}

}  // namespace

void insert_optional_string(bj::object& data, std::string_view key,
                            const std::optional<std::string>& text) {
  if (text) data[key] = bj::string_view(*text);
}

void insert_optional_number(bj::object& data, std::string_view key,
                            const std::optional<double>& number) {
  if (number) data[key] = number_value(*number);
}

Result<Element> cloud_element_to_local(const CloudElement& row) {
  if (row.syncVersion < std::numeric_limits<std::int32_t>::min() ||
      row.syncVersion > std::numeric_limits<std::int32_t>::max())
    return Error(format("sync_version {} exceeds i32 range for element {}", row.syncVersion,
                        row.id));
  const bj::object& d = data_object(row.data);
  const std::string& type = row.elementType;
  if (type == "image") return read_image(row, d);
  if (type == "note") return read_note(row, d);
  if (type == "todo") return read_todo(row, d);
  if (type == "swatch") return read_swatch(row, d);
  if (type == "drawing") return read_drawing(row, d);
  if (type == "guide") return read_guide(row, d);
  if (type == "column") return read_column(row, d);
  if (type == "link") return read_link(row, d);
  if (type == "connector") return read_connector(row, row.data, d);
  return Error("Unknown element type: " + type);
}

BoardData cloud_board_to_local(const CloudBoard& row, const std::vector<CloudElement>& elements) {
  BoardData out;
  Board& b = out.board;
  b.id = row.id;
  b.name = row.name;
  b.createdAt = storage::now_rfc3339();
  b.updatedAt = row.updatedAt;
  b.parentId = row.parentId;
  b.cloudId = row.id;
  b.userId = row.userId;
  b.syncVersion = row.syncVersion;
  b.synced = true;
  if (row.isTemplate == true) b.isTemplate = true;
  if (row.zoom && row.panX && row.panY) out.viewport = ViewportState{*row.zoom, *row.panX, *row.panY};
  out.elements.reserve(elements.size());
  for (const CloudElement& e : elements) {
    auto converted = cloud_element_to_local(e);
    if (!converted) {
      log::warn(kSyncLog, "Failed to convert element {}: {}", e.id, converted.message());
      continue;
    }
    out.elements.push_back(std::move(converted).value());
  }
  return out;
}

CloudElement local_element_to_cloud(const Element& element, std::string_view board_id,
                                    std::string_view user_id) {
  const ElementCommon& c = element.common();
  CloudElement row;
  row.id = c.id;
  row.boardId = std::string(board_id);
  row.userId = std::string(user_id);
  row.elementType = std::string(element.type());
  row.x = c.x;
  row.y = c.y;
  row.width = c.width;
  row.height = c.height;
  row.rotation = c.rotation;
  row.zIndex = c.zIndex;
  row.locked = c.locked.value_or(false);
  row.syncVersion = c.syncVersion;
  bj::object d;
  d["opacity"] = optional_number_value(c.opacity);
  insert_optional_flag(d, "mirroredX", c.mirroredX);
  insert_optional_flag(d, "mirroredY", c.mirroredY);
  std::visit([&](const auto& kind) { write_kind(d, kind); }, element.data);
  row.data = sorted_keys(d);
  return row;
}

}  // namespace quenza::cloud::sync
