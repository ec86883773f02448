// The queue and connectivity commands: read the arguments, call the queue,
// write the answer. The queue's file work is small and done in the task.
#include "offline_queue/queue_commands.h"
#include "offline_queue/connectivity.h"
#include "data_roots/request_roots.h"
#include "json/json.h"
#include "lib/handlers.h"
#include "storage/ids_and_time.h"

namespace fs = std::filesystem;

namespace quenza::offline_queue {
namespace {

using lib::Answer;
using lib::CommandContext;
using runtime::Task;

struct QueueOperationArgs {
  std::string operationType;
  std::string boardId;
  std::optional<std::string> elementId;
  boost::json::value data;
};
// Boost.Describe exposes only the members listed here. A member added to the struct must be added
// to this list as well, or code that walks the description will not see it.
BOOST_DESCRIBE_STRUCT(QueueOperationArgs, (), (operationType, boardId, elementId, data))

struct UpdateOperationStatusArgs {
  std::string operationId;
  std::string status;
  std::optional<std::string> error;
};
BOOST_DESCRIBE_STRUCT(UpdateOperationStatusArgs, (), (operationId, status, error))

struct RemoveOperationArgs {
  std::string operationId;
};
BOOST_DESCRIBE_STRUCT(RemoveOperationArgs, (), (operationId))

Result<Answer> operations_answer(Result<std::vector<OfflineOperation>> ops) {
  // Takes the whole Result so that the listing commands can pass a queue call straight in; its
  // error becomes the command's error.
  if (!ops) return ops.error();
  return Answer::json_text(serialize_operations_compact(*ops));
}

std::string connectivity_status_json() {
  json::Writer w;
  w.begin_object();
  w.key("isOnline");
  w.boolean(offline_queue::connectivity_online());
  w.key("failureCount");
  w.uinteger(static_cast<std::uint32_t>(offline_queue::connectivity_failures()));
  // The time given is that of this call, not a remembered moment of contact. While offline the key
  // is left out altogether.
  if (offline_queue::connectivity_online()) {
    w.key("lastOnlineAt");
    w.string(storage::now_rfc3339());
  }
  // Also the time of this answer: building the status reads the stored flag and count and contacts
  // nothing.
  w.key("lastCheckedAt");
  w.string(storage::now_rfc3339());
  w.end_object();
  return w.take();
}

}  // namespace

// The handlers that touch the queue share one pattern: find the data roots from the request, make
// a single queue call, and turn its error or value into the answer. None of them awaits anything,
// so each runs through without suspending.
void register_offline_queue_commands(lib::HandlerRegistry& r) {
  r.task<QueueOperationArgs>("offline_queue_operation", [](CommandContext& c, QueueOperationArgs a) -> Task<Result<Answer>> {
    // Filled by position, so the order must follow QueueRequest's members. The first two are both
    // strings, and the compiler would not notice them swapped.
    QueueRequest req{std::move(a.operationType), std::move(a.boardId),
                     std::move(a.elementId),
                     std::move(a.data)};
    auto id = queue_operation(data_roots::roots_of(c.request), req);
    if (!id) co_return id.error();
    // This may be the id of an older pending operation that took over the data, so a caller cannot
    // assume a new entry was made.
    co_return Answer::string(*id);
  });
  r.task<UpdateOperationStatusArgs>("offline_update_operation_status", [](CommandContext& c, UpdateOperationStatusArgs a) -> Task<Result<Answer>> {
    // An absent error is passed on as it is and clears the one stored by an earlier attempt.
    auto done = update_operation_status(data_roots::roots_of(c.request), a.operationId,
                                        a.status,
                                        a.error);
    if (!done) co_return done.error();
    co_return Answer::null();
  });
  r.task<RemoveOperationArgs>("offline_remove_operation", [](CommandContext& c, RemoveOperationArgs a) -> Task<Result<Answer>> {
    auto done = remove_operation(data_roots::roots_of(c.request), a.operationId);
    if (!done) co_return done.error();
    co_return Answer::null();
  });
  r.task("offline_clear_queue", [](CommandContext& c) -> Task<Result<Answer>> {
    auto n = clear_queue(data_roots::roots_of(c.request));
    if (!n) co_return n.error();
    // The count is answered as a bare JSON number, for example 12.
    co_return Answer::json_text(std::to_string(*n));
  });
  r.task("offline_get_pending_operations", [](CommandContext& c) -> Task<Result<Answer>> {
    co_return operations_answer(pending_operations(data_roots::roots_of(c.request)));
  });
  r.task("offline_get_pending_count", [](CommandContext& c) -> Task<Result<Answer>> {
    auto n = pending_count(data_roots::roots_of(c.request));
    if (!n) co_return n.error();
    co_return Answer::json_text(std::to_string(*n));
  });
  r.task("offline_get_retry_ready_operations", [](CommandContext& c) -> Task<Result<Answer>> {
    co_return operations_answer(retry_ready_operations(data_roots::roots_of(c.request)));
  });
  r.task("offline_get_queue_summary", [](CommandContext& c) -> Task<Result<Answer>> {
    auto s = queue_summary(data_roots::roots_of(c.request));
    if (!s) co_return s.error();
    co_return Answer::json_text(summary_json(*s));
  });
  r.task("offline_get_config", [](CommandContext&) -> Task<Result<Answer>> {
    co_return Answer::json_text(config_json());
  });
  r.task("offline_record_success", [](CommandContext&) -> Task<Result<Answer>> {
    offline_queue::record_connectivity_success();
    co_return Answer::null();
  });
  r.task("offline_record_failure", [](CommandContext&) -> Task<Result<Answer>> {
    // With a threshold of 3, the first two failures in a row answer false, the third and later
    // ones true until a success resets the count.
    co_return Answer::boolean(offline_queue::record_connectivity_failure());
  });
  r.task("offline_get_connectivity_status", [](CommandContext&) -> Task<Result<Answer>> {
    co_return Answer::json_text(connectivity_status_json());
  });
}

}  // namespace quenza::offline_queue
