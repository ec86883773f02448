/*
 * Serves two read-only snapshot commands by posting to backend procedures and rewriting their rows
 * for the page. Each command moves its id into the coroutine, and a blocking function then
 * validates it, calls the procedure, parses the body and serializes the records. A failure at any
 * of these steps ends the command with an error.
 */
#include "cloud/snapshots/snapshot_commands.h"

#include <boost/json.hpp>

#include "cloud/client/account_requests.h"
#include "cloud/client/cloud_client.h"
#include "cloud/snapshots/snapshot_records.h"
#include "lib/blocking_answer.h"
#include "lib/board_id_args.h"
#include "lib/handlers.h"
#include "runtime/runtime.h"
#include "security/security.h"

namespace quenza::cloud::snapshots {
namespace {

using lib::Answer;
using lib::BoardIdArgs;
using lib::CommandContext;
using runtime::Task;

struct SnapshotIdArgs {
  std::string snapshotId;
};
BOOST_DESCRIBE_STRUCT(SnapshotIdArgs, (), (snapshotId))

// One call of a snapshot procedure: the body of a 2xx answer, or `refused`
// for any other status (its body unread and unlogged).
Result<std::string> call_snapshot_rpc(std::string_view name, std::string_view key, std::string_view id,
                                      std::string_view refused) {
  auto [token, client] = TRY(signed_in_client());
  HttpRequest r = rest_request(client, "POST", format("/rpc/{}", name), token);
  // The procedure's single argument is sent under the given key: p_board_id with id abc gives
  // {"p_board_id":"abc"}. Serializing through boost::json escapes the id where needed.
  boost::json::object body{{key, id}};
  set_json_body(r, boost::json::serialize(body));
  auto sent = client.http.send(r);
  // A transport error can quote the request URL, so URLs are redacted before the text goes into
  // the message.
  if (!sent) return fail(format("Network error: {}", redact_urls_in(sent.message())));
  // Both ends are inclusive: 200 and 299 pass, while 199 and 300 give the `refused` text.
  if (sent->response.status < 200 || sent->response.status > 299) return fail(std::string(refused));
  return std::move(sent->response.body);
}

Result<std::string> list_snapshots(const std::string& board_id) {
  // Validated before the call, so a malformed id never reaches the backend.
  TRY(security::validate_id(board_id, "board"));
  auto text = TRY(call_snapshot_rpc("list_board_snapshots", "p_board_id", board_id, "Failed to list board snapshots"));
  auto rows = read_snapshot_summaries(text);
  if (!rows) return fail(format("Failed to parse response: {}", rows.message()));
  return to_json(*rows);
}

Result<std::string> get_snapshot(const std::string& snapshot_id) {
  TRY(security::validate_id(snapshot_id, "snapshot"));
  auto text = TRY(call_snapshot_rpc("get_board_snapshot", "p_snapshot_id", snapshot_id, "Failed to load board snapshot"));
  auto rows = read_snapshot_details(text);
  if (!rows) return fail(format("Failed to parse response: {}", rows.message()));
  // An empty list means no such snapshot came back, which is answered as JSON null and not as an
  // error. Otherwise only the first row is used.
  if (rows->empty()) return std::string("null");
  return to_json(rows->front());
}

Task<Result<Answer>> list_board_snapshots_command(CommandContext&, BoardIdArgs a) {
  std::string board_id = std::move(a.boardId);
  // The lambda refers to `board_id`, which lives in this coroutine's frame until the awaited task
  // has finished.
  auto task = lib::json_text_from_blocking([&] { return list_snapshots(board_id); });
  co_return co_await std::move(task);
}

Task<Result<Answer>> get_board_snapshot_command(CommandContext&, SnapshotIdArgs a) {
  std::string snapshot_id = std::move(a.snapshotId);
  auto task = lib::json_text_from_blocking([&] { return get_snapshot(snapshot_id); });
  co_return co_await std::move(task);
}

}  // namespace

void register_snapshot_commands(lib::HandlerRegistry& r) {
  r.task<BoardIdArgs>("list_board_snapshots", list_board_snapshots_command);
  r.task<SnapshotIdArgs>("get_board_snapshot", get_board_snapshot_command);
}

}  // namespace quenza::cloud::snapshots
