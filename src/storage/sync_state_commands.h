// The front end's view of the current data root's sync-state.json.
#pragma once

#include <optional>
#include <string>

#include "core/result.h"
#include "storage/sync_state.h"
#include "data_roots/data_roots.h"

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::storage {

struct QueuedOperationRequest {
  std::string operation_type;
  std::string target_type;
  std::string target_id;
  std::optional<std::string> board_id;
};

// Checks the request before any file is touched, then appends it (no
// merging: the same operation queued twice is there twice).
Result<void> queue_sync_operation(const data_roots::DataRoots& roots,
                                  const QueuedOperationRequest& request);
Result<void> set_auto_delete_orphaned_boards(const data_roots::DataRoots& roots, bool enabled);
Result<void> clear_pending_operations(const data_roots::DataRoots& roots);

// get_sync_state, get_auto_delete_orphaned_boards, set_auto_delete_orphaned_boards,
// queue_sync_operation, clear_pending_operations.
void register_sync_state_commands(lib::HandlerRegistry& registry);

}  // namespace quenza::storage
