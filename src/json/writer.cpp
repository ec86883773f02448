#include "json/writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "json/number_format.h"

namespace quenza::json {
namespace {

// 0: written as is; otherwise the letter after the backslash ('u' for \u00xx).
constexpr auto kEscape = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  t['\b'] = 'b';
  t['\f'] = 'f';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

}  // namespace

Writer::Writer(bool pretty, std::size_t reserve) : pretty_(pretty) { out_.reserve(reserve); }

void Writer::newline() {
  out_.push_back('\n');
  out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (need_comma_) out_.push_back(',');
  if (pretty_) newline();
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  ++depth_;
  need_comma_ = false;
}

void Writer::end_object() {
  --depth_;
  if (pretty_ && need_comma_) newline();
  out_.push_back('}');
  need_comma_ = true;
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  ++depth_;
  need_comma_ = false;
}

void Writer::end_array() {
  --depth_;
  if (pretty_ && need_comma_) newline();
  out_.push_back(']');
  need_comma_ = true;
}

void Writer::key(std::string_view k) {
  if (need_comma_) out_.push_back(',');
  if (pretty_) newline();
  quoted(k);
  if (pretty_) raw(": ");
  else out_.push_back(':');
  after_key_ = true;
}

void Writer::quoted(std::string_view s) {
  out_.push_back('"');
  const char* run = s.data();
  const char* end = s.data() + s.size();
  for (const char* p = run; p < end; ++p) {
    char e = kEscape[static_cast<unsigned char>(*p)];
    if (!e) continue;
    out_.append(run, static_cast<std::size_t>(p - run));
    char buf[6] = {'\\', e};
    if (e == 'u') {
      static constexpr char hex[] = "0123456789abcdef";
      buf[2] = '0';
      buf[3] = '0';
      buf[4] = hex[(static_cast<unsigned char>(*p) >> 4) & 0xF];
      buf[5] = hex[static_cast<unsigned char>(*p) & 0xF];
      out_.append(buf, 6);
    } else {
      out_.append(buf, 2);
    }
    run = p + 1;
  }
  out_.append(run, static_cast<std::size_t>(end - run));
  out_.push_back('"');
}

void Writer::string(std::string_view s) {
  before_value();
  quoted(s);
  need_comma_ = true;
}

void Writer::number(double d) {
  before_value();
  if (std::isfinite(d)) {
    char buf[kMaxDoubleChars];
    out_.append(buf, format_double(d, buf));
  } else {
    raw("null");
  }
  need_comma_ = true;
}

void Writer::integer(int64_t v) {
  before_value();
  char buf[24];
  out_.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
  need_comma_ = true;
}

void Writer::uinteger(uint64_t v) {
  before_value();
  char buf[24];
  out_.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
  need_comma_ = true;
}

void Writer::boolean(bool b) {
  before_value();
  raw(b ? "true" : "false");
  need_comma_ = true;
}

void Writer::null() {
  before_value();
  raw("null");
  need_comma_ = true;
}

void Writer::value(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: null(); break;
    case boost::json::kind::bool_: boolean(v.get_bool()); break;
    case boost::json::kind::int64: integer(v.get_int64()); break;
    case boost::json::kind::uint64: uinteger(v.get_uint64()); break;
    case boost::json::kind::double_: number(v.get_double()); break;
    case boost::json::kind::string: string(v.get_string()); break;
    case boost::json::kind::array:
      begin_array();
      for (const auto& item : v.get_array()) value(item);
      end_array();
      break;
    case boost::json::kind::object: {
      const auto& obj = v.get_object();
      std::vector<const boost::json::key_value_pair*> members;
      members.reserve(obj.size());
      for (const auto& kv : obj) members.push_back(&kv);
      std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) {
        return std::string_view(a->key()) < std::string_view(b->key());
      });
      begin_object();
      for (const auto* kv : members) {
        key(kv->key());
        value(kv->value());
      }
      end_object();
      break;
    }
  }
}

void ValueBuilder::put(boost::json::value v) {
  if (stack_.empty()) {
    root_ = std::move(v);
    return;
  }
  boost::json::value& top = *stack_.back();
  if (top.is_array()) top.get_array().push_back(std::move(v));
  else top.get_object().insert_or_assign(key_, std::move(v));
}

boost::json::value* ValueBuilder::open(boost::json::value v) {
  if (stack_.empty()) {
    root_ = std::move(v);
    return &root_;
  }
  boost::json::value& top = *stack_.back();
  if (top.is_array()) return &top.get_array().emplace_back(std::move(v));
  return &top.get_object().insert_or_assign(key_, std::move(v)).first->value();
}

void ValueBuilder::begin_object() { stack_.push_back(open(boost::json::object())); }
void ValueBuilder::begin_array() { stack_.push_back(open(boost::json::array())); }

void ValueBuilder::number(double d) {
  if (std::isfinite(d)) put(d);
  else put(nullptr);
}

std::string to_compact_text(const boost::json::value& v) {
  Writer w(false);
  w.value(v);
  return w.take();
}

std::string to_pretty_text(const boost::json::value& v) {
  Writer w(true);
  w.value(v);
  return w.take();
}

}  // namespace quenza::json
