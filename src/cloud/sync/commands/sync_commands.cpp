/*
 * Builds a pull's context from a command request and runs the guarded pull on it in two ways: as
 * the page's command, which answers with the serialized result, and as a call without an answer,
 * which tells the conflicts by event instead.
 */
#include "cloud/sync/commands/sync_commands.h"

#include "cloud/sync/conflicts/conflict_events.h"
#include "cloud/sync/pull/pull_run.h"
#include "data_roots/request_roots.h"
#include "lib/handlers.h"
#include "shell_api/app_handle.h"

namespace quenza::cloud::sync {
namespace {

runtime::Task<Result<lib::Answer>> sync_from_cloud_command(lib::CommandContext& c) {
  PullContext ctx = pull_context_of(c.request);
  Result<SyncResult> outcome = co_await run_guarded_pull(std::move(ctx));
  if (!outcome) co_return std::move(outcome).error();
  co_return lib::Answer::json_text(serialize_sync_result(*outcome));
}

}  // namespace

PullContext pull_context_of(const shell::CommandRequest& request) {
  PullContext ctx{data_roots::roots_of(request), {}, {}, {}, {}};
  if (std::shared_ptr<shell::AppHandle> app = request.app) {
    // The lambda holds its own shared pointer, so the application handle lives as long as the sink
    // does. Without an application the sink stays empty.
    ctx.emit = [app](std::string_view name, std::string payload) { app->emit(name, std::move(payload)); };
  }
  return ctx;
}

runtime::Task<Result<void>> run_unanswered_pull(const shell::CommandRequest& request) {
  PullContext ctx = pull_context_of(request);
  // Copied before the context is moved into the pull, because the conflicts are emitted after it
  // ends.
  EventSink emit = ctx.emit;
  Result<SyncResult> pulled = co_await run_guarded_pull(std::move(ctx));
  if (!pulled) co_return std::move(pulled).error();
  emit_sync_conflicts(emit, pulled->conflicts);
  co_return ok();
}

void register_sync_commands(lib::HandlerRegistry& r) { r.task("sync_from_cloud", sync_from_cloud_command); }

}  // namespace quenza::cloud::sync
