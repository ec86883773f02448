// The file is small; the commands do their work inline in their own task.
#include "storage/sync_state_commands.h"

#include "data_roots/request_roots.h"
#include "lib/handlers.h"
#include "runtime/runtime.h"
#include "security/security.h"
#include "storage/ids_and_time.h"

namespace fs = std::filesystem;

namespace quenza::storage {

Result<void> queue_sync_operation(const data_roots::DataRoots& roots,
                                  const QueuedOperationRequest& r) {
  // The comparison is exact, so "Create" is refused.
  if (r.operation_type != "create" && r.operation_type != "update" && r.operation_type != "delete")
    return fail("Invalid operation type: " + r.operation_type);
  if (r.target_type != "element" && r.target_type != "board")
    return fail("Invalid target type: " + r.target_type);
  TRY(security::validate_id(r.target_id, "target"));
  // The board id is optional for both target types; when it is given it must pass the same check
  // as the target id.
  if (r.board_id) TRY(security::validate_id(*r.board_id, "board"));
  fs::path path = TRY(roots.sync_state_path());
  // The time is taken before the wait for the lock. Entries stand in the order they were appended,
  // so queuedAt need not rise strictly along the list.
  PendingOperation op{r.operation_type, r.target_type, r.target_id, now_rfc3339(), r.board_id};
  return update_sync_state(path, [&](SyncState& s) { s.pendingOperations.push_back(op); });
}

// The file is rewritten even when the flag already has this value. If it is missing, the read
// inside the update creates it first with a device id.
Result<void> set_auto_delete_orphaned_boards(const data_roots::DataRoots& roots, bool enabled) {
  fs::path path = TRY(roots.sync_state_path());
  return update_sync_state(path, [&](SyncState& s) { s.autoDeleteOrphanedBoards = enabled; });
}

// Empties the list as it stands once the lock is held, including operations queued since the
// caller last looked. The rest of the state is written back as read.
Result<void> clear_pending_operations(const data_roots::DataRoots& roots) {
  fs::path path = TRY(roots.sync_state_path());
  return update_sync_state(path, [](SyncState& s) { s.pendingOperations.clear(); });
}

namespace {

using lib::Answer;
using lib::CommandContext;
using runtime::Task;

// Gives the changing commands one form of answer: null on success, the storage error otherwise.
Result<Answer> null_or_error(const Result<void>& r) {
  if (!r) return r.error();
  return Answer::null();
}

struct SetAutoDeleteArgs {
  bool enabled = false;
};
BOOST_DESCRIBE_STRUCT(SetAutoDeleteArgs, (), (enabled))

struct QueueSyncOperationArgs {
  std::string operationType;
  std::string targetType;
  std::string targetId;
  std::optional<std::string> boardId;
};
// Describes the members by name to Boost.Describe; a new member must be added to this list too, or
// reflection does not see it.
BOOST_DESCRIBE_STRUCT(QueueSyncOperationArgs, (), (operationType, targetType, targetId, boardId))

Task<Result<Answer>> get_sync_state_command(CommandContext& c) {
  auto path = data_roots::roots_of(c.request).sync_state_path();
  if (!path) co_return path.error();
  // Asking for the state can write to disk: a missing file is created here with a new device id.
  auto state = load_sync_state(*path);
  if (!state) co_return state.error();
  // The false asks for the compact form; the file itself is written in the pretty one.
  co_return Answer::json_text(serialize_sync_state(*state, false));
}

Task<Result<Answer>> get_auto_delete_command(CommandContext& c) {
  auto path = data_roots::roots_of(c.request).sync_state_path();
  if (!path) co_return path.error();
  auto state = load_sync_state(*path);
  if (!state) co_return state.error();
  co_return Answer::boolean(state->autoDeleteOrphanedBoards);
}

Task<Result<Answer>> set_auto_delete_command(CommandContext& c, SetAutoDeleteArgs a) {
  co_return null_or_error(set_auto_delete_orphaned_boards(data_roots::roots_of(c.request), a.enabled));
}

Task<Result<Answer>> clear_pending_command(CommandContext& c) {
  co_return null_or_error(clear_pending_operations(data_roots::roots_of(c.request)));
}

Task<Result<Answer>> queue_operation_command(CommandContext& c, QueueSyncOperationArgs a) {
  // Filled by position, and the first three members are all strings, so a swapped pair would still
  // compile. Keep the order of QueuedOperationRequest.
  QueuedOperationRequest r{std::move(a.operationType), std::move(a.targetType), std::move(a.targetId),
                           std::move(a.boardId)};
  co_return null_or_error(queue_sync_operation(data_roots::roots_of(c.request), r));
}

}  // namespace

void register_sync_state_commands(lib::HandlerRegistry& r) {
  r.task("get_sync_state", get_sync_state_command);
  r.task("get_auto_delete_orphaned_boards", get_auto_delete_command);
  r.task<SetAutoDeleteArgs>("set_auto_delete_orphaned_boards", set_auto_delete_command);
  r.task("clear_pending_operations", clear_pending_command);
  r.task<QueueSyncOperationArgs>("queue_sync_operation", queue_operation_command);
}

}  // namespace quenza::storage
