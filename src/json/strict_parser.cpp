// The strict text parser: Boost.JSON's tokenizer drives a handler that builds
// our tree. The handler re-reads every non-integer literal with from_chars,
// since the tokenizer's own conversion is not always the nearest double.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value.hpp>

#include "json/parse.h"
#include "json/parse_in_parts.h"
#include "json/short_bytes.h"
#include "json/text_position.h"
#include "json/writer.h"

namespace quenza::json {
namespace {

// When from_chars reports a literal as out of range: does it overflow (as
// opposed to underflowing towards zero)?
bool literal_overflows(std::string_view lit) {
  std::size_t k = 0;
  if (k < lit.size() && lit[k] == '-') ++k;
  long long magnitude = 0;
  bool seen_nonzero = false;
  while (k < lit.size() && lit[k] >= '0' && lit[k] <= '9') {
    if (lit[k] != '0' || seen_nonzero) {
      seen_nonzero = true;
      ++magnitude;
    }
    ++k;
  }
  if (k < lit.size() && lit[k] == '.') {
    ++k;
    while (k < lit.size() && lit[k] >= '0' && lit[k] <= '9') {
      if (!seen_nonzero) {
        if (lit[k] != '0') seen_nonzero = true;
        else --magnitude;
      }
      ++k;
    }
  }
  long long exp = 0;
  if (k < lit.size() && (lit[k] == 'e' || lit[k] == 'E')) {
    ++k;
    bool neg = false;
    if (k < lit.size() && (lit[k] == '+' || lit[k] == '-')) neg = lit[k++] == '-';
    while (k < lit.size() && lit[k] >= '0' && lit[k] <= '9') {
      if (exp < 1'000'000'000) exp = exp * 10 + (lit[k] - '0');
      ++k;
    }
    if (neg) exp = -exp;
  }
  return magnitude + exp > 0;
}

// The common literal, such as 12.5 or -0.25: at most 15 significant digits
// and a short fraction, no exponent. Its value is m / 10^k with m and 10^k
// exact doubles, so one division gives the nearest double (Clinger's fast
// path). Anything else goes to from_chars.
bool exact_small_decimal(std::string_view lit, double& out, bool& integer_literal) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  std::size_t k = 0;
  const bool neg = k < lit.size() && lit[k] == '-';
  if (neg) ++k;
  uint64_t m = 0;
  int digits = 0;
  int frac = 0;
  bool seen_point = false;
  for (; k < lit.size(); ++k) {
    const char c = lit[k];
    if (c >= '0' && c <= '9') {
      m = m * 10 + static_cast<uint64_t>(c - '0');
      if (m) ++digits;
      if (seen_point) ++frac;
      if (digits > 15 || frac > 15) return false;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      return false;  // an exponent
    }
  }
  integer_literal = !seen_point;
  const double v = static_cast<double>(m) / kPow10[frac];
  out = neg ? -v : v;
  return true;
}

// Short keys hash by their first and last eight bytes and their length; a
// longer key that shares those is told apart by the full comparison after.
uint64_t key_hash(std::string_view k) {
  uint64_t a = 0, b = 0;
  const std::size_t n = k.size();
  const char* p = k.data();
  if (n >= 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
  } else {
    a = detail::load_short(p, n);
  }
  uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull) ^ n) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 29);
}

// For each key, the index of the first key equal to it (its own index when
// it is the first); false when no key repeats, the usual case, which this
// tells in one pass without allocating for objects of up to 32 keys: an
// open-addressed table of 64 slots whose used ones a bit mask tells, so
// that nothing is cleared first.
bool find_repeated_keys(std::span<const std::string_view> keys, std::vector<uint32_t>& first) {
  first.resize(keys.size());
  bool repeated = false;
  if (keys.size() <= 32) {
    constexpr std::size_t kSlots = 64;
    uint8_t slots[kSlots];
    uint64_t used = 0;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      std::size_t s = key_hash(keys[k]) & (kSlots - 1);
      first[k] = static_cast<uint32_t>(k);
      for (; (used >> s) & 1; s = (s + 1) & (kSlots - 1)) {
        if (keys[slots[s]] == keys[k]) {
          first[k] = slots[s];
          repeated = true;
          break;
        }
      }
      if (first[k] == k) {
        slots[s] = static_cast<uint8_t>(k);
        used |= uint64_t{1} << s;
      }
    }
    return repeated;
  }
  std::unordered_map<std::string_view, uint32_t> seen;
  seen.reserve(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    auto [it, inserted] = seen.try_emplace(keys[k], static_cast<uint32_t>(k));
    first[k] = it->second;
    repeated |= !inserted;
  }
  return repeated;
}

class TreeBuilder {
 public:
  static constexpr std::size_t max_object_size = std::numeric_limits<uint32_t>::max();
  static constexpr std::size_t max_array_size = std::numeric_limits<uint32_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<uint32_t>::max();
  static constexpr std::size_t max_string_size = std::numeric_limits<uint32_t>::max();

