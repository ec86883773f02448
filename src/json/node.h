// A light, read-only JSON tree for the typed readers. Unlike
// boost::json::value it keeps every member of an object in text order,
// repeated keys included (the readers decide what a repeat means), and it
// remembers whether a number was written as a plain integer.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

#include <boost/json/fwd.hpp>
#include <boost/json/storage_ptr.hpp>

namespace quenza::json {

enum class Kind : uint8_t {
  Null,
  Bool,
  Int,     // integer literal within int64
  UInt,    // integer literal above int64, within uint64
  BigInt,  // integer literal beyond uint64, kept as its nearest double
  Double,  // literal with a fraction or an exponent
  String,
  Array,
  Object,
};

struct Member;

struct Node {
  Kind kind = Kind::Null;
  bool boolean = false;
  uint32_t size = 0;  // bytes of a string, items of an array, members of an object
  union {
    int64_t i;
    uint64_t u;
    double d;
    const char* str;
    const Node* items;
    const Member* members;
  };

  Node() : i(0) {}

  bool is_null() const { return kind == Kind::Null; }
  bool is_string() const { return kind == Kind::String; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_object() const { return kind == Kind::Object; }
  bool is_number() const { return kind >= Kind::Int && kind <= Kind::Double; }

  std::string_view string() const { return {str, size}; }
  std::span<const Node> array() const { return {items, size}; }
  std::span<const Member> object() const;
  // The value of the last member named `key` of an object (of repeated keys
  // the last one counts), or null; null too when this is no object.
  const Node* find(std::string_view key) const;
  // Any number as the nearest double.
  double number() const {
    switch (kind) {
      case Kind::Int: return static_cast<double>(i);
      case Kind::UInt: return static_cast<double>(u);
      default: return d;
    }
  }
};

struct Member {
  std::string_view key;
  Node value;
};

inline std::span<const Member> Node::object() const { return {members, size}; }

inline const Node* Node::find(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  const Node* found = nullptr;
  for (const Member& m : object())
    if (m.key == key) found = &m.value;
  return found;
}

// Owns the memory of a tree. Strings may also point into the text the tree
// was parsed from (or into the boost value it was built from), which must
// outlive the Document.
class Document {
 public:
  // `size_hint`: the length of the text the tree is parsed from, to size the
  // first block of the arena.
  explicit Document(std::size_t size_hint = 0);
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  const Node& root() const { return root_; }
  Node& root() { return root_; }
  std::pmr::memory_resource* arena() { return arena_.get(); }
  // Takes over the memory of `part`, whose nodes this tree then holds: the
  // parts of a large text are parsed at once, each into its own arena.
  void adopt(Document&& part);

  // A tree over a parsed boost value, without copying its strings. A number
  // that is not finite cannot come from JSON text; the caller checks first.
  static Document from_boost(const boost::json::value& v);

 private:
  std::unique_ptr<std::pmr::monotonic_buffer_resource> arena_;
  std::vector<std::unique_ptr<std::pmr::monotonic_buffer_resource>> parts_;
  Node root_;
};

// The boost value of a tree; of repeated keys the last one wins.
// `sp`: the storage the value allocates from (the default heap when empty).
boost::json::value to_boost(const Node& node, const boost::json::storage_ptr& sp = {});

}  // namespace quenza::json
