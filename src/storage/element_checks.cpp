/*
 * Repairs and then checks the elements of a save, and prepares element arrays found in board
 * documents. For a save, each element passes through sanitize_element, check_image_sources and
 * validate_element in that order, so that over-long text or a bad guide colour is mended before
 * anything can be refused. The repairs change elements in place and report nothing, while the
 * checks return an error that ends the walk. For a document, board_elements_array finds the array
 * and migrate_todo_elements edits it as raw JSON, which has to happen before elements_from_value
 * turns it into typed elements.
 */
#include "storage/element_checks.h"

#include <charconv>
#include <cmath>
#include <unordered_set>

#include <re2/re2.h>

#include "core/parallel_parts.h"
#include "model/json_io.h"
#include "security/security.h"
#include "storage/ids_and_time.h"
#include "files/log.h"

namespace quenza::storage {
namespace {

using model::Element;

// A single angle bracket is enough, so plain text such as "a < b" counts as markup too.
bool has_markup(std::string_view s) {
  return s.find('<') != std::string_view::npos || s.find('>') != std::string_view::npos;
}

Result<void> no_markup(std::string_view id, std::string_view field, std::string_view text) {
  if (has_markup(text))
    return fail("Element '" + std::string(id) + "': " + std::string(field) +
                " cannot contain < or > characters");
  return ok();
}

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx: "é" is the
// two bytes C3 A9 and counts as one.
std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

void truncate_opt(std::optional<std::string>& s, std::size_t n) {
  if (s) truncate_chars(*s, n);
}

// Compiled once on first use and never destroyed, so no exit-time destructor can take it from a
// thread that is still matching. The number runs from 1 to 15: "top-15" matches, "top-0" and
// "top-16" do not.
const re2::RE2& side_anchor() {
  static const re2::RE2& re = *new re2::RE2("^(top|right|bottom|left)-([1-9]|1[0-5])$");
  return re;
}
// Both numbers run from 1 to 15, so "face-3-15" matches and "face-0-4" does not.
const re2::RE2& face_anchor() {
  static const re2::RE2& re = *new re2::RE2("^face-([1-9]|1[0-5])-([1-9]|1[0-5])$");
  return re;
}

// Only an attached endpoint has an element id and an anchor to check; any other kind passes. The
// message for a bad id leaves the id out, as it may be of any length.
Result<void> check_endpoint(const model::ConnectorEndpoint& ep, std::string_view id,
                            std::string_view name) {
  const auto* att = std::get_if<model::AttachedEndpoint>(&ep.data);
  if (!att) return ok();
  if (att->elementId.size() > security::kMaxIdLength ||
      !security::matches_identifier_pattern(att->elementId))
    return fail("Connector '" + std::string(id) + "': invalid " + std::string(name) + " elementId");
  if (!is_connector_anchor(att->anchor))
    return fail("Connector '" + std::string(id) + "': invalid " + std::string(name) + " anchor '" +
                att->anchor + "'");
  return ok();
}

// An absent value passes. The comparison is exact, so "Solid" is refused where "solid" is allowed.
Result<void> one_of(const std::optional<std::string>& v, std::initializer_list<std::string_view> set,
                    std::string_view id, std::string_view field) {
  if (!v) return ok();
  for (auto s : set)
    if (*v == s) return ok();
  return fail("Connector '" + std::string(id) + "': invalid " + std::string(field) + " '" + *v + "'");
}

}  // namespace

// Cuts at the first byte of character n + 1, so a multi-byte character is never split. With "aéb"
// and n = 2 the count reaches 2 at the "é", its second byte is skipped, and the "b" at index 3
// triggers the cut, leaving "aé".
void truncate_chars(std::string& text, std::size_t n) {
  if (text.size() <= n) return;  // fewer bytes than the cap cannot exceed it
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == n) {
      text.resize(i);
      return;
    }
    ++count;
  }
}