  // `last_key_wins`: the reading of command arguments (parse_value_tree).
  // `form`, when given, is told every token, to compare the text with the
  // compact writing of the tree.
  TreeBuilder(std::string_view text, std::pmr::memory_resource* arena, bool last_key_wins,
              CompactMatcher* form = nullptr)
      : begin_(text.data()), end_(text.data() + text.size()), arena_(arena), form_(form),
        last_key_wins_(last_key_wins) {
    nodes_.reserve(256);
    keys_.reserve(256);
  }

  bool number_out_of_range() const { return number_out_of_range_; }
  Node take_root() { return nodes_.empty() ? Node{} : nodes_.back(); }
  // The values parsed so far that no array or object holds: the items of a
  // run parsed one by one.
  std::vector<Node> take_values() { return std::move(nodes_); }
  void set_form(CompactMatcher* form) { form_ = form; }

  // The objects and arrays open now.
  std::size_t open_containers() const { return open_containers_; }
  // No key, string or number is waiting for the rest of its text.
  bool between_tokens() const { return part_.empty() && number_part_.empty(); }
  // The array just begun ends at once in the text handed to the parser;
  // `items` stand for its items, and `items_text` (none when not in form)
  // for their text to the form.
  void splice_next_array_end(std::span<const Node> items, std::optional<std::string_view> items_text) {
    splice_items_ = items;
    splice_text_ = items_text;
    splice_pending_ = true;
  }
  bool spliced() const { return !splice_pending_ && spliced_; }

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_object_begin(boost::json::error_code&) {
    ++open_containers_;
    if (form_) form_->begin_object();
    return true;
  }
  bool on_array_begin(boost::json::error_code&) {
    ++open_containers_;
    if (form_) form_->begin_array();
    return true;
  }

  bool on_object_end(std::size_t n, boost::json::error_code&) {
    --open_containers_;
    if (form_) form_->end_object();
    auto* members = static_cast<Member*>(arena_->allocate(sizeof(Member) * n, alignof(Member)));
    const std::size_t node_base = nodes_.size() - n;
    const std::size_t key_base = keys_.size() - n;
    std::size_t count = n;
    if (last_key_wins_ && n > 1 &&
        find_repeated_keys(std::span<const std::string_view>(&keys_[key_base], n), first_)) {
      // A repeated key keeps the place of its first appearance and the value
      // of its last, as inserting the members one by one into a map would.
      place_.resize(n);
      count = 0;
      for (std::size_t k = 0; k < n; ++k) {
        if (first_[k] == k) {
          place_[k] = static_cast<uint32_t>(count);
          new (&members[count++]) Member{keys_[key_base + k], nodes_[node_base + k]};
        } else {
          members[place_[first_[k]]].value = nodes_[node_base + k];
        }
      }
    } else {
      for (std::size_t k = 0; k < n; ++k)
        new (&members[k]) Member{keys_[key_base + k], nodes_[node_base + k]};
    }
    nodes_.resize(node_base);
    keys_.resize(key_base);
    Node& obj = nodes_.emplace_back();
    obj.kind = Kind::Object;
    obj.members = members;
    obj.size = static_cast<uint32_t>(count);
    return true;
  }

  bool on_array_end(std::size_t n, boost::json::error_code& ec) {
    --open_containers_;
    if (splice_pending_) [[unlikely]]
      return splice(n, ec);
    if (form_) form_->end_array();
    auto* items = static_cast<Node*>(arena_->allocate(sizeof(Node) * n, alignof(Node)));
    const std::size_t base = nodes_.size() - n;
    if (n) std::memcpy(static_cast<void*>(items), &nodes_[base], sizeof(Node) * n);
    nodes_.resize(base);
    Node& arr = nodes_.emplace_back();
    arr.kind = Kind::Array;
    arr.items = items;
    arr.size = static_cast<uint32_t>(n);
    return true;
  }

  bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    const std::string_view key = finish_text(s);
    keys_.push_back(key);
    if (form_) {
      if (in_text(key)) form_->key_in_text(key);
      else form_->key(key);
    }
    return true;
  }
  bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    std::string_view text = finish_text(s);
    if (form_) {
      if (in_text(text)) form_->string_in_text(text);
      else form_->string(text);
    }
    Node& n = nodes_.emplace_back();
    n.kind = Kind::String;
    n.str = text.data();
    n.size = static_cast<uint32_t>(text.size());
    return true;
  }

  bool on_number_part(boost::json::string_view s, boost::json::error_code&) {
    number_part_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(int64_t v, boost::json::string_view s, boost::json::error_code&) {
    if (form_) {
      if (number_part_.empty()) form_->integer_in_text(v, {s.data(), s.size()});
      else form_->integer(v);
    }
    number_part_.clear();
    Node& n = nodes_.emplace_back();
    n.kind = Kind::Int;
    n.i = v;
    return true;
  }
  bool on_uint64(uint64_t v, boost::json::string_view, boost::json::error_code&) {
    number_part_.clear();
    if (form_) form_->uinteger(v);
    Node& n = nodes_.emplace_back();
    n.kind = Kind::UInt;
    n.u = v;
    return true;
  }
  bool on_double(double, boost::json::string_view s, boost::json::error_code& ec) {
    std::string_view lit(s.data(), s.size());
    if (!number_part_.empty()) {
      number_part_.append(s.data(), s.size());
      lit = number_part_;
    }
    bool integer_literal = true;
    double d = 0;
    if (!exact_small_decimal(lit, d, integer_literal)) {
      for (char c : lit)
        if (c == '.' || c == 'e' || c == 'E') integer_literal = false;
      auto [ptr, err] = std::from_chars(lit.data(), lit.data() + lit.size(), d);
      if (err == std::errc::result_out_of_range) {
        if (literal_overflows(lit)) {
          number_out_of_range_ = true;
          ec = boost::json::error::exception;
          return false;
        }
        d = lit.front() == '-' ? -0.0 : 0.0;
      } else if (err != std::errc() || !std::isfinite(d)) {
        number_out_of_range_ = true;
        ec = boost::json::error::exception;
        return false;
      }
    }
    if (form_) {
      if (number_part_.empty()) form_->number_in_text(d, lit);
      else form_->number(d);
    }
    number_part_.clear();
    Node& n = nodes_.emplace_back();
    // A boost value has no kind for integers beyond 64 bits: the arguments
    // reading sees them as the doubles they read to.
    n.kind = integer_literal && !last_key_wins_ ? Kind::BigInt : Kind::Double;
    n.d = d;
    return true;
  }

  bool on_bool(bool b, boost::json::error_code&) {
    if (form_) form_->boolean(b);
    Node& n = nodes_.emplace_back();
    n.kind = Kind::Bool;
    n.boolean = b;
    return true;
  }
  bool on_null(boost::json::error_code&) {
    if (form_) form_->null();
    nodes_.emplace_back();
    return true;
  }
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

 private:
  bool splice(std::size_t n, boost::json::error_code& ec) {
    splice_pending_ = false;
    if (n != 0) {
      ec = boost::json::error::exception;
      return false;
    }
    // Items not in form leave the matcher behind; the caller knows then.
    if (form_) {
      if (splice_text_) form_->matched_in_text(*splice_text_);
      form_->end_array();
    }
    Node& arr = nodes_.emplace_back();
    arr.kind = Kind::Array;
    arr.items = splice_items_.data();
    arr.size = static_cast<uint32_t>(splice_items_.size());
    spliced_ = true;
    return true;
  }

  // Whether a key or string is the input's own bytes: it then held no escape.
  bool in_text(std::string_view s) const { return s.data() >= begin_ && s.data() + s.size() <= end_; }

  // A text that arrived in one piece straight from the input is used in
  // place; an unescaped or split one is copied into the arena.
  std::string_view finish_text(boost::json::string_view s) {
    if (part_.empty() && s.data() >= begin_ && s.data() + s.size() <= end_)
      return {s.data(), s.size()};
    part_.append(s.data(), s.size());
    char* copy = static_cast<char*>(arena_->allocate(part_.size() ? part_.size() : 1, 1));
    std::memcpy(copy, part_.data(), part_.size());
    std::string_view out(copy, part_.size());
    part_.clear();
    return out;
  }

  const char* begin_;
  const char* end_;
  std::pmr::memory_resource* arena_;
  CompactMatcher* form_;
  std::vector<Node> nodes_;
  std::vector<std::string_view> keys_;
  std::string part_;
  std::string number_part_;
  bool number_out_of_range_ = false;
  bool last_key_wins_;
  std::size_t open_containers_ = 0;
  bool splice_pending_ = false;
  bool spliced_ = false;
  std::span<const Node> splice_items_;
  std::optional<std::string_view> splice_text_;
  std::vector<uint32_t> first_;  // scratch of on_object_end
  std::vector<uint32_t> place_;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool only_space(std::string_view rest) {
  for (char c : rest)
    if (!is_json_space(c)) return false;
  return true;
}

}  // namespace

