// Tells whether a record writes exactly as a parsed tree, without writing:
// takes a Writer's calls and compares each with the tree's next node.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "json/node.h"

namespace quenza::json {

// The calls match when Writer(false) would write for them exactly what it
// writes for the tree: the same members in the same order, equal strings,
// each number of the same kind (an integer literal against integer(), a
// literal with a fraction or exponent against number()) and the same value,
// the sign of a zero included. A tree whose text parse_strict found compact
// is then, byte for byte, what the calls write. After the first difference
// the calls do nothing.
class TreeMatcher {
 public:
  explicit TreeMatcher(const Node& root) : root_(&root) { stack_.reserve(16); }

  void begin_object() { open(Kind::Object); }
  void end_object() { close(); }
  void begin_array() { open(Kind::Array); }
  void end_array() { close(); }
  void key(std::string_view k);
  void string(std::string_view s) {
    const Node* n = take();
    if (n && !(n->is_string() && n->string() == s)) ok_ = false;
  }
  void number(double d);
  void integer(int64_t v) {
    const Node* n = take();
    if (n && !(n->kind == Kind::Int && n->i == v)) ok_ = false;
  }
  void uinteger(uint64_t v);
  void boolean(bool b) {
    const Node* n = take();
    if (n && !(n->kind == Kind::Bool && n->boolean == b)) ok_ = false;
  }
  void null() {
    const Node* n = take();
    if (n && !n->is_null()) ok_ = false;
  }

  // Starts over on another tree, keeping the memory of the last.
  void reset(const Node& root) {
    root_ = &root;
    value_ = nullptr;
    stack_.clear();
    ok_ = true;
  }
  // Passes over the next `count` items of the array being matched, giving
  // them for the caller to compare (each with a matcher of its own); none,
  // and no longer ok, when the array has fewer left.
  std::span<const Node> skip_items(std::size_t count) {
    if (!ok_ || stack_.empty() || !stack_.back().node->is_array()) {
      ok_ = false;
      return {};
    }
    Frame& f = stack_.back();
    if (f.node->size - f.index < count) {
      ok_ = false;
      return {};
    }
    std::span<const Node> items(f.node->items + f.index, count);
    f.index += static_cast<uint32_t>(count);
    return items;
  }

  // A difference found by another matcher (one of a part of the tree).
  void mismatch() { ok_ = false; }

  // No difference so far.
  bool ok() const { return ok_; }
  // The calls so far wrote the whole tree.
  bool matched() const { return ok_ && !root_ && stack_.empty(); }

 private:
  struct Frame {
    const Node* node;
    uint32_t index;
  };
  // The node the next value is compared with; none (and no longer ok) when
  // the tree has no value there.
  const Node* take();
  void open(Kind kind);
  void close();

  const Node* root_;  // until the first value takes it
  const Node* value_ = nullptr;  // of the key just matched
  std::vector<Frame> stack_;
  bool ok_ = true;
};

// Inline: the record writers run these once per field.
inline const Node* TreeMatcher::take() {
  if (!ok_) return nullptr;
  const Node* n = nullptr;
  if (stack_.empty()) {
    n = root_;
    root_ = nullptr;
  } else if (stack_.back().node->is_object()) {
    n = value_;  // a value in an object comes after its key
    value_ = nullptr;
  } else {
    Frame& f = stack_.back();
    if (f.index < f.node->size) n = &f.node->items[f.index++];
  }
  if (!n) ok_ = false;
  return n;
}

inline void TreeMatcher::open(Kind kind) {
  const Node* n = take();
  if (!n) return;
  if (n->kind != kind) {
    ok_ = false;
    return;
  }
  stack_.push_back({n, 0});
}

inline void TreeMatcher::close() {
  if (!ok_) return;
  if (stack_.empty() || value_ || stack_.back().index != stack_.back().node->size) {
    ok_ = false;
    return;
  }
  stack_.pop_back();
}

inline void TreeMatcher::key(std::string_view k) {
  if (!ok_) return;
  if (stack_.empty() || value_ || !stack_.back().node->is_object()) {
    ok_ = false;
    return;
  }
  Frame& f = stack_.back();
  if (f.index >= f.node->size || f.node->members[f.index].key != k) {
    ok_ = false;
    return;
  }
  value_ = &f.node->members[f.index++].value;
}

inline void TreeMatcher::number(double d) {
  const Node* n = take();
  if (!n) return;
  // The writer writes a value that is not finite as null.
  if (!std::isfinite(d)) {
    if (!n->is_null()) ok_ = false;
    return;
  }
  if (!(n->kind == Kind::Double && n->d == d && std::signbit(n->d) == std::signbit(d))) ok_ = false;
}

inline void TreeMatcher::uinteger(uint64_t v) {
  const Node* n = take();
  if (!n) return;
  const bool same = (n->kind == Kind::UInt && n->u == v) ||
                    (n->kind == Kind::Int && n->i >= 0 && static_cast<uint64_t>(n->i) == v);
  if (!same) ok_ = false;
}

}  // namespace quenza::json
