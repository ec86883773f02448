/*
 * Answers the page's publishing commands by checking the arguments, making a blocking backend
 * call, reading the reply into typed records and writing those out again as JSON. Publish, rename,
 * regenerate and unpublish share `run_publish_action`; the lists and the publish state go through
 * `call_publication_rpc` instead. Each command wraps its work in `lib::json_text_from_blocking`
 * and awaits it. A reply that cannot be read becomes a publication error in JSON form.
 */
#include "cloud/publications/publication_commands.h"

#include <boost/json.hpp>

#include "cloud/publications/publication_errors.h"
#include "cloud/publications/publication_records.h"
#include "cloud/publications/publication_requests.h"
#include "lib/blocking_answer.h"
#include "lib/board_id_args.h"
#include "lib/handlers.h"
#include "runtime/runtime.h"
#include "security/security.h"

namespace quenza::cloud::publications {
namespace {

using lib::Answer;
using lib::BoardIdArgs;
using lib::CommandContext;
using runtime::Task;

// `BOOST_DESCRIBE_STRUCT` exposes the members under these exact names, so renaming one changes
// what reflection sees.
struct SlugArgs {
  std::string boardId;
  std::string slug;
};
BOOST_DESCRIBE_STRUCT(SlugArgs, (), (boardId, slug))

struct TeamIdArgs {
  std::string teamId;
};
BOOST_DESCRIBE_STRUCT(TeamIdArgs, (), (teamId))

enum class Action { publish, rename, regenerate, unpublish };

// `name` is sent as the request's `action`, and `fallback` is the error text handed to the call.
struct ActionInfo {
  std::string_view name;
  std::string_view fallback;
};

// Unpublish leaves the switch and is served by the final return, which also gives the function a
// value on every path.
ActionInfo info(Action a) {
  switch (a) {
    case Action::publish: return {"publish", "Could not publish this board"};
    case Action::rename: return {"rename", "Could not change this board's address"};
    case Action::regenerate: return {"regenerate", "Could not update this board's published copy"};
    case Action::unpublish: break;
  }
  return {"unpublish", "Could not unpublish this board"};
}

// The whole call of one action; the command's answer as JSON text.
Result<std::string> run_publish_action(Action action, const std::string& board_id,
                                       const std::optional<std::string>& slug) {
  // The id and slug are checked before any request is built. A slug is sent only when there is
  // one: a rename to "my-board" carries `action`, `board_id` and `slug`, while regenerate and
  // unpublish carry just the first two.
  TRY(security::validate_id(board_id, "board"));
  if (slug) TRY(validate_slug(*slug));
  ActionInfo a = info(action);
  boost::json::object body{{"action", a.name}, {"board_id", board_id}};
  if (slug) body["slug"] = *slug;
  auto text = TRY(call_publish_board(boost::json::serialize(body), a.fallback));
  // Used once the call itself has succeeded, so this error does not mean that the action was not
  // carried out.
  auto unreadable = [](const Error& e) {
    return fail(publication_error_text(format("Could not read the response: {}", e.message)));
  };
  switch (action) {
    case Action::publish:
    case Action::rename: {
      auto outcome = read_publish_outcome(text);
      if (!outcome) return unreadable(outcome.error());
      return to_json(*outcome);
    }
    case Action::regenerate: {
      auto outcome = read_regenerate_outcome(text);
      if (!outcome) return unreadable(outcome.error());
      return to_json(*outcome);
    }
    case Action::unpublish: break;
  }
  // Unpublish has no outcome to read: the reply text is dropped and the answer is the JSON value
  // null.
  return std::string("null");
}

// The lambda refers to this coroutine's own parameters. Awaiting the task here keeps the frame,
// and so those parameters, alive until the work is done; returning the task unawaited would leave
// it with dangling references.
Task<Result<Answer>> answer_action(Action action, std::string board_id, std::optional<std::string> slug) {
  auto task = lib::json_text_from_blocking([&] { return run_publish_action(action, board_id, slug); });
  co_return co_await std::move(task);
}

// The slug is always passed as present, even when empty, so an empty one is refused by
// `validate_slug` and never turns into a publish without a slug.
Task<Result<Answer>> publish_board_command(CommandContext&, SlugArgs a) {
  co_return co_await answer_action(Action::publish, std::move(a.boardId), std::move(a.slug));
}
Task<Result<Answer>> rename_published_board_command(CommandContext&, SlugArgs a) {
  co_return co_await answer_action(Action::rename, std::move(a.boardId), std::move(a.slug));
}
Task<Result<Answer>> regenerate_published_board_command(CommandContext&, BoardIdArgs a) {
  co_return co_await answer_action(Action::regenerate, std::move(a.boardId), std::nullopt);
}
Task<Result<Answer>> unpublish_board_command(CommandContext&, BoardIdArgs a) {
  co_return co_await answer_action(Action::unpublish, std::move(a.boardId), std::nullopt);
}

// A publication procedure's rows; `label` names them in a read failure.
Result<std::string> run_list(std::string_view procedure, std::string body, std::string_view fallback,
                             std::string_view label) {
  auto text = TRY(call_publication_rpc(procedure, std::move(body), fallback));
  auto rows = read_publication_rows(text);
  // With the label "your published boards" the text starts "Could not read your published
  // boards:".
  if (!rows) return fail(publication_error_text(format("Could not read {}: {}", label, rows.message())));
  return to_json(*rows);
}

Result<std::string> run_publish_state(const std::string& board_id) {
  TRY(security::validate_id(board_id, "board"));
  boost::json::object body{{"p_board_id", board_id}};
  auto text = TRY(call_publication_rpc("board_publish_state", boost::json::serialize(body),
                                       "Could not read this board's publish state"));
  auto rows = read_publish_state_rows(text);
  if (!rows) return fail(publication_error_text(format("Could not read {}: {}", "the publish state", rows.message())));
  // The procedure answers with a list of rows. None at all is an error, and only the first is used
  // if there are more.
  if (rows->empty()) return fail(publication_error_text("board_publish_state returned no row"));
  return to_json(rows->front());
}

Task<Result<Answer>> list_my_publications_command(CommandContext&) {
  auto task = lib::json_text_from_blocking([] {
    return run_list("list_my_publications", "{}", "Could not list your published boards", "your published boards");
  });
  co_return co_await std::move(task);
}

// `team_id` and `work` are locals of the coroutine, so the references inside `work` hold until the
// await ends. The id is checked inside the work, so a refusal comes back the same way as a failed
// call.
Task<Result<Answer>> list_team_publications_command(CommandContext&, TeamIdArgs a) {
  std::string team_id = std::move(a.teamId);
  auto work = [&]() -> Result<std::string> {
    TRY(security::validate_id(team_id, "team"));
    boost::json::object body{{"p_team_id", team_id}};
    return run_list("list_team_publications", boost::json::serialize(body),
                    "Could not list the team's published boards", "the team's published boards");
  };
  auto task = lib::json_text_from_blocking(work);
  co_return co_await std::move(task);
}

Task<Result<Answer>> get_board_publish_state_command(CommandContext&, BoardIdArgs a) {
  std::string board_id = std::move(a.boardId);
  auto task = lib::json_text_from_blocking([&] { return run_publish_state(board_id); });
  co_return co_await std::move(task);
}

}  // namespace

// These strings are the names the commands are registered under, and the template argument is the
// argument struct the handler takes; `list_my_publications` takes none.
void register_publication_commands(lib::HandlerRegistry& r) {
  r.task<SlugArgs>("publish_board", publish_board_command);
  r.task<SlugArgs>("rename_published_board", rename_published_board_command);
  r.task<BoardIdArgs>("regenerate_published_board", regenerate_published_board_command);
  r.task<BoardIdArgs>("unpublish_board", unpublish_board_command);
  r.task("list_my_publications", list_my_publications_command);
  r.task<TeamIdArgs>("list_team_publications", list_team_publications_command);
  r.task<BoardIdArgs>("get_board_publish_state", get_board_publish_state_command);
}

}  // namespace quenza::cloud::publications