namespace detail {

Result<Document> parse_whole(std::string_view text, std::size_t max_depth, bool last_key_wins,
                             CompactMatcher* form) {
  Document doc(text.size());
  boost::json::parse_options opts;
  opts.max_depth = max_depth;
  boost::json::basic_parser<TreeBuilder> parser(opts, text, doc.arena(), last_key_wins, form);
  boost::json::error_code ec;
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec) {
    if (parser.handler().number_out_of_range())
      return fail("number out of range" + describe_position(text, used));
    std::size_t bad = find_invalid_utf8(text);
    if (bad != std::string_view::npos && bad <= used + 4)
      return fail("invalid UTF-8" + describe_position(text, bad));
    if (ec == boost::json::error::incomplete)
      return fail("unexpected end of input" + describe_position(text, text.size()));
    // The tokenizer reports a lone surrogate escape as a plain syntax error.
    std::string_view before = text.substr(0, std::min(used + 1, text.size()));
    std::size_t escape = before.rfind("\\u");
    if (ec == boost::json::error::illegal_leading_surrogate ||
        ec == boost::json::error::illegal_trailing_surrogate ||
        (ec == boost::json::error::syntax && escape != std::string_view::npos &&
         before.size() - escape <= 13))
      return fail("invalid unicode escape" + describe_position(text, used));
    return fail(ec.message() + describe_position(text, used));
  }
  for (std::size_t k = used; k < text.size(); ++k)
    if (!is_json_space(text[k])) return fail("trailing characters" + describe_position(text, k));
  doc.root() = parser.handler().take_root();
  return doc;
}

bool parse_items(std::string_view text, std::size_t begin, std::size_t end, std::size_t max_depth,
                 bool last_key_wins, CompactMatcher* form, std::pmr::memory_resource* arena,
                 std::vector<Node>& items) {
  boost::json::parse_options opts;
  opts.max_depth = max_depth;
  boost::json::basic_parser<TreeBuilder> parser(opts, text, arena, last_key_wins, form);
  const char* p = text.data() + begin;
  const char* const stop = text.data() + end;
  // Each item is a whole text to the parser, which takes the white space
  // around it too; a comma must follow, or the run's end.
  for (;;) {
    boost::json::error_code ec;
    parser.reset();
    p += parser.write_some(false, p, static_cast<std::size_t>(stop - p), ec);
    if (ec) return false;
    if (p == stop) break;
    if (*p != ',') return false;
    ++p;
  }
  items = parser.handler().take_values();
  return true;
}

bool parse_around(std::string_view text, std::size_t open, std::size_t close, std::size_t depth,
                  std::span<const Node> items, bool items_in_form, std::size_t max_depth, bool last_key_wins,
                  CompactMatcher* form, Document& doc) {
  boost::json::parse_options opts;
  opts.max_depth = max_depth;
  boost::json::basic_parser<TreeBuilder> parser(opts, text, doc.arena(), last_key_wins, form);
  TreeBuilder& tree = parser.handler();
  // The text up to the array's '[' and from its ']' on, in two pieces, the
  // parser told at the first one's end that more is to come. That '[' was
  // taken as an array's start (not inside a string) when no token waits
  // for more, and as the array the scan found when it sits as deep.
  boost::json::error_code ec;
  parser.write_some(true, text.data(), open + 1, ec);
  if (ec || !tree.between_tokens() || tree.open_containers() != depth + 1) return false;
  tree.splice_next_array_end(items, items_in_form ? std::optional(text.substr(open + 1, close - open - 1))
                                                  : std::nullopt);
  const std::size_t used = parser.write_some(false, text.data() + close, text.size() - close, ec);
  if (ec || !tree.spliced() || !only_space(text.substr(close + used))) return false;
  doc.root() = tree.take_root();
  return true;
}

}  // namespace detail

namespace {

Result<Document> parse_tree(std::string_view text, std::size_t max_depth, bool last_key_wins,
                            CompactMatcher* form, bool* compact) {
  if (auto doc = detail::parse_in_parts(text, max_depth, last_key_wins, compact)) return std::move(*doc);
  auto doc = detail::parse_whole(text, max_depth, last_key_wins, form);
  if (compact) *compact = doc.ok() && form->matched();
  return doc;
}

}  // namespace

Result<Document> parse_strict(std::string_view text, std::size_t max_depth) {
  return parse_tree(text, max_depth, false, nullptr, nullptr);
}

Result<Document> parse_strict(std::string_view text, bool& compact, std::size_t max_depth) {
  CompactMatcher form(text);
  return parse_tree(text, max_depth, false, &form, &compact);
}

Result<Document> parse_value_tree(std::string_view text, std::size_t max_depth) {
  return parse_tree(text, max_depth, true, nullptr, nullptr);
}

Result<boost::json::value> parse_value(std::string_view text, std::size_t max_depth) {
  auto doc = TRY(parse_value_tree(text, max_depth));
  // Arguments are built once and dropped whole, so one arena for all of the
  // value's parts saves an allocation per string, array and object. The
  // value holds a reference to it, so it lives as long as any part of it.
  auto arena = boost::json::make_shared_resource<boost::json::monotonic_resource>();
  return to_boost(doc.root(), arena);
}

}  // namespace quenza::json
