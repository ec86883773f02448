/*
 * Connects the page's push, full sync and conflict commands to the sync code. Each command builds
 * a PushEnvironment from its request, awaits one operation and serializes the result. The
 * environment bundles the token, client, user id, event, picture and pull callbacks, so that the
 * sync code needs no access to the request itself.
 */
#include "cloud/sync/commands/push_commands.h"

#include <boost/describe.hpp>

#include "cloud/client/account_requests.h"
#include "cloud/sync/commands/sync_commands.h"
#include "cloud/sync/conflicts/conflict_resolution.h"
#include "cloud/sync/pull/pull_run.h"
#include "cloud/sync/push/board_push.h"
#include "cloud/sync/push/full_sync.h"
#include "data_roots/request_roots.h"
#include "lib/handlers.h"
#include "logging/format.h"
#include "security/security.h"
#include "storage/board_sync_lock.h"

namespace quenza::cloud::sync {
namespace {

using lib::Answer;
using lib::CommandContext;
using runtime::Task;

// Looking up the token can block, so it runs on the pool instead of the thread that runs the
// coroutine.
Task<Result<std::string>> session_access_token() {
  co_return co_await runtime::run_blocking([] { return current_access_token(); });
}

Task<Result<Answer>> sync_all_command(CommandContext& c) {
  PushEnvironment env = push_environment_of(c.request);
  auto result = co_await sync_all(env);
  if (!result) co_return std::move(result).error();
  co_return Answer::json_text(serialize_sync_result(*result));
}

struct SyncToCloudArgs {
  std::string boardId;
};
BOOST_DESCRIBE_STRUCT(SyncToCloudArgs, (), (boardId))

struct ResolveConflictArgs {
  std::string boardId;
  std::string strategy;
  std::optional<std::string> conflictCopyId;
};
BOOST_DESCRIBE_STRUCT(ResolveConflictArgs, (), (boardId, strategy, conflictCopyId))

Task<Result<Answer>> sync_to_cloud_command(CommandContext& c, SyncToCloudArgs a) {
  std::string board_id = std::move(a.boardId);
  CO_TRY(security::validate_id(board_id, "board"));
  // Tried, not waited for: if the board is already claimed, the page gets the busy error at once.
  // The claim is a local so that it lives across the awaited sync until the command ends.
  auto claim = storage::try_lock_board_sync(board_id);
  if (!claim) co_return fail(format(kBoardBusy, board_id));
  PushEnvironment env = push_environment_of(c.request);
  auto result = co_await sync_board_to_cloud(env, board_id, 5);
  if (!result) co_return std::move(result).error();
  co_return Answer::json_text(serialize_sync_result(*result));
}

Task<Result<Answer>> resolve_conflict_command(CommandContext& c, ResolveConflictArgs a) {
  PushEnvironment env = push_environment_of(c.request);
  // The environment stays in this frame until the awaited resolution ends. The copy id may be
  // absent and is passed on as an empty optional.
  auto result =
      co_await resolve_conflict(env, std::move(a.boardId), std::move(a.strategy), std::move(a.conflictCopyId));
  if (!result) co_return std::move(result).error();
  co_return Answer::json_text(serialize_sync_result(*result));
}

}  // namespace

PushEnvironment push_environment_of(const shell::CommandRequest& request) {
  PushEnvironment env{data_roots::roots_of(request)};
  env.access_token = session_access_token;
  env.make_client = [] { return cloud_client_from_env(); };
  // Captures a copy of the roots, not `env`, because `env` is a local that is gone once this
  // function has returned.
  env.session_user_id = [roots = env.roots] { return roots.current_user_id(); };
  if (request.app) {
    // Held weakly so that a running sync does not keep the app alive; an event sent after the app
    // is gone is dropped. Without an app in the request, `emit` keeps its default value.
    std::weak_ptr<shell::AppHandle> app = request.app;
    env.emit = [app](std::string_view name, std::string payload) {
      if (auto a = app.lock()) a->emit(name, std::move(payload));
    };
  }
  env.upload_images = board_image_uploader(env.roots);
  env.download_images = board_image_downloader(env.roots);
  PullContext pull = pull_context_of(request);
  // Captures the pull context by value, so the callback can start a pull after the request has
  // ended.
  env.pull = [pull] { return sync_download_task(pull); };
  return env;
}

void register_push_commands(lib::HandlerRegistry& r) {
  r.task("sync_all", sync_all_command);
  r.task<SyncToCloudArgs>("sync_to_cloud", sync_to_cloud_command);
  r.task<ResolveConflictArgs>("resolve_conflict", resolve_conflict_command);
}

}  // namespace quenza::cloud::sync
