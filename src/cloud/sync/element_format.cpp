/*
 * Converts boards and elements between the cloud's rows and the model, in both directions.
 * Position, size and the like have columns of their own; the rest travels in the row's JSON
 * `data`, described by one table of keys for each kind. Reading goes from cloud_element_to_local
 * through read_tagged, which finds the kind, to read_kind; writing goes from
 * local_element_to_cloud to write_kind, and both walk the same table. Reading is lenient inside
 * `data`, while an unknown kind or a version out of range rejects the element.
 */
#include "cloud/sync/element_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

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
  // Static, because the function returns a reference and a local object would be gone by the time
  // the caller reads it.
  static const bj::object empty;
  const bj::object* o = data.if_object();
  return o ? *o : empty;
}

// Null when the key is missing. A key that holds a JSON null gives a pointer to that null, which
// the readers below turn away as a wrong type, so both cases end up as absent.
const bj::value* find(const bj::object& o, std::string_view key) { return o.if_contains(key); }

// Accepts all three number forms of the parser. Integers beyond 2^53 can lose their last digits:
// 9007199254740993 becomes 9007199254740992.
std::optional<double> as_number(const bj::value* v) {
  if (!v) return std::nullopt;
  if (v->is_double()) return v->get_double();
  if (v->is_int64()) return static_cast<double>(v->get_int64());
  if (v->is_uint64()) return static_cast<double>(v->get_uint64());
  return std::nullopt;
}

// A double is refused even when it is whole: 3 reads as 3, but 3.0 counts as missing. So does an
// unsigned value too large for the signed type.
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
std::optional<std::string> text(const bj::object& o, std::string_view key) {
  return as_text(find(o, key));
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
  // Each named key must hold a number, and a single bad one voids the record; further keys are
  // ignored. The order of keys decides the places in the output. With the keys x and y, both
  // {"y":2,"x":1} and [1,2] give 1 then 2, while [1,2,3] is refused for its length.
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
  // The limits are tested before the cast, which is undefined for a double out of range. The
  // literal here becomes 2^63 as a double, so >= is needed to catch that value as well. Within the
  // limits, 2.5 gives 3 and -2.5 gives -3.
  if (r >= 9223372036854775807.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(r);
}

// Takes an item either as an object with named members or as an array in the order id, text,
// completed and, optionally, indent. ["a","Buy milk",false,1.6] gives an indent of 2. An
// unreadable indent only stays empty, whereas a fault in one of the other three refuses the item.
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
  // The caller cannot tell a missing or unreadable list from one that is really empty.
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
    // ["a",1,"b"] gives an empty list here, but "a" and "b" in strings_skipping_others.
    if (!entry.is_string()) return {};
    out.emplace_back(entry.get_string());
  }
  return out;
}