std::string first_chars(std::string_view text, std::size_t n) {
  std::string s(text);
  truncate_chars(s, n);
  return s;
}

// Fixed notation can need 309 digits before the point for the largest doubles and over 320 after
// it for the smallest. The buffer holds either, so the error code of to_chars is not looked at.
std::string plain_number(double v) {
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Corners are accepted with either word first, edge centres only with the side first: "left-top"
// and "top-center" pass, "center-top" does not. Numbered anchors are left to the two patterns.
bool is_connector_anchor(std::string_view a) {
  static constexpr std::string_view kNamed[] = {
      "top-left",     "left-top",     "top-right",    "right-top",
      "top-center",   "bottom-left",  "left-center",  "left-bottom",
      "right-center", "right-bottom", "bottom-right", "bottom-center"};
  for (auto n : kNamed)
    if (a == n) return true;
  re2::StringPiece sp(a.data(), a.size());
  return re2::RE2::FullMatch(sp, side_anchor()) || re2::RE2::FullMatch(sp, face_anchor());
}

void sanitize_guide_fields(std::string& guide_kind, std::vector<std::string>& enabled_lines,
                           std::string& line_color, std::optional<double>& line_width) {
  if (guide_kind.empty()) guide_kind = "armature";
  // A colour of nine characters loses its last two digits, so "#11223380" becomes "#112233";
  // anything that is not a colour becomes grey.
  if (!security::is_colour(line_color))
    line_color = "#808080";
  else if (line_color.size() == 9)
    line_color.resize(7);
  // A missing, NaN or infinite width becomes 2 before the clamp, which would let NaN through.
  // Finite values are pulled into range: 0.2 becomes 1 and 20 becomes 8. The width is set in every
  // case afterwards.
  double w = line_width && std::isfinite(*line_width) ? *line_width : 2.0;
  line_width = std::clamp(w, 1.0, 8.0);

  // Keeps the first 64 usable names in their order. Empty names, repeats and names over 32
  // characters are skipped and do not count towards the 64.
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (auto& line : enabled_lines) {
    if (kept.size() == 64) break;
    if (line.empty() || count_chars(line) > 32 || seen.count(line)) continue;
    // Copied before the move on the next line, after which `line` no longer holds its text.
    seen.insert(line);
    kept.push_back(std::move(line));
  }
  enabled_lines = std::move(kept);
}

void sanitize_drawing_strokes(std::vector<model::DrawingStroke>& strokes,
                              std::optional<double>& view_width, std::optional<double>& view_height,
                              double width, double height) {
  std::vector<model::DrawingStroke> kept;
  std::size_t total_points = 0;
  for (auto& s : strokes) {
    const std::size_t numbers = s.points.size();
    // The list is flat, two numbers to a point, and the point count must be 1 more than a multiple
    // of 3. Eight numbers make 4 points and pass; six make 3 points and the stroke is dropped. The
    // longest list that passes is 20000 numbers, or 10000 points.
    if (numbers < 2 || numbers % 2 != 0 || numbers > 20001 || (numbers / 2) % 3 != 1) continue;
    bool bad = false;
    for (double p : s.points)
      if (!std::isfinite(p) || std::fabs(p) > 1000000) {
        bad = true;
        break;
      }
    if (bad) continue;
    // A width that is not positive and finite drops the stroke, while one that is merely too large
    // is capped.
    if (!std::isfinite(s.width) || s.width <= 0) continue;
    if (s.width > 10000) s.width = 10000;
    // NaN has to go before the clamp, which would return it unchanged. A removed alpha stays
    // absent.
    if (s.alpha && !std::isfinite(*s.alpha)) s.alpha.reset();
    if (s.alpha) s.alpha = std::clamp(*s.alpha, 0.0, 1.0);
    if (security::is_colour(s.color)) {
      if (s.color.size() > 7) s.color.resize(7);
    } else {
      s.color = "#000000";
    }
    // Only strokes that passed the checks above count. The one that takes the total over 50000
    // ends the list, so it and all later strokes are dropped, even short ones: five strokes of
    // 10000 points fit exactly, and any sixth is refused.
    total_points += numbers / 2;
    if (total_points > 50000) break;
    kept.push_back(std::move(s));
    if (kept.size() == 500) break;
  }
  strokes = std::move(kept);
  // An unusable view size falls back to the element's own size, taken as it is. In the save walk,
  // check_element_geometry runs afterwards and refuses a bad width or height.
  auto fix = [](std::optional<double>& v, double fallback) {
    if (!v || !std::isfinite(*v) || *v <= 0 || *v > 100000) v = fallback;
  };
  fix(view_width, width);
  fix(view_height, height);
}

// The caps count characters, not bytes, and cut silently from the end. Element kinds without a
// branch here pass through unchanged.
void sanitize_element(Element& element) {
  std::visit(
      [](auto& e) {
        using K = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<K, model::ImageElement>) {
          truncate_opt(e.title, 1000);
        } else if constexpr (std::is_same_v<K, model::NoteElement>) {
          truncate_chars(e.title, 1000);
          truncate_chars(e.content, 50000);
        } else if constexpr (std::is_same_v<K, model::TodoElement>) {
          truncate_opt(e.title, 1000);
          if (e.items.size() > 500) e.items.resize(500);
          for (auto& item : e.items) {
            truncate_chars(item.text, 1000);
            if (item.indent) item.indent = std::clamp<std::int64_t>(*item.indent, 0, 3);
          }
        } else if constexpr (std::is_same_v<K, model::SwatchElement>) {
          truncate_opt(e.title, 1000);
          // Unlike a guide's line colour, a valid swatch colour is kept at its full length.
          if (!security::is_colour(e.color)) e.color = "#808080";
        } else if constexpr (std::is_same_v<K, model::DrawingElement>) {
          sanitize_drawing_strokes(e.strokes, e.viewWidth, e.viewHeight, e.width, e.height);
        } else if constexpr (std::is_same_v<K, model::GuideElement>) {
          sanitize_guide_fields(e.guideKind, e.enabledLines, e.lineColor, e.lineWidth);
        } else if constexpr (std::is_same_v<K, model::ColumnElement>) {
          truncate_chars(e.title, 1000);
        } else if constexpr (std::is_same_v<K, model::LinkElement>) {
          truncate_chars(e.label, 1000);
        } else if constexpr (std::is_same_v<K, model::ConnectorElement>) {
          truncate_opt(e.label, 1000);
        }
      },
      element.data);
}

