/*
 * Turns the saved placement into JSON text and back. Reading runs in two stages, the strict parse
 * and then the record specs, whose field codes pick the member each value goes to. The first
 * failing reader stops the record and leaves its error in the shared ReadContext, from which
 * parse_saved_window returns it.
 */
#include "window_state/saved_window_json.h"

#include <array>
#include <limits>

#include "json/json.h"

namespace quenza::window_state {

namespace {

using json::FieldSpec;
using json::Kind;
using json::Node;
using json::ReadContext;
using json::RecordSpec;

// The last number of each entry is the code read_rect switches on, so the two must change
// together.
constexpr std::array<FieldSpec, 4> kRectFields{{
    {"x", true, 0},
    {"y", true, 1},
    {"width", true, 2},
    {"height", true, 3},
}};
constexpr RecordSpec kRectSpec{"struct Rect", kRectFields, 4, "struct Rect with 4 elements"};

constexpr std::array<FieldSpec, 2> kSavedFields{{
    {"bounds", false, 0},
    {"maximized", true, 1},
}};
constexpr RecordSpec kSavedSpec{"struct SavedWindow", kSavedFields, 2,
                                "struct SavedWindow with 2 elements"};

bool read_u32(const Node& n, std::uint32_t& out, ReadContext& ctx) {
  if (n.kind == Kind::Int) {
    // Both -1 and 4294967296 are refused here, so the cast below cannot lose bits.
    if (n.i < 0 || n.i > std::numeric_limits<std::uint32_t>::max())
      return ctx.invalid_value(n, "u32");
    out = static_cast<std::uint32_t>(n.i);
    return true;
  }
  // These kinds are refused whatever number they hold; a valid size has to arrive as Kind::Int.
  if (n.kind == Kind::UInt || n.kind == Kind::BigInt) return ctx.invalid_value(n, "u32");
  return ctx.invalid_type(n, "u32");
}

bool read_rect(const Node& n, Rect& out, ReadContext& ctx) {
  return json::read_record(n, kRectSpec, ctx, [&](const FieldSpec& f, const Node& v) {
    switch (f.code) {
      case 0: return json::read_i32(v, out.x, ctx);
      case 1: return json::read_i32(v, out.y, ctx);
      case 2: return read_u32(v, out.width, ctx);
      default: return read_u32(v, out.height, ctx);
    }
  });
}

}  // namespace

std::string saved_window_to_json(const SavedWindow& saved) {
  json::Writer w(/*pretty=*/true);
  w.begin_object();
  w.key("bounds");
  if (saved.bounds) {
    w.begin_object();
    w.key("x");
    // Coordinates can be negative, on a monitor left of the primary for example, so they are
    // written signed and the sizes unsigned.
    w.integer(saved.bounds->x);
    w.key("y");
    w.integer(saved.bounds->y);
    w.key("width");
    w.uinteger(saved.bounds->width);
    w.key("height");
    w.uinteger(saved.bounds->height);
    w.end_object();
  } else {
    w.null();
  }
  w.key("maximized");
  w.boolean(saved.maximized);
  w.end_object();
  return w.take();
}

Result<SavedWindow> parse_saved_window(std::string_view text) {
  json::Document doc = TRY(json::parse_strict(text));
  ReadContext ctx;
  SavedWindow out;
  const bool ok =
      json::read_record(doc.root(), kSavedSpec, ctx, [&](const FieldSpec& f, const Node& v) {
        if (f.code == 1) return json::read_bool(v, out.maximized, ctx);
        if (v.is_null()) {
          out.bounds.reset();
          return true;
        }
        // Read into a local first, so out.bounds is set only from a Rect whose four fields were
        // all accepted.
        Rect r;
        if (!read_rect(v, r, ctx)) return false;
        out.bounds = r;
        return true;
      });
  if (!ok) return ctx.error();
  return out;
}

}  // namespace quenza::window_state
