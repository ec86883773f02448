// The size an SVG picture reports for itself, read from the text of its svg
// start tag; 300 × 150 (the size browsers give an SVG without one) otherwise.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "images/images.h"
#include "images/text_util.h"

namespace quenza::images {

namespace {

constexpr std::pair<std::uint32_t, std::uint32_t> kDefaultSvgSize{300, 150};

// NaN, zero and negative numbers become 0, and 12.5 becomes 13. The upper limit is tested before
// the cast because converting a double that does not fit the integer type is undefined.
std::uint32_t round_saturate(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  double r = std::round(v);
  if (r >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(r);
}

// The whole text has to be a number: "12px" gives nothing. "+5" fails at first and is tried again
// as "5", while "+-5" and "++5" are refused.
std::optional<double> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Rust-style parsing saturates to infinity rather than failing.
    return text.front() == '-' ? -INFINITY : INFINITY;
  }
  if (ec != std::errc() || ptr != text.data() + text.size()) {
    // from_chars does not take a leading "+", which decimal parsing allows.
    if (text.front() == '+' && text.size() > 1 && text[1] != '-' && text[1] != '+') return parse_decimal(text.substr(1));
    return std::nullopt;
  }
  return v;
}

// A plain text search that takes the first match and expects no space around the equals sign,
// which is how the sanitiser writes attributes. A missing closing quote counts as no value.
std::optional<std::string> value_with_quote(std::string_view tag, std::string_view name, char quote) {
  std::string needle = std::string(name) + "=" + quote;
  std::size_t at = tag.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t start = at + needle.size();
  std::size_t end = tag.find(quote, start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(tag.substr(start, end - start));
}

}  // namespace

std::optional<std::string> svg_attribute_value(std::string_view tag, std::string_view name) {
  if (auto v = value_with_quote(tag, name, '"')) return v;
  return value_with_quote(tag, name, '\'');
}

// Reads the leading digits and dots and drops what follows: "12.5px" is cut to "12.5" and gives
// 13. "px" and "-5" leave nothing to parse, and "1.2.3" is not a number, so all three count as
// absent.
std::optional<std::uint32_t> svg_length_attribute(std::string_view tag, std::string_view name) {
  auto v = svg_attribute_value(tag, name);
  if (!v) return std::nullopt;
  std::size_t n = 0;
  while (n < v->size() && (((*v)[n] >= '0' && (*v)[n] <= '9') || (*v)[n] == '.')) ++n;
  auto number = parse_decimal(std::string_view(*v).substr(0, n));
  if (!number) return std::nullopt;
  return round_saturate(*number);
}

std::pair<std::uint32_t, std::uint32_t> svg_dimensions(ByteView sanitized) {
  std::string_view text(reinterpret_cast<const char*>(sanitized.data()), sanitized.size());
  if (!detail::is_valid_utf8(text)) return kDefaultSvgSize;
  std::size_t open = text.find("<svg");
  if (open == std::string_view::npos) return kDefaultSvgSize;
  std::size_t close = text.find('>', open);
  if (close == std::string_view::npos) return kDefaultSvgSize;
  // The sanitiser escapes ">" inside attribute values, so the first one after "<svg" closes the
  // tag.
  std::string_view tag = text.substr(open, close - open);
  auto w = svg_length_attribute(tag, "width");
  auto h = svg_length_attribute(tag, "height");
  // Both lengths are needed; if only one is readable it is ignored and the viewBox decides.
  if (w && h) return {*w, *h};
  auto view_box = svg_attribute_value(tag, "viewBox");
  if (!view_box) return kDefaultSvgSize;
  // The pieces are views into view_box, which must stay alive and unchanged while they are used.
  std::vector<std::string_view> pieces;
  std::string_view rest = *view_box;
  while (!rest.empty()) {
    rest = detail::trim_start_unicode(rest);
    if (rest.empty()) break;
    // After the trim the first character is not white space, so each piece has at least one byte
    // and the loop moves on.
    std::size_t n = 0;
    while (n < rest.size() && detail::white_space_length(rest.substr(n)) == 0) ++n;
    pieces.push_back(rest.substr(0, n));
    rest.remove_prefix(n);
  }
  if (pieces.size() < 4) return kDefaultSvgSize;
  // The third and fourth pieces are width and height: "0 0 24 16.4" gives 24 × 16. Unlike the
  // attributes above, a piece with a unit is not accepted and leads to the default.
  auto vw = parse_decimal(pieces[2]);
  auto vh = parse_decimal(pieces[3]);
  if (!vw || !vh) return kDefaultSvgSize;
  return {round_saturate(*vw), round_saturate(*vh)};
}

}  // namespace quenza::images