void check_image_sources(Element& element, const std::optional<std::filesystem::path>& root) {
  auto* image = element.get_if<model::ImageElement>();
  if (!image) return;
  // The three sources are judged separately, so a refused src does not remove a thumbnail or
  // original that passes.
  if (security::is_rejected_image_src(image->src, root)) image->src = PLACEHOLDER_IMAGE_SRC;
  if (image->thumbnailSrc && security::is_rejected_image_src(*image->thumbnailSrc, root))
    image->thumbnailSrc.reset();
  if (image->originalSrc && security::is_rejected_image_src(*image->originalSrc, root))
    image->originalSrc.reset();
}

Result<void> check_element_geometry(std::string_view id, double x, double y, double width,
                                    double height, double rotation) {
  // The message head is made only for a failure, which is rare.
  auto eid = [&] { return "Element '" + std::string(id) + "': "; };
  auto coordinate = [&](const char* name, double v) -> Result<void> {
    // Tested before the range because NaN compares false with everything and would pass the next
    // line. The bound itself is allowed: 200000 passes, while 200000.5 is refused with both the
    // value and the limits in the message.
    if (!std::isfinite(v)) return fail(eid() + name + " must be a finite number");
    if (std::fabs(v) > kMaxCoordinate)
      return fail(eid() + name + " value " + plain_number(v) + " is out of range (must be between " +
                  plain_number(-kMaxCoordinate) + " and " + plain_number(kMaxCoordinate) + ")");
    return ok();
  };
  auto size = [&](const char* name, double v) -> Result<void> {
    if (!std::isfinite(v) || !(v > 0)) return fail(eid() + name + " must be a positive finite number");
    if (v > kMaxElementSize)
      return fail(eid() + name + " value " + plain_number(v) + " exceeds maximum of " +
                  plain_number(kMaxElementSize));
    return ok();
  };
  TRY(coordinate("x", x));
  TRY(coordinate("y", y));
  TRY(size("width", width));
  TRY(size("height", height));
  // Angles are not wrapped: 360 passes, but -1 and 361 are refused. NaN needs the isfinite test,
  // as both comparisons are false for it.
  if (!std::isfinite(rotation) || rotation < 0 || rotation > kMaxRotation)
    return fail(eid() + "rotation must be between 0 and 360");
  return ok();
}

