/*
 * Remembers sync versions, element snapshots and dirty ids per board in three static sharded maps.
 * The functions reach their map through read or write, which run a lambda under the lock of the
 * board's shard, and hand back copies or moved-out values, so no reference outlives the lock.
 * Dirty tracking is a handshake: a caller notes dirty_edit_counter, later passes it to
 * arm_dirty_elements, and tracking starts only if the counter has not moved in between.
 */
#include "storage/board_bookkeeping.h"

#include <array>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace quenza::storage {
namespace {

// Together with std::equal_to<>, is_transparent lets find take a string_view without building a
// std::string. Stored keys are hashed through the same string_view overload, so both forms of a
// key agree.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A concurrent map split into shards, each behind its own reader-writer lock.
template <class V>
class ShardedMap {
 public:
  // Plain auto returns by value, so a lambda yielding a reference still hands back a copy made
  // under the lock. `f` must not call into the same map again: the mutex is not recursive, and a
  // different id may fall in the same shard.
  template <class F>
  auto write(std::string_view key, F&& f) {
    Shard& s = shard(key);
    std::unique_lock lock(s.mutex);
    return f(s.map);
  }
  template <class F>
  auto read(std::string_view key, F&& f) const {
    const Shard& s = shard(key);
    std::shared_lock lock(s.mutex);
    return f(s.map);
  }

  using Map = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

 private:
  static constexpr std::size_t kShards = 32;
  struct Shard {
    mutable std::shared_mutex mutex;
    Map map;
  };
  Shard& shard(std::string_view key) { return shards_[StringHash{}(key) % kShards]; }
  const Shard& shard(std::string_view key) const { return shards_[StringHash{}(key) % kShards]; }
  std::array<Shard, kShards> shards_;
};

// Unset `sets` means changes are not being tracked; set but empty means tracked with nothing
// changed yet. The counter moves in both states.
struct DirtyEntry {
  std::uint64_t counter = 0;
  std::optional<DirtyIdSets> sets;
};

ShardedMap<KnownSyncVersion>& known_versions() {
  static ShardedMap<KnownSyncVersion> m;
  return m;
}
ShardedMap<ElementSnapshot>& snapshots() {
  static ShardedMap<ElementSnapshot> m;
  return m;
}
ShardedMap<DirtyEntry>& dirty_sets() {
  static ShardedMap<DirtyEntry> m;
  return m;
}

// Finds or default-creates the value, copying the key only on a miss. Call it under the write lock
// and drop the reference before the lock ends.
template <class Map>
auto& entry(Map& m, std::string_view key) {
  auto it = m.find(key);
  if (it == m.end()) it = m.emplace(std::string(key), typename Map::mapped_type{}).first;
  return it->second;
}

template <class Map>
void erase(Map& m, std::string_view key) {
  auto it = m.find(key);
  if (it != m.end()) m.erase(it);
}

}  // namespace

void put_known_sync_version(std::string_view id, std::int32_t version,
                            std::optional<files::FileStamp> stamp) {
  known_versions().write(id, [&](auto& m) { entry(m, id) = KnownSyncVersion{version, stamp}; });
}

std::optional<KnownSyncVersion> known_sync_version(std::string_view id) {
  return known_versions().read(id, [&](const auto& m) -> std::optional<KnownSyncVersion> {
    auto it = m.find(id);
    if (it == m.end()) return std::nullopt;
    return it->second;
  });
}

void forget_known_sync_version(std::string_view id) {
  known_versions().write(id, [&](auto& m) { erase(m, id); });
}

void put_element_snapshot(std::string_view id, std::int32_t version,
                          std::vector<model::Element> elements, ElementTexts texts) {
  // ElementTexts::at(k) pairs span k with element k, so a different count would give elements the
  // wrong text or index past the end.
  if (texts.spans.size() != elements.size()) texts = {};
  snapshots().write(id, [&](auto& m) {
    entry(m, id) = ElementSnapshot{version, std::move(elements), std::move(texts)};
  });
}

bool has_element_texts(std::string_view id, std::int32_t version) {
  return snapshots().read(id, [&](const auto& m) {
    auto it = m.find(id);
    return it != m.end() && it->second.version == version && !it->second.texts.empty();
  });
}

