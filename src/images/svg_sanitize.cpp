// SVG pictures are rewritten, never passed on: the output is produced event by
// event from a small XML reader, so anything the rules below do not let
// through is simply not written.
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "images/images.h"
#include "images/text_util.h"

namespace quenza::images {

namespace {

// Names are stored in lower case because the lookup lowers its argument as well; "linearGradient"
// put in as written would never be found. The set is built once, on first use.
const std::unordered_set<std::string>& allowed_elements() {
  static const std::unordered_set<std::string> set = [] {
    std::unordered_set<std::string> s;
    for (const char* name :
         {"svg", "g", "defs", "symbol", "use", "path", "rect", "circle", "ellipse", "line", "polyline",
          "polygon", "text", "tspan", "title", "desc", "linearGradient", "radialGradient", "stop", "clipPath",
          "mask", "filter", "feGaussianBlur", "feOffset", "feBlend", "feMerge", "feMergeNode", "image"}) {
      s.insert(detail::ascii_lower(name));
    }
    return s;
  }();
  return set;
}

// Attribute names, unlike element names, are compared exactly: "viewBox" passes and "viewbox" does
// not. Views are enough as keys because they point at string literals.
const std::unordered_set<std::string_view>& allowed_attributes() {
  static const std::unordered_set<std::string_view> set = {
      "id", "class", "style", "d", "x", "y", "cx", "cy", "r", "rx", "ry", "x1", "y1", "x2", "y2", "width",
      "height", "points", "fill", "stroke", "stroke-width", "stroke-linecap", "stroke-linejoin",
      "stroke-dasharray", "stroke-dashoffset", "stroke-miterlimit", "opacity", "fill-opacity",
      "stroke-opacity", "fill-rule", "clip-rule", "color", "display", "visibility", "overflow", "clip-path",
      "filter", "mask", "marker-start", "marker-mid", "marker-end", "transform", "viewBox",
      "preserveAspectRatio", "font-family", "font-size", "font-weight", "font-style", "text-anchor",
      "dominant-baseline", "text-decoration", "letter-spacing", "word-spacing", "writing-mode", "direction",
      "dx", "dy", "rotate", "textLength", "lengthAdjust", "offset", "stop-color", "stop-opacity",
      "gradientUnits", "gradientTransform", "spreadMethod", "fx", "fy", "stdDeviation", "in", "in2", "result",
      "mode", "xmlns", "xmlns:xlink", "version", "href", "xlink:href"};
  return set;
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Quotes are escaped along with the angle brackets, so the result fits inside an attribute as well
// as between tags. Every ampersand is escaped too, even one that begins a reference in the input,
// so such a reference reads back as the characters that were written.
void escape_into(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
}

// One event of the reader.
struct Event {
  enum class Kind { Start, Empty, End, Text, CData, Decl, Skipped, Eof } kind = Kind::Eof;
  // Both views point into the text given to the reader, so an event can be used only while that
  // buffer lives.
  std::string_view name;  // Start, Empty, End
  std::string_view body;  // tag content (Start, Empty), text (Text, CData), declaration content (Decl)
};

// A pull reader with exactly the behaviour the sanitiser relies on: text is
// delivered as written and split at references, attribute values are left
// unresolved, end tags must match, elements left open at the end are fine.
class XmlReader {
 public:
  explicit XmlReader(std::string_view text) : s_(text) {
    // A byte order mark is stepped over only at the very start; otherwise it would be delivered as
    // text ahead of the first tag.
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  }

  // The order of the tests matters: comments, CDATA and DOCTYPE also begin with "<!", so they have
  // to be recognised before the branch that rejects any other declaration. Each branch either
  // moves pos_ past what it consumed or fails, which is what brings a caller's loop to an end.
  Result<Event> next() {
    if (pos_ >= s_.size()) return Event{Event::Kind::Eof, {}, {}};
    if (s_[pos_] != '<') return text();
    if (starts("<?")) return processing_instruction();
    if (starts("<!--")) return until("-->", 4, "unclosed comment", Event::Kind::Skipped);
    if (starts("<![CDATA[")) return until("]]>", 9, "unclosed CDATA section", Event::Kind::CData);
    if (starts_ci("<!DOCTYPE")) return doctype();
    if (starts("<!")) return fail("unknown markup declaration at byte " + std::to_string(pos_));
    if (starts("</")) return end_tag();
    return start_tag();
  }

 private:
  // substr shortens itself near the end of the text, so a cut-off opener simply does not match.
  bool starts(std::string_view p) const { return s_.substr(pos_, p.size()) == p; }
  bool starts_ci(std::string_view p) const {
    return detail::ascii_lower(s_.substr(pos_, p.size())) == detail::ascii_lower(p);
  }

  Result<Event> text() {
    if (s_[pos_] == '&') {
      // A reference: must be closed by ";" before the next "<" or "&".
      std::size_t i = pos_ + 1;
      while (i < s_.size() && s_[i] != ';' && s_[i] != '<' && s_[i] != '&') ++i;
      if (i >= s_.size() || s_[i] != ';') return fail("unterminated reference at byte " + std::to_string(pos_));
      if (i == pos_ + 1) return fail("empty reference at byte " + std::to_string(pos_));
      pos_ = i + 1;
      // "a&amp;b" arrives as the text "a", a skipped event and the text "b"; the reference itself
      // is not resolved.
      return Event{Event::Kind::Skipped, {}, {}};
    }
    std::size_t end = s_.find_first_of("<&", pos_);
    if (end == std::string_view::npos) end = s_.size();
    // Never empty, since the byte at pos_ is neither "<" nor "&" here.
    Event e{Event::Kind::Text, {}, s_.substr(pos_, end - pos_)};
    pos_ = end;
    return e;
  }

  // The search begins after the opener, so that its own characters cannot serve as the closer: in
  // "<!-->" the two dashes belong to the opening and the comment is still unclosed.
  Result<Event> until(std::string_view close, std::size_t open_len, const char* what, Event::Kind kind) {
    std::size_t end = s_.find(close, pos_ + open_len);
    if (end == std::string_view::npos) return fail(std::string(what) + " at byte " + std::to_string(pos_));
    Event e{kind, {}, s_.substr(pos_ + open_len, end - pos_ - open_len)};
    pos_ = end + close.size();
    return e;
  }

  Result<Event> processing_instruction() {
    std::size_t end = s_.find("?>", pos_ + 2);
    if (end == std::string_view::npos) return fail("unclosed processing instruction at byte " + std::to_string(pos_));
    std::string_view content = s_.substr(pos_ + 2, end - pos_ - 2);
    pos_ = end + 2;
    // Only "xml" standing alone or followed by white space is the declaration. "xml-stylesheet"
    // begins with the same letters but is skipped, and so never reaches the output.
    bool decl = content.substr(0, 3) == "xml" && (content.size() == 3 || is_xml_space(content[3]));
    return Event{decl ? Event::Kind::Decl : Event::Kind::Skipped, {}, content};
  }

  // Quotes and square brackets are followed so that a ">" inside them does not end the
  // declaration. In <!DOCTYPE svg [<!ENTITY a "b">]> the first ">" is met at depth 1 and passed
  // over; the last one, at depth 0, closes it. Everything in between, entity definitions included,
  // is dropped.
  Result<Event> doctype() {
    std::size_t start = pos_;
    int depth = 0;
    char quote = 0;
    for (std::size_t i = pos_ + 9; i < s_.size(); ++i) {
      char c = s_[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        --depth;
      } else if (c == '>' && depth <= 0) {
        pos_ = i + 1;
        return Event{Event::Kind::Skipped, {}, {}};
      }
    }
    return fail("unclosed DOCTYPE at byte " + std::to_string(start));
  }

  Result<Event> end_tag() {
    std::size_t end = s_.find('>', pos_ + 2);
    if (end == std::string_view::npos) return fail("unclosed end tag at byte " + std::to_string(pos_));
    std::string_view name = s_.substr(pos_ + 2, end - pos_ - 2);
    while (!name.empty() && is_xml_space(name.back())) name.remove_suffix(1);
    if (open_.empty()) return fail("end tag </" + std::string(name) + "> without an open element");
    // The comparison is exact, including case. The sanitiser's skip counter relies on this
    // nesting: the end tag it meets is that of the innermost open element.
    if (open_.back() != name) {
      return fail("expected </" + std::string(open_.back()) + ">, found </" + std::string(name) + ">");
    }
    open_.pop_back();
    pos_ = end + 1;
    return Event{Event::Kind::End, name, {}};
  }

  // A ">" inside a quoted value does not close the tag. For <rect width="5"/> the slash is cut
  // off, leaving the body rect width="5" and the name "rect" in an Empty event. The body still
  // starts with the name, so attribute reading has to begin after it.
  Result<Event> start_tag() {
    std::size_t start = pos_;
    char quote = 0;
    for (std::size_t i = pos_ + 1; i < s_.size(); ++i) {
      char c = s_[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        std::string_view body = s_.substr(start + 1, i - start - 1);
        bool empty = !body.empty() && body.back() == '/';
        if (empty) body.remove_suffix(1);
        // A slash ends the name as well as white space does, so "<g/id" is judged as the element
        // "g".
        std::size_t name_end = 0;
        while (name_end < body.size() && !is_xml_space(body[name_end]) && body[name_end] != '/') ++name_end;
        std::string_view name = body.substr(0, name_end);
        if (name.empty()) return fail("tag without a name at byte " + std::to_string(start));
        pos_ = i + 1;
        // An empty element gets no end tag, so putting it on the stack would make the next end tag
        // mismatch.
        if (!empty) open_.push_back(name);
        return Event{empty ? Event::Kind::Empty : Event::Kind::Start, name, body};
      }
    }
    return fail("unclosed tag at byte " + std::to_string(start));
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  // Names of the elements still open, innermost last, as views into s_.
  std::vector<std::string_view> open_;
};

struct Attribute {
  std::string_view name;
  std::string_view value;
};

// The attributes of a tag body (after the name), in order. Ones that cannot be
// read (a bare name, an unquoted value) are passed over.
std::vector<Attribute> read_attributes(std::string_view body, std::size_t from) {
  std::vector<Attribute> out;
  std::size_t i = from;
  auto skip_space = [&] {
    while (i < body.size() && is_xml_space(body[i])) ++i;
  };
  while (true) {
    skip_space();
    if (i >= body.size()) break;
    // Each round consumes something: either the name has at least one byte, or an "=" stands here
    // and is stepped over below. In body text such as a b="1" the bare "a" is dropped and the next
    // round starts at "b".
    std::size_t name_start = i;
    while (i < body.size() && !is_xml_space(body[i]) && body[i] != '=') ++i;
    std::string_view name = body.substr(name_start, i - name_start);
    skip_space();
    if (i >= body.size() || body[i] != '=') continue;  // a bare name
    ++i;
    skip_space();
    if (i >= body.size()) break;
    char quote = body[i];
    if (quote != '"' && quote != '\'') {
      while (i < body.size() && !is_xml_space(body[i])) ++i;  // an unquoted value
      continue;
    }
    std::size_t value_end = body.find(quote, i + 1);
    // Without a closing quote the rest cannot be divided into attributes; those already read are
    // kept.
    if (value_end == std::string_view::npos) break;
    // A value with no name before its "=" is consumed but not reported.
    if (!name.empty()) out.push_back({name, body.substr(i + 1, value_end - i - 1)});
    i = value_end + 1;
  }
  return out;
}

// Removes the balanced group that starts after an opening parenthesis.
std::size_t skip_group(std::string_view v, std::size_t i) {
  // The opening parenthesis is already behind i, hence the start at 1. For "url(a(b)c)d" with i at
  // 4, the inner pair goes to 2 and back, and the result is 10, the position of "d". An unclosed
  // group runs to the end of the value.
  int depth = 1;
  while (i < v.size()) {
    char c = v[i++];
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) break;
  }
  return i;
}

}  // namespace

bool is_allowed_svg_element(std::string_view name) {
  return allowed_elements().count(detail::ascii_lower(name)) != 0;
}

bool is_allowed_svg_attribute(std::string_view name) { return allowed_attributes().count(name) != 0; }

// Accepts a reference within the document ("#a") or embedded data of one of five raster types; any
// other address is refused, and so is an SVG data address. Trimming and lowering serve the test
// alone: the caller writes the value as it came.
bool is_allowed_svg_href(std::string_view value) {
  std::string_view trimmed = detail::trim_unicode(value);
  if (trimmed.empty()) return false;
  if (trimmed.front() == '#') return true;
  std::string lower = detail::ascii_lower(trimmed);
  // The shortest prefix below, "data:image/png", has 14 characters, so nothing this short could
  // match.
  if (lower.size() <= 13) return false;
  for (std::string_view prefix :
       {"data:image/png", "data:image/gif", "data:image/jpeg", "data:image/webp", "data:image/bmp"}) {
    if (lower.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

std::string filter_style_value(std::string_view value) {
  // CSS escapes ("\75 rl(" is "url(") would let every pattern below be
  // spelled so that it no longer matches; a value that uses any is dropped.
  if (value.find('\\') != std::string_view::npos) return {};
  // Lowering changes bytes one for one, so i points at the same place in lower and value: patterns
  // are matched in the first and the original spelling is copied from the second.
  std::string lower = detail::ascii_lower(value);
  std::string out;
  std::size_t i = 0;
  auto at = [&](std::string_view word) { return lower.compare(i, word.size(), word) == 0; };
  while (i < value.size()) {
    std::size_t left = value.size() - i;
    // The whole group goes, even for a reference inside the document: "fill:url(#a) red" becomes
    // "fill: red".
    if (left >= 4 && at("url(")) {
      i = skip_group(value, i + 4);
    } else if (left >= 10 && at("image-set(")) {
      // image-set() takes plain strings as addresses, no url() needed.
      i = skip_group(value, i + 10);
    } else if (left >= 11 && at("expression(")) {
      i = skip_group(value, i + 11);
    } else if ((left >= 11 && at("javascript:")) || (left >= 12 && at("-moz-binding"))) {
      std::size_t semi = value.find(';', i);
      // Stops on the semicolon instead of after it, so the separator is copied and the next
      // declaration stays apart from what was cut.
      i = semi == std::string_view::npos ? value.size() : semi;
    } else {
      out += value[i++];
    }
  }
  return detail::is_valid_utf8(out) ? out : std::string();
}

namespace {

// Builds the inside of a tag: the name, then each permitted attribute. A refused name or address
// removes the attribute altogether, whereas a style whose value is filtered down to nothing is
// still written, as an empty one.
std::string filter_svg_attributes(std::string_view body, std::string_view name) {
  std::string tag(name);
  for (const auto& a : read_attributes(body, name.size())) {
    if (!is_allowed_svg_attribute(a.name)) continue;
    std::string value;
    if (a.name == "href" || a.name == "xlink:href") {
      if (!is_allowed_svg_href(a.value)) continue;
      value = a.value;
    } else if (a.name == "style") {
      value = filter_style_value(a.value);
    } else {
      value = a.value;
    }
    tag += ' ';
    tag += a.name;
    // Values are always put in double quotes, whichever kind the input had; escaping the value is
    // what keeps a double quote from a single-quoted original from ending it early.
    tag += "=\"";
    escape_into(tag, value);
    tag += '"';
  }
  return tag;
}

}  // namespace

// Decides whether save_image_blocking takes the SVG route, so it looks only at the beginning.
// Bytes that are not UTF-8 are refused first, which rules out most binary pictures.
bool is_svg(ByteView bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!detail::is_valid_utf8(text)) return false;
  text = detail::trim_start_unicode(text);
  if (text.size() < 4) return false;
  if (text.substr(0, 4) == "<svg") return true;
  if (text.substr(0, 5) != "<?xml") return false;
  std::size_t close = text.find("?>");
  if (close == std::string_view::npos) return false;
  std::string_view rest = detail::trim_start_unicode(text.substr(close + 2));
  // After an XML declaration "<svg" may come anywhere, which leaves room for comments or a DOCTYPE
  // before it.
  return rest.find("<svg") != std::string_view::npos;
}

// Copies permitted events into a new string and fails as a whole at the first error of the reader,
// so no partial picture is returned.
Result<Bytes> sanitize_svg(ByteView bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!detail::is_valid_utf8(text)) return fail("SVG data is not valid UTF-8");
  XmlReader reader(text);
  std::string out;
  out.reserve(text.size());
  // Depth inside a refused element; 0 means output is being written. For
  // <g><script><b></b></script></g> it runs 1, 2, 1, 0, so only the g tags come out.
  std::size_t skip = 0;
  for (;;) {
    auto event = reader.next();
    if (!event) return fail("XML parse error: " + event.message());
    const Event& e = *event;
    switch (e.kind) {
      case Event::Kind::Eof:
        return Bytes(out.begin(), out.end());
      case Event::Kind::Start:
        if (skip > 0) {
          // Counted even when the element itself is permitted, because its end tag will take one
          // off again.
          ++skip;
        } else if (is_allowed_svg_element(e.name)) {
          out += '<';
          out += filter_svg_attributes(e.body, e.name);
          out += '>';
        } else {
          skip = 1;
        }
        break;
      case Event::Kind::Empty:
        // An empty element has no end event, so a refused one must leave skip alone; raising it
        // would suppress what follows.
        if (skip == 0 && is_allowed_svg_element(e.name)) {
          out += '<';
          out += filter_svg_attributes(e.body, e.name);
          out += "/>";
        }
        break;
      case Event::Kind::End:
        if (skip > 0) {
          --skip;
        } else {
          // With skip at 0 this end tag belongs to a start tag that was written, as the reader has
          // already matched the two.
          out += "</";
          out += e.name;
          out += '>';
        }
        break;
      case Event::Kind::Text:
      case Event::Kind::CData:
        // CDATA content comes out as ordinary escaped text, without its wrapper.
        if (skip == 0) escape_into(out, e.body);
        break;
      case Event::Kind::Decl:
        if (skip == 0) {
          out += "<?";
          // Written unescaped, since its quotes are syntax here; the body cannot hold "?>" because
          // the reader ended it at the first one.
          out += e.body;
          out += "?>";
        }
        break;
      case Event::Kind::Skipped:
        break;
    }
  }
}

}  // namespace quenza::images