// The refused text is quoted only up to 50 characters, which keeps the message short whatever was
// sent.
Result<void> check_connector_line_color(std::string_view line_color, std::string_view element_id) {
  if (security::is_colour(line_color)) return ok();
  return fail("Element '" + std::string(element_id) + "': invalid lineColor '" +
              first_chars(line_color, 50) + "'");
}

// Changes nothing and returns the first problem found. Swatches, drawings and guides have no
// branch, so only their id and geometry are checked here; their colours, strokes and lines are
// dealt with in sanitize_element.
Result<void> validate_element(const Element& element) {
  const auto& c = element.common();
  // First, so that no message below quotes an id of any length.
  TRY(security::validate_id(c.id, "element"));
  TRY(check_element_geometry(c.id, c.x, c.y, c.width, c.height, c.rotation));
  return std::visit(
      [&](const auto& e) -> Result<void> {
        using K = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<K, model::ImageElement>) {
          if (e.title) TRY(no_markup(e.id, "title", *e.title));
        } else if constexpr (std::is_same_v<K, model::NoteElement>) {
          TRY(no_markup(e.id, "title", e.title));
          TRY(no_markup(e.id, "content", e.content));
        } else if constexpr (std::is_same_v<K, model::TodoElement>) {
          for (const auto& item : e.items) TRY(no_markup(e.id, "todo item text", item.text));
        } else if constexpr (std::is_same_v<K, model::ColumnElement>) {
          TRY(no_markup(e.id, "title", e.title));
        } else if constexpr (std::is_same_v<K, model::LinkElement>) {
          TRY(no_markup(e.id, "label", e.label));
          // The error from validate_id is wrapped so that it names the link, by at most 50
          // characters of its label.
          if (e.targetBoardId) {
            auto v = security::validate_id(*e.targetBoardId, "target_board");
            if (!v)
              return fail("Invalid targetBoardId in link '" + first_chars(e.label, 50) +
                          "': " + v.message());
          }
        } else if constexpr (std::is_same_v<K, model::ConnectorElement>) {
          if (e.label) TRY(no_markup(e.id, "label", *e.label));
          TRY(check_endpoint(e.startEndpoint, e.id, "startEndpoint"));
          TRY(check_endpoint(e.endEndpoint, e.id, "endEndpoint"));
          if (e.lineColor) TRY(check_connector_line_color(*e.lineColor, e.id));
          TRY(one_of(e.dashStyle, {"solid", "dashed", "dotted"}, e.id, "dashStyle"));
          TRY(one_of(e.arrowDirection, {"none", "both", "start", "end"}, e.id, "arrowDirection"));
          TRY(one_of(e.lineType, {"straight", "quadratic"}, e.id, "lineType"));
        }
        return ok();
      },
      element.data);
}