std::optional<ElementSnapshot> element_snapshot(std::string_view id) {
  // The elements are copied while the shared lock is held, which keeps writers of this shard
  // waiting; the file text is only shared by pointer.
  return snapshots().read(id, [&](const auto& m) -> std::optional<ElementSnapshot> {
    auto it = m.find(id);
    if (it == m.end()) return std::nullopt;
    return it->second;
  });
}

std::optional<ElementSnapshot> take_element_snapshot_with_texts_if_version(std::string_view id,
                                                                           std::int32_t version) {
  return snapshots().write(id, [&](auto& m) -> std::optional<ElementSnapshot> {
    auto it = m.find(id);
    if (it == m.end() || it->second.version != version) return std::nullopt;
    // Moving out first leaves erase an emptied entry to free, so the elements are released by the
    // caller after the lock is gone.
    ElementSnapshot taken = std::move(it->second);
    m.erase(it);
    return taken;
  });
}

std::optional<std::vector<model::Element>> take_element_snapshot_if_version(std::string_view id,
                                                                            std::int32_t version) {
  auto taken = take_element_snapshot_with_texts_if_version(id, version);
  if (!taken) return std::nullopt;
  return std::move(taken->elements);
}

void forget_element_snapshot(std::string_view id) {
  snapshots().write(id, [&](auto& m) { erase(m, id); });
}

std::optional<ElementSnapshot> take_element_snapshot(std::string_view id) {
  return snapshots().write(id, [&](auto& m) -> std::optional<ElementSnapshot> {
    auto it = m.find(id);
    if (it == m.end()) return std::nullopt;
    ElementSnapshot taken = std::move(it->second);
    m.erase(it);
    return taken;
  });
}

void reset_dirty_elements(std::string_view id) {
  dirty_sets().write(id, [&](auto& m) {
    auto& e = entry(m, id);
    // Raising the counter makes a pending arm with an older number fail, and dropping the sets
    // ends tracking until the next successful arm.
    e.counter += 1;
    e.sets.reset();
  });
}

void record_patched_elements(std::string_view id, const std::vector<std::string>& changed,
                             const std::vector<std::string>& removed) {
  dirty_sets().write(id, [&](auto& m) {
    auto& e = entry(m, id);
    // Counted even when untracked, so an arm can notice this edit: with 3 noted beforehand, the
    // patch makes it 4 and arming with 3 does nothing.
    e.counter += 1;
    if (!e.sets) return;
    e.sets->changed.insert(changed.begin(), changed.end());
    e.sets->removed.insert(removed.begin(), removed.end());
  });
}

// Stops tracking but keeps the entry and its counter, so a number noted earlier still matches;
// forget_dirty_elements drops the counter as well.
void clear_dirty_elements(std::string_view id) {
  dirty_sets().write(id, [&](auto& m) {
    auto it = m.find(id);
    if (it != m.end()) it->second.sets.reset();
  });
}

void forget_dirty_elements(std::string_view id) {
  dirty_sets().write(id, [&](auto& m) { erase(m, id); });
}

std::uint64_t dirty_edit_counter(std::string_view id) {
  return dirty_sets().read(id, [&](const auto& m) -> std::uint64_t {
    auto it = m.find(id);
    return it == m.end() ? 0 : it->second.counter;
  });
}

// Nothing is returned both for a board without an entry and for one not armed; has_dirty_entry
// tells them apart.
std::optional<DirtyIdSets> dirty_element_sets(std::string_view id) {
  return dirty_sets().read(id, [&](const auto& m) -> std::optional<DirtyIdSets> {
    auto it = m.find(id);
    if (it == m.end()) return std::nullopt;
    return it->second.sets;
  });
}

bool has_dirty_entry(std::string_view id) {
  return dirty_sets().read(id, [&](const auto& m) { return m.find(id) != m.end(); });
}

void arm_dirty_elements(std::string_view id, std::uint64_t counter_seen) {
  dirty_sets().write(id, [&](auto& m) {
    // A board without an entry gets one with counter 0, which matches the 0 that
    // dirty_edit_counter reports for it, so a first arm succeeds. A successful arm replaces ids
    // collected earlier with empty sets.
    auto& e = entry(m, id);
    if (e.counter == counter_seen) e.sets = DirtyIdSets{};
  });
}

}  // namespace quenza::storage