bool is_roadmap_ref(std::string_view t) {
  // Six to nine characters leave room for three to six digits: RM-042 passes, RM-42 is too short
  // and RM-12a fails on its last character. The length is tested first, so the steps past the
  // prefix stay within the text.
  if (t.size() < 6 || t.size() > 9 || t.substr(0, 3) != "RM-") return false;
  return std::all_of(t.begin() + 3, t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An image source that fails the cap or the check becomes the placeholder.
std::string checked_src(std::string src) {
  // The cap comes before the check, so that the check sees the very text that would be stored.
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

// ---- writing `data`

bj::value number_value(double v) {
  // JSON has no form for NaN or infinity, so they are written as null. Read back, a null counts as
  // missing.
  if (!std::isfinite(v)) return nullptr;
  return v;
}

bj::value optional_number_value(const std::optional<double>& v) {
  return v ? number_value(*v) : bj::value(nullptr);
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

// Fills the part that all kinds share: the columns go straight across, while the opacity and the
// mirror flags come from `data`. The element is marked synced because it has just been taken from
// its cloud row.
void read_common(const CloudElement& row, const bj::object& d, ElementCommon& c) {
  c.id = row.id;
  c.x = row.x;
  c.y = row.y;
  c.width = row.width;
  c.height = row.height;
  c.rotation = row.rotation;
  c.zIndex = row.zIndex;
  c.locked = row.locked;
  // The narrowing relies on the range check that cloud_element_to_local makes before any kind is
  // read.
  c.syncVersion = static_cast<std::int32_t>(row.syncVersion);
  c.synced = true;
  c.opacity = number(d, "opacity");
  c.mirroredX = flag(d, "mirroredX");
  c.mirroredY = flag(d, "mirroredY");
}

// ---- each kind's keys of `data`

// How an absent value is written: as null, or not at all.
enum class Absent { Null, Omitted };

// The member of the kind a key holds, read and written by its type: a value
// of the wrong type reads as absent, and a required text or number then takes
// the key's default.
template <class K>
using Member = std::variant<std::monostate, std::string K::*, std::optional<std::string> K::*,
                            double K::*, std::optional<double> K::*,
                            std::optional<std::int64_t> K::*, std::optional<bool> K::*>;

// One key of a kind's `data`. A key with a rule of its own (a checked source,
// a list, a record) reads or writes through `read` or `write` instead.
template <class K>
struct Key {
  std::string_view key;
  // Left empty for a key whose read and write are both set, such as an image's crop. A key with
  // only one of the two still needs its member, since the other direction goes through it.
  Member<K> member{};
  Absent absent = Absent::Omitted;
  // This and number_default serve only required members; an optional member is left empty instead.
  std::string_view text_default{};
  double number_default = 0;
  void (*read)(const bj::value* v, const CloudElement& row, K& e) = nullptr;
  void (*write)(bj::object& d, std::string_view key, const K& e) = nullptr;
};

// A kind's keys, what is put right once they are all read, and the record
// its keys are written from (the element itself when left out).
template <class K>
struct KindFormat {
  // A view and not a copy, so the key array must outlive the format. The arrays below are
  // constants at namespace scope for that reason.
  std::span<const Key<K>> keys;
  // Each of the two may be left null, and the step is then skipped.
  void (*after_read)(const CloudElement& row, K& e) = nullptr;
  K (*prepared)(const K& e) = nullptr;
};

// Joins several lambdas into one callable, so that std::visit picks the one whose parameter fits
// the member held.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The table stores pointers to members, and e.*m reaches the field in this element. The field is
// assigned even when the key is missing, so a default set by the model gives way to the key's own,
// which is an empty text or 0 unless the table names another.
template <class K>
void read_member(const Key<K>& k, const bj::value* v, K& e) {
  std::visit(Overloaded{
                 [](std::monostate) {},
                 [&](std::string K::*m) {
                   auto t = as_text(v);
                   e.*m = t ? std::move(*t) : std::string(k.text_default);
                 },
                 [&](std::optional<std::string> K::*m) { e.*m = as_text(v); },
                 [&](double K::*m) { e.*m = as_number(v).value_or(k.number_default); },
                 [&](std::optional<double> K::*m) { e.*m = as_number(v); },
                 [&](std::optional<std::int64_t> K::*m) { e.*m = as_integer(v); },
                 [&](std::optional<bool> K::*m) { e.*m = as_flag(v); },
             },
             k.member);
}

// Required members are written in every case, an empty text or a zero included. For an empty
// optional, the key's absent setting decides: an image without thumbnailSrc gets a null under that
// key, while one without originalSrc gets no such key.
template <class K>
void write_member(const Key<K>& k, bj::object& d, const K& e) {
  auto absent = [&] {
    if (k.absent == Absent::Null) d[k.key] = nullptr;
  };
  std::visit(Overloaded{
                 [](std::monostate) {},
                 [&](std::string K::*m) { d[k.key] = bj::string_view(e.*m); },
                 [&](std::optional<std::string> K::*m) {
                   if (e.*m) d[k.key] = bj::string_view(*(e.*m));
                   else absent();
                 },
                 [&](double K::*m) { d[k.key] = number_value(e.*m); },
                 [&](std::optional<double> K::*m) {
                   if (e.*m) d[k.key] = number_value(*(e.*m));
                   else absent();
                 },
                 [&](std::optional<std::int64_t> K::*m) {
                   if (e.*m) d[k.key] = *(e.*m);
                   else absent();
                 },
                 [&](std::optional<bool> K::*m) {
                   if (e.*m) d[k.key] = *(e.*m);
                   else absent();
                 },
             },
             k.member);
}

// One reader and one writer for every kind, driven by the kind's keys.
template <class K>
Element read_kind(const CloudElement& row, const bj::object& d, const KindFormat<K>& format) {
  K e;
  read_common(row, d, e);
  for (const Key<K>& k : format.keys) {
    const bj::value* v = find(d, k.key);
    // A key's own reader is called for a missing key too, with v null, and must cope with that.
    // This lets it choose a fallback, as originalWidth does with the row's width.
    if (k.read) k.read(v, row, e);
    else read_member(k, v, e);
  }
  // Comes after the loop because it works on several fields at once, and each of them must have
  // been read.
  if (format.after_read) format.after_read(row, e);
  return e;
}

template <class K>
void write_kind(bj::object& d, const K& element, const KindFormat<K>& format) {
  // The conditional gives a temporary in both cases, so e is a copy even when there is no prepared
  // step. Binding it to a reference keeps it alive to the end of the function.
  const K& e = format.prepared ? format.prepared(element) : element;
  for (const Key<K>& k : format.keys) {
    if (k.write) k.write(d, k.key, e);
    else write_member(k, d, e);
  }
}

template <class K>
void write_strings(bj::object& d, std::string_view key, const std::vector<std::string> K::*m,
                   const K& e) {
  d[key] = strings_value(e.*m);
}

// The image's sources follow two rules. src must hold something, so a refused one turns into the
// placeholder; thumbnailSrc and originalSrc may be absent, so a refused one is dropped. The checks
// apply on reading only, and writing sends the members as they are.
const Key<ImageElement> kImageKeys[] = {
    {.key = "src",
     .member = &ImageElement::src,
     .read = [](const bj::value* v, const CloudElement&, ImageElement& e) {
       e.src = checked_src(as_text(v).value_or(""));
     }},
    {.key = "originalWidth",
     .member = &ImageElement::originalWidth,
     .read = [](const bj::value* v, const CloudElement& row, ImageElement& e) {
       // Without a readable original size the row's present size stands in: a row 300 wide gives
       // an original width of 300. The height below works the same way.
       e.originalWidth = as_number(v).value_or(row.width);
     }},
    {.key = "originalHeight",
     .member = &ImageElement::originalHeight,
     .read = [](const bj::value* v, const CloudElement& row, ImageElement& e) {
       e.originalHeight = as_number(v).value_or(row.height);
     }},
    {.key = "parentColumn", .member = &ImageElement::parentColumn, .absent = Absent::Null},
    {.key = "thumbnailSrc",
     .member = &ImageElement::thumbnailSrc,
     .absent = Absent::Null,
     .read = [](const bj::value* v, const CloudElement&, ImageElement& e) {
       e.thumbnailSrc = checked_secondary_src(as_text(v));
     }},
    {.key = "originalSrc",
     .member = &ImageElement::originalSrc,
     .read = [](const bj::value* v, const CloudElement&, ImageElement& e) {
       e.originalSrc = checked_secondary_src(as_text(v));
     }},
    {.key = "crop",
     .read = [](const bj::value* v, const CloudElement&, ImageElement& e) { e.crop = read_crop(v); },
     .write = [](bj::object& d, std::string_view key, const ImageElement& e) {
       d[key] = crop_rect_to_value(e.crop);
     }},
    {.key = "title", .member = &ImageElement::title, .absent = Absent::Null},
    // Only a placeholder says so; a false flag is left out.
    {.key = "isPlaceholder",
     .member = &ImageElement::isPlaceholder,
     .write = [](bj::object& d, std::string_view key, const ImageElement& e) {
       // An empty flag does not compare equal to true, so it writes nothing, just like false.
       if (e.isPlaceholder == true) d[key] = true;
     }},
    {.key = "pendingOptimization", .member = &ImageElement::pendingOptimization},
};

const Key<NoteElement> kNoteKeys[] = {
    {.key = "title", .member = &NoteElement::title},
    {.key = "content", .member = &NoteElement::content},
    {.key = "color", .member = &NoteElement::color, .absent = Absent::Null},
    {.key = "colorSlotIndex", .member = &NoteElement::colorSlotIndex},
    {.key = "roadmapRef",
     .member = &NoteElement::roadmapRef,
     .read = [](const bj::value* v, const CloudElement&, NoteElement& e) {
       // A text of another form leaves the reference as the new element has it. The form is tested
       // only on reading; writing goes through the plain member.
       if (auto ref = as_text(v); ref && is_roadmap_ref(*ref)) e.roadmapRef = std::move(ref);
     }},
};

const Key<TodoElement> kTodoKeys[] = {
    {.key = "items",
     .read = [](const bj::value* v, const CloudElement&, TodoElement& e) { e.items = read_todo_items(v); },
     .write = [](bj::object& d, std::string_view key, const TodoElement& e) {
       d[key] = todo_items_to_value(e.items);
     }},
    {.key = "color", .member = &TodoElement::color, .absent = Absent::Null},
    {.key = "title", .member = &TodoElement::title},
    {.key = "colorSlotIndex", .member = &TodoElement::colorSlotIndex},
};

const Key<SwatchElement> kSwatchKeys[] = {
    {.key = "color", .member = &SwatchElement::color, .text_default = "#000000"},
    {.key = "title", .member = &SwatchElement::title},
};

const Key<DrawingElement> kDrawingKeys[] = {
    {.key = "strokes",
     .read = [](const bj::value* v, const CloudElement&, DrawingElement& e) {
       // Any value that is not an array leaves the strokes of the new element alone.
       if (v && v->is_array()) e.strokes = drawing_strokes_from_array(v->get_array());
     },
     .write = [](bj::object& d, std::string_view key, const DrawingElement& e) {
       d[key] = drawing_strokes_to_value(e.strokes);
     }},
    {.key = "viewWidth", .member = &DrawingElement::viewWidth},
    {.key = "viewHeight", .member = &DrawingElement::viewHeight},
};

const Key<GuideElement> kGuideKeys[] = {
    {.key = "guideKind", .member = &GuideElement::guideKind},
    {.key = "enabledLines",
     .read = [](const bj::value* v, const CloudElement&, GuideElement& e) {
       // Stray values are skipped here, while a column's children are read all or nothing.
       e.enabledLines = strings_skipping_others(v);
     },
     .write = [](bj::object& d, std::string_view key, const GuideElement& e) {
       write_strings(d, key, &GuideElement::enabledLines, e);
     }},
    {.key = "lineColor", .member = &GuideElement::lineColor},
    {.key = "lineWidth", .member = &GuideElement::lineWidth, .absent = Absent::Null},
};

const Key<ColumnElement> kColumnKeys[] = {
    {.key = "title", .member = &ColumnElement::title},
    {.key = "children",
     .read = [](const bj::value* v, const CloudElement&, ColumnElement& e) { e.children = strings_only(v); },
     .write = [](bj::object& d, std::string_view key, const ColumnElement& e) {
       write_strings(d, key, &ColumnElement::children, e);
     }},
    {.key = "padding", .member = &ColumnElement::padding},
    {.key = "titleFontSize", .member = &ColumnElement::titleFontSize, .number_default = 16},
};

const Key<LinkElement> kLinkKeys[] = {
    {.key = "linkType", .member = &LinkElement::linkType, .text_default = "url"},
    {.key = "label", .member = &LinkElement::label},
    {.key = "targetBoardId", .member = &LinkElement::targetBoardId, .absent = Absent::Null},
    {.key = "url", .member = &LinkElement::url, .absent = Absent::Null},
    {.key = "previewImageSrc",
     .member = &LinkElement::previewImageSrc,
     .absent = Absent::Null,
     .read = [](const bj::value* v, const CloudElement&, LinkElement& e) {
       if (auto preview = as_text(v)) e.previewImageSrc = cap_data_url_src(std::move(*preview));
     }},
};

// A missing or unreadable end stands free at its corner of the row's box.
const Key<ConnectorElement> kConnectorKeys[] = {
    {.key = "startEndpoint",
     .read = [](const bj::value*, const CloudElement& row, ConnectorElement& e) {
       // The endpoint reader looks up the key itself, so it gets the row's whole `data` and the
       // value found by read_kind goes unused.
       e.startEndpoint = connector_endpoint_from_value(row.data, "startEndpoint")
                             .value_or(ConnectorEndpoint{FreeEndpoint{row.x, row.y}});
     },
     .write = [](bj::object& d, std::string_view key, const ConnectorElement& e) {
       d[key] = connector_endpoint_to_value(e.startEndpoint);
     }},
    {.key = "endEndpoint",
     .read = [](const bj::value*, const CloudElement& row, ConnectorElement& e) {
       // A row at (10, 20) that is 100 wide and 50 high, with no readable ends, gives a start at
       // (10, 20) and an end at (110, 70).
       e.endEndpoint = connector_endpoint_from_value(row.data, "endEndpoint")
                           .value_or(ConnectorEndpoint{FreeEndpoint{row.x + row.width, row.y + row.height}});
     },
     .write = [](bj::object& d, std::string_view key, const ConnectorElement& e) {
       d[key] = connector_endpoint_to_value(e.endEndpoint);
     }},
    {.key = "lineColor", .member = &ConnectorElement::lineColor, .absent = Absent::Null},
    {.key = "lineThickness", .member = &ConnectorElement::lineThickness, .absent = Absent::Null},
    {.key = "dashStyle", .member = &ConnectorElement::dashStyle, .absent = Absent::Null},
    {.key = "arrowDirection", .member = &ConnectorElement::arrowDirection, .absent = Absent::Null},
    {.key = "lineType", .member = &ConnectorElement::lineType, .absent = Absent::Null},
    {.key = "controlPoint",
     .read = [](const bj::value* v, const CloudElement&, ConnectorElement& e) {
       e.controlPoint = read_control_point(v);
     },
     .write = [](bj::object& d, std::string_view key, const ConnectorElement& e) {
       d[key] = control_point_to_value(e.controlPoint);
     }},
    {.key = "label", .member = &ConnectorElement::label, .absent = Absent::Null},
    {.key = "labelFontSize", .member = &ConnectorElement::labelFontSize, .absent = Absent::Null},
};

// Every kind's format; a kind without one does not compile.
const std::tuple kFormats{
    KindFormat<ImageElement>{kImageKeys},
    KindFormat<NoteElement>{kNoteKeys},
    KindFormat<TodoElement>{kTodoKeys},
    KindFormat<SwatchElement>{kSwatchKeys},
    KindFormat<DrawingElement>{kDrawingKeys,
                               [](const CloudElement& row, DrawingElement& e) {
                                 // Works on the strokes together with the view size from `data`
                                 // and the box from the row's columns, hence the need for both the
                                 // element and the row.
                                 storage::sanitize_drawing_strokes(e.strokes, e.viewWidth, e.viewHeight,
                                                                   row.width, row.height);
                               }},
    // A guide's fields are put right when read, and also when written (its
    // record on the disk may not have been).
    KindFormat<GuideElement>{kGuideKeys,
                             [](const CloudElement&, GuideElement& e) {
                               storage::sanitize_guide_fields(e.guideKind, e.enabledLines, e.lineColor,
                                                              e.lineWidth);
                             },
                             [](const GuideElement& e) {
                               // Only the fields that kGuideKeys writes are copied; the common
                               // part is written from the original element by
                               // local_element_to_cloud. A key added to kGuideKeys must be copied
                               // here as well, or its default would go to the cloud.
                               GuideElement out;
                               out.guideKind = e.guideKind;
                               out.enabledLines = e.enabledLines;
                               out.lineColor = e.lineColor;
                               out.lineWidth = e.lineWidth;
                               storage::sanitize_guide_fields(out.guideKind, out.enabledLines,
                                                              out.lineColor, out.lineWidth);
                               return out;
                             }},
    KindFormat<ColumnElement>{kColumnKeys},
    KindFormat<LinkElement>{kLinkKeys},
    KindFormat<ConnectorElement>{kConnectorKeys},
};

template <class K>
const KindFormat<K>& format_of() {
  // Looked up by type, which compiles only while a kind appears exactly once in kFormats.
  return std::get<KindFormat<K>>(kFormats);
}

// The kind whose tag is the row's element type, in the model's order of kinds.
template <std::size_t I = 0>
Result<Element> read_tagged(const CloudElement& row, const bj::object& d) {
  // One index serves both lists, so kElementTypes must hold the tags in the same order as the
  // alternatives of ElementData. Each step tries one kind and passes on to the next; past the last
  // one the other branch ends the recursion with an error.
  if constexpr (I < std::variant_size_v<ElementData>) {
    using K = std::variant_alternative_t<I, ElementData>;
    if (row.elementType == kElementTypes[I]) return read_kind(row, d, format_of<K>());
    return read_tagged<I + 1>(row, d);
  } else {
    return Error("Unknown element type: " + row.elementType);
  }
}

// The same members with the keys in ascending byte order.
bj::object sorted_keys(const bj::object& o) {
  // Pointers are sorted in place of the members themselves, so o must stay unchanged until the
  // copy below is done.
  std::vector<const bj::key_value_pair*> members;
  members.reserve(o.size());
  for (const auto& kv : o) members.push_back(&kv);
  std::sort(members.begin(), members.end(),
            [](const auto* a, const auto* b) { return a->key() < b->key(); });
  // A Boost.JSON object keeps the order of insertion, so inserting in sorted order is enough to
  // fix the order of the output.
  bj::object out;
  out.reserve(members.size());
  for (const auto* kv : members) out.emplace(kv->key(), kv->value());
  return out;
}

}  // namespace

void insert_optional_string(bj::object& data, std::string_view key,
                            const std::optional<std::string>& text) {
  // An empty optional leaves data untouched, including a value already stored under the key.
  if (text) data[key] = bj::string_view(*text);
}

void insert_optional_number(bj::object& data, std::string_view key,
                            const std::optional<double>& number) {
  // A number that is present but not finite is written as null and not left out.
  if (number) data[key] = number_value(*number);
}

Result<Element> cloud_element_to_local(const CloudElement& row) {
  // Must come before read_common, which narrows the version to 32 bits. 2147483648 is refused
  // here; the cast alone would turn it into -2147483648.
  if (row.syncVersion < std::numeric_limits<std::int32_t>::min() ||
      row.syncVersion > std::numeric_limits<std::int32_t>::max())
    return Error(format("sync_version {} exceeds i32 range for element {}", row.syncVersion,
                        row.id));
  const bj::object& d = data_object(row.data);
  return read_tagged(row, d);
}

// Builds a whole local board from its row and element rows. It cannot fail: what cannot be
// converted is left out and logged.
BoardData cloud_board_to_local(const CloudBoard& row, const std::vector<CloudElement>& elements) {
  BoardData out;
  Board& b = out.board;
  b.id = row.id;
  b.name = row.name;
  // The moment of the conversion, not a value from the row, so converting the same row twice gives
  // different times.
  b.createdAt = storage::now_rfc3339();
  b.updatedAt = row.updatedAt;
  b.parentId = row.parentId;
  // The row's id fills both id and cloudId. A caller whose local board goes by another id must put
  // that back afterwards, as keep_remote does.
  b.cloudId = row.id;
  b.userId = row.userId;
  b.syncVersion = row.syncVersion;
  b.synced = true;
  // Set only for a template; a false flag and a missing one look alike in the result.
  if (row.isTemplate == true) b.isTemplate = true;
  // All three values are needed: a zoom without both pan values sets no viewport.
  if (row.zoom && row.panX && row.panY) out.viewport = ViewportState{*row.zoom, *row.panX, *row.panY};
  out.elements.reserve(elements.size());
  for (const CloudElement& e : elements) {
    auto converted = cloud_element_to_local(e);
    if (!converted) {
      log::warn(kSyncLog, "Failed to convert element {}: {}", e.id, converted.message());
      // One unreadable element costs only itself, so the board can end up with fewer elements than
      // there were rows.
      continue;
    }
    out.elements.push_back(std::move(converted).value());
  }
  return out;
}

// The reverse of cloud_element_to_local. The board and user ids come from the caller, and board_id
// is written as given, so it must be the id the cloud knows the board by.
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
  // An unset lock is sent as false, so it is read back as a set false and no longer as unset.
  row.locked = c.locked.value_or(false);
  row.syncVersion = c.syncVersion;
  bj::object d;
  // The opacity is present in every row, as null when unset, while an unset mirror flag leaves its
  // key out.
  d["opacity"] = optional_number_value(c.opacity);
  insert_optional_flag(d, "mirroredX", c.mirroredX);
  insert_optional_flag(d, "mirroredY", c.mirroredY);
  // The visit finds the element's kind at run time, and the type of its argument then selects the
  // format. decay_t strips the const reference, because kFormats is keyed by the plain type.
  std::visit(
      [&](const auto& kind) { write_kind(d, kind, format_of<std::decay_t<decltype(kind)>>()); },
      element.data);
  // Sorted last, once the common keys and the kind's own are all in, since write_kind follows the
  // order of its table.
  row.data = sorted_keys(d);
  return row;
}

}  // namespace quenza::cloud::sync