Result<void> clean_and_check_element_run(std::span<Element> elements,
                                         const std::optional<std::filesystem::path>& images_dir) {
  // Each element is cleaned before it is checked, in one walk: 10,000
  // records do not stay in the cache from one walk to the next.
  for (Element& e : elements) {
    sanitize_element(e);
    check_image_sources(e, images_dir);
    TRY(validate_element(e));
    // Reached only by an element that passed. After a refusal the elements before it are cleaned
    // and marked, and those after it in the run are untouched.
    e.common().synced = false;
  }
  return ok();
}

Result<void> clean_and_check_elements(std::vector<Element>& elements,
                                      const std::optional<std::filesystem::path>& images_dir) {
  auto walk = [&](std::size_t first, std::size_t last) -> Result<void> {
    return clean_and_check_element_run(std::span<Element>(elements).subspan(first, last - first), images_dir);
  };
  const std::size_t parts = model::list_parts_for(elements.size());
  // Also covers a part count of zero, which the divisions below could not take.
  if (parts < 2) return walk(0, elements.size());
  // Each part stops at its own first refusal; the earliest part's is the
  // list's. What later parts cleaned is of a save that is dropped anyway.
  std::vector<Result<void>> results(parts, ok());
  // Each part's end is the next part's start, so nothing is skipped or walked twice: 10 elements
  // in 3 parts give 0 to 3, 3 to 6 and 6 to 10, ends excluded. Each part writes only its own slot
  // in `results`, so no lock is needed.
  run_parts(parts, [&](std::size_t p) {
    results[p] = walk(p * elements.size() / parts, (p + 1) * elements.size() / parts);
  });
  for (auto& r : results)
    if (!r) return r;
  return ok();
}

// The returned pointer leads into `document`, so it is usable only while the document lives and
// its elements field stays in place.
Result<boost::json::array*> board_elements_array(boost::json::value& document) {
  auto* obj = document.if_object();
  if (!obj) return fail("Board file missing elements field");
  auto it = obj->find("elements");
  if (it == obj->end()) return fail("Board file missing elements field");
  auto* arr = it->value().if_array();
  if (!arr) return fail("Board elements must be an array");
  return arr;
}

bool migrate_todo_elements(boost::json::value& elements) {
  auto* arr = elements.if_array();
  if (!arr) return false;
  bool changed = false;
  for (auto& entry : *arr) {
    auto* obj = entry.if_object();
    // Entries that are not objects are left as they are.
    if (!obj) continue;
    auto type = obj->find("type");
    // The old form is known by having content but no items, so a migrated element is not converted
    // again on a second run.
    if (type != obj->end() && type->value().is_string() && type->value().get_string() == "todo" &&
        obj->contains("content") && !obj->contains("items")) {
      const auto& content = obj->at("content");
      // Copied here because `content` refers into the object and is gone after the erase below.
      // Content that is not a string gives an empty text.
      std::string text = content.is_string() ? std::string(content.get_string()) : std::string();
      bool completed = false;
      if (auto cit = obj->find("completed"); cit != obj->end() && cit->value().is_bool())
        completed = cit->value().get_bool();
      obj->erase("content");
      obj->erase("completed");
      // The old text and state become the one item of the new list: content "Buy milk" with
      // completed true turns into a single completed item "Buy milk" under a new id.
      boost::json::object item;
      item["id"] = new_uuid_v4();
      item["text"] = text;
      item["completed"] = completed;
      (*obj)["items"] = boost::json::array{std::move(item)};
      files::log::info(files::log::kMigration, "Migrated todo element to items-based format");
      changed = true;
    }
    if (!obj->contains("syncVersion")) {
      (*obj)["syncVersion"] = 1;
      changed = true;
    }
    if (!obj->contains("synced")) {
      (*obj)["synced"] = false;
      changed = true;
    }
  }
  return changed;
}

Result<std::vector<model::Element>> elements_from_value(const boost::json::value& array) {
  return model::from_value<std::vector<model::Element>>(array);
}

}  // namespace quenza::storage
