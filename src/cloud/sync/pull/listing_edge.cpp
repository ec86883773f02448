#include "cloud/sync/pull/listing_edge.h"

#include <map>
#include <mutex>

#include "cloud/client/cloud_client.h"
#include "core/rfc3339.h"
#include "security/security.h"

namespace quenza::cloud::sync {
namespace {

namespace fs = std::filesystem;

using Held = std::map<std::string, std::string>;  // cloud id -> updated_at

struct Memory {
  std::mutex mutex;
  std::map<std::string, Held> by_state;
};
Memory& memory() {
  static Memory* m = new Memory;
  return *m;
}

// Whether `when` lies after `watermark`; a text that does not read as a
// time never counts as held.
bool after(const std::string& when, const std::optional<std::string>& watermark) {
  auto t = core::read_rfc3339_instant(when);
  if (!t) return false;
  if (!watermark) return true;
  auto w = core::read_rfc3339_instant(*watermark);
  return w && *t > *w;
}

}  // namespace

std::string held_rows_filter(const fs::path& state_path, const std::optional<std::string>& watermark) {
  Held held;
  {
    auto& m = memory();
    std::lock_guard lock(m.mutex);
    auto it = m.by_state.find(state_path.string());
    if (it == m.by_state.end()) return {};
    held = it->second;
  }
  std::string items;
  std::size_t n = 0;
  for (const auto& [id, when] : held) {
    if (!after(when, watermark)) continue;
    // Ids go into the query only when they are plain identifiers; the time
    // is quoted, as the query grammar wants for its dots and colons.
    if (!security::validate_id(id, "board")) continue;
    if (++n > kMostRowsLeftOut) return {};
    items += (items.empty() ? "" : ",") + ("and(id.eq." + id + ",updated_at.eq.\"" + when + "\")");
  }
  if (items.empty()) return {};
  return "not.or=" + percent_encode("(" + items + ")");
}

void remember_held_rows(const fs::path& state_path, const std::vector<model::CloudBoard>& rows,
                        const std::optional<std::string>& watermark) {
  auto& m = memory();
  std::lock_guard lock(m.mutex);
  Held& held = m.by_state[state_path.string()];
  for (const auto& row : rows) held[row.id] = row.updatedAt;
  std::erase_if(held, [&](const auto& entry) { return !after(entry.second, watermark); });
}

void forget_held_rows(const fs::path& state_path) {
  auto& m = memory();
  std::lock_guard lock(m.mutex);
  m.by_state.erase(state_path.string());
}

}  // namespace quenza::cloud::sync
