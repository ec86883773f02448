#include "json/node.h"

#include <algorithm>
#include <cstring>

#include <boost/json/value.hpp>

namespace quenza::json {

namespace {

// Trees of large texts need arena blocks of megabytes, which the C library
// maps fresh for each tree and hands back on its release; every page then
// faults in again on the next parse. Each thread keeps its last few blocks
// for the next tree instead. Stateless, so a tree may be released on another
// thread than the one that built it: the block goes to that thread's cache.
class BlockCache final : public std::pmr::memory_resource {
 public:
  static BlockCache& instance() {
    static BlockCache cache;
    return cache;
  }

 private:
  static constexpr std::size_t kSlots = 4;
  static constexpr std::size_t kMinKeptBlock = 1u << 20;
  static constexpr std::size_t kMaxKeptBytes = 32u << 20;  // per thread
  struct Block {
    void* p = nullptr;
    std::size_t size = 0;
  };
  struct Slots {
    Block blocks[kSlots];
    std::size_t kept = 0;
    ~Slots() {
      for (Block& b : blocks)
        if (b.p) ::operator delete(b.p, std::align_val_t{alignof(std::max_align_t)});
    }
  };
  static Slots& slots() {
    thread_local Slots s;
    return s;
  }

  void* do_allocate(std::size_t bytes, std::size_t) override {
    for (Block& b : slots().blocks) {
      if (b.p && b.size == bytes) {
        void* p = b.p;
        slots().kept -= b.size;
        b = {};
        return p;
      }
    }
    return ::operator new(bytes, std::align_val_t{alignof(std::max_align_t)});
  }

  void do_deallocate(void* p, std::size_t bytes, std::size_t) override {
    Slots& s = slots();
    // Small blocks come cheaply from the heap; only large ones are kept.
    if (bytes >= kMinKeptBlock && s.kept + bytes <= kMaxKeptBytes) {
      for (Block& b : s.blocks) {
        if (!b.p) {
          b = {p, bytes};
          s.kept += bytes;
          return;
        }
      }
    }
    ::operator delete(p, std::align_val_t{alignof(std::max_align_t)});
  }

  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
};

}  // namespace

// A tree takes about twice the bytes of its text; one block then holds it.
Document::Document(std::size_t size_hint)
    : arena_(std::make_unique<std::pmr::monotonic_buffer_resource>(
          std::max<std::size_t>(16 * 1024, size_hint * 2), &BlockCache::instance())) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

void Document::adopt(Document&& part) {
  parts_.push_back(std::move(part.arena_));
  for (auto& arena : part.parts_) parts_.push_back(std::move(arena));
  part.parts_.clear();
}

namespace {

Node node_from_boost(const boost::json::value& v, std::pmr::memory_resource* arena) {
  Node n;
  switch (v.kind()) {
    case boost::json::kind::null:
      break;
    case boost::json::kind::bool_:
      n.kind = Kind::Bool;
      n.boolean = v.get_bool();
      break;
    case boost::json::kind::int64:
      n.kind = Kind::Int;
      n.i = v.get_int64();
      break;
    case boost::json::kind::uint64:
      n.kind = Kind::UInt;
      n.u = v.get_uint64();
      break;
    case boost::json::kind::double_:
      n.kind = Kind::Double;
      n.d = v.get_double();
      break;
    case boost::json::kind::string: {
      const auto& s = v.get_string();
      n.kind = Kind::String;
      n.str = s.data();
      n.size = static_cast<uint32_t>(s.size());
      break;
    }
    case boost::json::kind::array: {
      const auto& a = v.get_array();
      auto* items = static_cast<Node*>(arena->allocate(sizeof(Node) * a.size(), alignof(Node)));
      for (std::size_t k = 0; k < a.size(); ++k) new (&items[k]) Node(node_from_boost(a[k], arena));
      n.kind = Kind::Array;
      n.items = items;
      n.size = static_cast<uint32_t>(a.size());
      break;
    }
    case boost::json::kind::object: {
      const auto& o = v.get_object();
      auto* members =
          static_cast<Member*>(arena->allocate(sizeof(Member) * o.size(), alignof(Member)));
      std::size_t k = 0;
      for (const auto& kv : o) {
        new (&members[k]) Member{std::string_view(kv.key().data(), kv.key().size()),
                                 node_from_boost(kv.value(), arena)};
        ++k;
      }
      n.kind = Kind::Object;
      n.members = members;
      n.size = static_cast<uint32_t>(o.size());
      break;
    }
  }
  return n;
}

}  // namespace

Document Document::from_boost(const boost::json::value& v) {
  Document doc;
  doc.root_ = node_from_boost(v, doc.arena());
  return doc;
}

boost::json::value to_boost(const Node& n, const boost::json::storage_ptr& sp) {
  switch (n.kind) {
    case Kind::Null: return boost::json::value(nullptr, sp);
    case Kind::Bool: return boost::json::value(n.boolean, sp);
    case Kind::Int: return boost::json::value(n.i, sp);
    case Kind::UInt: return boost::json::value(n.u, sp);
    case Kind::BigInt:
    case Kind::Double: return boost::json::value(n.d, sp);
    case Kind::String: return boost::json::value(boost::json::string(n.string(), sp));
    case Kind::Array: {
      boost::json::array a(sp);
      a.reserve(n.size);
      for (const Node& item : n.array()) a.push_back(to_boost(item, sp));
      return boost::json::value(std::move(a));
    }
    case Kind::Object: {
      boost::json::object o(sp);
      o.reserve(n.size);
      for (const Member& m : n.object()) o.insert_or_assign(m.key, to_boost(m.value, sp));
      return boost::json::value(std::move(o));
    }
  }
  return boost::json::value(nullptr, sp);
}

}  // namespace quenza::json
