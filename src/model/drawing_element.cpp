// Drawings read their strokes leniently: a stroke that does not read is left
// out rather than failing the board, the same rule for board files, command
// arguments and cloud rows, so a drawing keeps the same strokes whichever way
// it arrives.
#include <boost/json/value.hpp>

#include "model/codec.h"
#include "model/element_values.h"

namespace quenza::model {
namespace codec {
namespace {

// None of these own fields is required in the table below, so a drawing without strokes or view
// size still reads.
enum DrawingField : int { kStrokes = kOwn, kViewWidth, kViewHeight };

constexpr json::FieldSpec kDrawingFields[] = {
    QUENZA_ELEMENT_HEAD_FIELDS,
    {"strokes", false, kStrokes},
    {"viewWidth", false, kViewWidth},
    {"viewHeight", false, kViewHeight},
    QUENZA_ELEMENT_MIRROR_FIELDS,
    QUENZA_ELEMENT_TAIL_FIELDS,
};
static_assert(std::size(kDrawingFields) == 16);
constexpr json::RecordSpec kDrawingSpec{"struct variant Element::Drawing", kDrawingFields, 9,
                                        "struct variant Element::Drawing with 16 elements"};

// All or nothing: one item that is not readable as a number fails the list, and `out` then keeps
// the numbers before it. An empty array reads as no points.
bool read_points(const Node& v, std::vector<double>& out) {
  if (!v.is_array()) return false;
  out.clear();
  out.reserve(v.size);
  for (const Node& p : v.array()) {
    auto d = json::lenient_f64(p);
    if (!d) return false;
    out.push_back(*d);
  }
  return true;
}

// Width and points decide whether the stroke reads at all. A missing or non-string color becomes
// an empty string and an unreadable alpha becomes unset, neither failing the stroke. On false,
// `out` may already hold new points, so callers should drop it.
bool stroke_from(const Node* color, const Node* alpha, const Node* width, const Node* points,
                 DrawingStroke& out) {
  if (!width || !points) return false;
  auto w = json::lenient_f64(*width);
  if (!w || !read_points(*points, out.points)) return false;
  out.width = *w;
  out.color = color && color->is_string() ? std::string(color->string()) : std::string();
  out.alpha = alpha ? json::lenient_f64(*alpha) : std::nullopt;
  return true;
}

}  // namespace

bool read_stroke_lenient(const Node& n, DrawingStroke& out) {
  if (n.is_object()) {
    // Of a repeated key the last value counts, as in a parsed value.
    const Node *color = nullptr, *alpha = nullptr, *width = nullptr, *points = nullptr;
    for (const Member& m : n.object()) {
      if (m.key == "color") color = &m.value;
      else if (m.key == "alpha") alpha = &m.value;
      else if (m.key == "width") width = &m.value;
      else if (m.key == "points") points = &m.value;
    }
    return stroke_from(color, alpha, width, points, out);
  }
  // The positional form needs exactly four items, which also keeps the fixed indexes in range:
  // ["red", 0.5, 2, [0, 0, 5, 5]] gives alpha 0.5, width 2 and four point numbers.
  if (n.is_array() && n.size == 4) {
    auto items = n.array();
    return stroke_from(&items[0], &items[1], &items[2], &items[3], out);
  }
  return false;
}

// Accepts just what the lenient read accepts, but reports an error where that one only returns
// false, so a caller can fail on a bad stroke instead of leaving it out.
bool read(const Node& n, DrawingStroke& out, ReadContext& ctx) {
  if (read_stroke_lenient(n, out)) return true;
  return ctx.invalid_type(n, "struct DrawingStroke");
}

bool read_kind(const KindInput& in, DrawingElement& e, ReadContext& ctx) {
  return read_kind_fields(in, kDrawingSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    switch (f.code) {
      case kStrokes:
        // Cleared first, so a value that is not an array leaves an empty list and still succeeds.
        // With three items of which the second has no width, the first and third are kept in that
        // order.
        e.strokes.clear();
        if (v.is_array()) {
          e.strokes.reserve(v.size);
          for (const Node& item : v.array()) {
            DrawingStroke s;
            if (read_stroke_lenient(item, s)) e.strokes.push_back(std::move(s));
          }
        }
        return true;
      // An unreadable view size becomes unset and never fails the drawing; shared fields in the
      // default case can still fail it.
      case kViewWidth: e.viewWidth = json::lenient_f64(v); return true;
      case kViewHeight: e.viewHeight = json::lenient_f64(v); return true;
      default: return read_common_field(f.code, v, e, ctx);
    }
  });
}

// Writes the object form only, even for a stroke read from an array. The color key is there even
// when empty, while an unset alpha is left out.
template <class W>
void write(W& w, const DrawingStroke& v) {
  w.begin_object();
  w.key("color");
  w.string(v.color);
  write_opt(w, "alpha", v.alpha);
  w.key("width");
  w.number(v.width);
  w.key("points");
  w.begin_array();
  for (double p : v.points) w.number(p);
  w.end_array();
  w.end_object();
}

template <class W>
void write_kind(W& w, const DrawingElement& e) {
  write_element_head(w, "drawing", e);
  w.key("strokes");
  // Goes through the list template in codec.h, which calls the stroke writer above for each item;
  // no strokes give an empty array, not a missing key.
  write(w, e.strokes);
  write_opt(w, "viewWidth", e.viewWidth);
  write_opt(w, "viewHeight", e.viewHeight);
  write_element_mirrors(w, e);
  write_element_tail(w, e);
}

QUENZA_CODEC_WRITERS(DrawingStroke);
QUENZA_KIND_WRITERS(DrawingElement);

}  // namespace codec

boost::json::value drawing_strokes_to_value(const std::vector<DrawingStroke>& strokes) {
  json::ValueBuilder b;
  codec::write(b, strokes);
  return b.take();
}

void strokes_to_value_field(boost::json::object& obj, const std::vector<DrawingStroke>& strokes) {
  obj.insert_or_assign("strokes", drawing_strokes_to_value(strokes));
}

std::optional<DrawingStroke> drawing_stroke_read(const boost::json::value& v) {
  json::Document doc = json::Document::from_boost(v);
  DrawingStroke s;
  if (codec::read_stroke_lenient(doc.root(), s)) return s;
  return std::nullopt;
}

// Takes the next readable stroke off the front of `run`, passing over those that don't read. The
// span moves on before the value is tried, so a bad value can't hold up the loop. After a result
// `run` starts just behind it; nullopt means the run is used up.
std::optional<DrawingStroke> drawing_stroke_from_value(std::span<const boost::json::value>& run) {
  while (!run.empty()) {
    const boost::json::value& v = run.front();
    run = run.subspan(1);
    if (auto s = drawing_stroke_read(v)) return s;
  }
  return std::nullopt;
}

// Same rule as read_kind, applied to a boost array: for a bad value followed by two good ones, the
// first call skips one and returns the second value, the next call returns the third, and the last
// finds the run empty.
std::vector<DrawingStroke> drawing_strokes_from_array(const boost::json::array& items) {
  std::vector<DrawingStroke> out;
  std::span<const boost::json::value> run(items.data(), items.size());
  while (auto s = drawing_stroke_from_value(run)) out.push_back(std::move(*s));
  return out;
}

}  // namespace quenza::model
