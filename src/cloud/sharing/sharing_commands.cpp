/*
 * Answers the page's sharing commands: input is checked first, then one cloud call runs on the
 * blocking pool, then its result is written as the answer. A failed check or a failed call ends
 * the command with that error. Lists are answered as JSON arrays, while updates and deletes answer
 * null. The share base URL is the exception, as it needs a configured client but no signed-in
 * user. Registration must come before any command runs, because it stores the board writer that
 * loading a shared board uses.
 */
#include "cloud/sharing/sharing_commands.h"

#include <functional>
#include <string>

#include "cloud/client/account_requests.h"
#include "cloud/client/cloud_client.h"
#include "cloud/client/cloud_config.h"
#include "cloud/sharing/board_shares.h"
#include "cloud/sharing/edge_answers.h"
#include "cloud/sharing/share_links.h"
#include "cloud/sharing/shared_with_me.h"
#include "json/writer.h"
#include "lib/board_id_args.h"
#include "lib/handlers.h"
#include "lib/request_records.h"
#include "runtime/runtime.h"

namespace quenza::cloud::sharing {
namespace {

using lib::Answer;
using lib::BoardIdArgs;
using lib::CommandContext;
using runtime::Task;

struct ShareIdArgs {
  std::string shareId;
};
// Boost.Describe exposes the member under its C++ name, so renaming shareId also changes the name
// that reflecting code sees.
BOOST_DESCRIBE_STRUCT(ShareIdArgs, (), (shareId))

struct UpdateBoardShareArgs {
  std::string shareId;
  std::string accessLevel;
};
BOOST_DESCRIBE_STRUCT(UpdateBoardShareArgs, (), (shareId, accessLevel))

struct LinkIdArgs {
  std::string linkId;
};
BOOST_DESCRIBE_STRUCT(LinkIdArgs, (), (linkId))

struct CreateBoardShareArgs {
  lib::CreateBoardShareRequest request;
};
BOOST_DESCRIBE_STRUCT(CreateBoardShareArgs, (), (request))

struct CreateShareLinkArgs {
  lib::CreateShareLinkRequest request;
};
BOOST_DESCRIBE_STRUCT(CreateShareLinkArgs, (), (request))

// The steps after the input checks, on the blocking pool: the token, a new
// client, then `work`.
template <class T>
Task<Result<T>> with_session(std::function<Result<T>(const CloudClient&, const std::string&)> work) {
  // Captures `work` by reference. Both live in this coroutine's frame, which stays alive while the
  // co_await below waits for the pool. The commands rely on the same rule: their lambdas refer to
  // locals of a command that is itself suspended until with_session returns.
  auto run = [&]() -> Result<T> {
    auto session = signed_in_client();
    // Without a session the error is returned here and `work` is never called.
    if (!session) return std::move(session).error();
    return work(session->client, session->access_token);
  };
  co_return co_await runtime::run_blocking(run);
}

// Writes the items in the order given, calling write_item(writer, item) for each. An empty list
// gives an empty array, not null.
template <class T, class F>
Answer list_answer(const std::vector<T>& items, F&& write_item) {
  json::Writer w;
  w.begin_array();
  for (const auto& item : items) write_item(w, item);
  w.end_array();
  return Answer::json_text(w.take());
}

Task<Result<Answer>> create_board_share_command(CommandContext&, CreateBoardShareArgs a) {
  // The three values are matched by position, so their order must follow NewBoardShare. The
  // strings are moved out, which leaves `a` with nothing useful to read afterwards.
  NewBoardShare share{std::move(a.request.boardId), std::move(a.request.email), std::move(a.request.accessLevel)};
  // Runs before with_session, so a refused share costs neither a token lookup nor a request.
  CO_TRY(check_new_board_share(share));
  auto made = co_await with_session<BoardShare>(
      [&](const CloudClient& c, const std::string& t) { return create_board_share(c, t, share); });
  if (!made) co_return std::move(made).error();
  json::Writer w;
  write_board_share(w, *made);
  co_return Answer::json_text(w.take());
}

Task<Result<Answer>> list_board_shares_command(CommandContext&, BoardIdArgs a) {
  std::string board = std::move(a.boardId);
  // The same check serves board, share and link ids; the text passed in is what tells the caller
  // which one was malformed.
  CO_TRY(check_share_id(board, "Invalid board ID format"));
  auto shares = co_await with_session<std::vector<BoardShare>>(
      [&](const CloudClient& c, const std::string& t) { return list_board_shares(c, t, board); });
  if (!shares) co_return std::move(shares).error();
  // The writer used for a single created share also writes each list element, so both answers have
  // the same shape.
  co_return list_answer(*shares, write_board_share);
}

Task<Result<Answer>> update_board_share_command(CommandContext&, UpdateBoardShareArgs a) {
  std::string share = std::move(a.shareId);
  std::string access = std::move(a.accessLevel);
  CO_TRY(check_board_share_update(share, access));
  // The cloud call has no value to hand back, but with_session needs a type for its Result, so
  // Done stands for success. The explicit return type lets the error leaving through TRY and the
  // final Done{} share one Result type.
  auto done = co_await with_session<Done>([&](const CloudClient& c, const std::string& t) -> Result<Done> {
    TRY(update_board_share(c, t, share, access));
    return Done{};
  });
  if (!done) co_return std::move(done).error();
  // Reached only on success, so null tells the page that the update went through.
  co_return Answer::null();
}

Task<Result<Answer>> delete_board_share_command(CommandContext&, ShareIdArgs a) {
  std::string share = std::move(a.shareId);
  // Checked on the local copy, which is also what the lambda below refers to while the pool runs
  // it.
  CO_TRY(check_share_id(share, "Invalid share ID format"));
  auto done = co_await with_session<Done>([&](const CloudClient& c, const std::string& t) -> Result<Done> {
    TRY(delete_board_share(c, t, share));
    return Done{};
  });
  if (!done) co_return std::move(done).error();
  co_return Answer::null();
}

Task<Result<Answer>> create_share_link_command(CommandContext&, CreateShareLinkArgs a) {
  // Filled by position in the order board, access level, expiry, password, use limit. The expiry
  // and the use limit are passed without a move, the strings are moved.
  NewShareLink link{std::move(a.request.boardId), std::move(a.request.accessLevel), a.request.expiresInSeconds,
                    std::move(a.request.password), a.request.maxUses};
  CO_TRY(check_share_id(link.boardId, "Invalid board ID format"));
  auto made = co_await with_session<CreatedShareLink>(
      [&](const CloudClient& c, const std::string& t) { return create_share_link(c, t, link); });
  if (!made) co_return std::move(made).error();
  json::Writer w;
  write_created_share_link(w, *made);
  co_return Answer::json_text(w.take());
}

Task<Result<Answer>> list_share_links_command(CommandContext&, BoardIdArgs a) {
  std::string board = std::move(a.boardId);
  CO_TRY(check_share_id(board, "Invalid board ID format"));
  auto links = co_await with_session<std::vector<ShareLinkDetails>>(
      [&](const CloudClient& c, const std::string& t) { return list_share_links(c, t, board); });
  if (!links) co_return std::move(links).error();
  co_return list_answer(*links, write_share_link);
}

Task<Result<Answer>> delete_share_link_command(CommandContext&, LinkIdArgs a) {
  std::string link = std::move(a.linkId);
  // The id is that of the link, not of its board, hence the separate argument type and message.
  CO_TRY(check_share_id(link, "Invalid link ID format"));
  auto done = co_await with_session<Done>([&](const CloudClient& c, const std::string& t) -> Result<Done> {
    TRY(delete_share_link(c, t, link));
    return Done{};
  });
  if (!done) co_return std::move(done).error();
  co_return Answer::null();
}

Task<Result<Answer>> get_shared_with_me_boards_command(CommandContext&) {
  // There are no arguments to check, so the command starts with the session. The lambda captures
  // nothing and lists by the token alone.
  auto boards = co_await with_session<std::vector<SharedWithMeBoard>>(
      [](const CloudClient& c, const std::string& t) { return get_shared_with_me_boards(c, t); });
  if (!boards) co_return std::move(boards).error();
  co_return list_answer(*boards, write_shared_with_me_board);
}

// Set once at registration, before any command runs; only read afterwards.
LocalBoardWriter g_as_local;

Task<Result<Answer>> load_shared_board_command(CommandContext&, BoardIdArgs a) {
  std::string board = std::move(a.boardId);
  CO_TRY(check_share_id(board, "Invalid board ID format"));
  // `g_as_local` is read on a pool thread here, without a lock. That holds only as long as nothing
  // assigns it after registration.
  auto text = co_await with_session<std::string>(
      [&](const CloudClient& c, const std::string& t) { return load_shared_board(c, t, board, g_as_local); });
  if (!text) co_return std::move(text).error();
  // The loaded board is already JSON text, so it is moved into the answer instead of going through
  // a Writer.
  co_return Answer::json_text(std::move(*text));
}

Task<Result<Answer>> get_share_base_url_command(CommandContext&) {
  // The client is made only for its error: when it cannot be built from the environment, the page
  // gets that error instead of a base URL. with_session is not used, so the command also answers a
  // user who is not signed in.
  auto client = cloud_client_from_env();
  if (!client) co_return std::move(client).error();
  co_return Answer::string(frontend_base_url());
}

}  // namespace

void register_sharing_commands(lib::HandlerRegistry& r, LocalBoardWriter as_local) {
  // Stored before load_shared_board is registered, so the command cannot be reached without its
  // writer. A second registration would replace the writer for all later loads.
  g_as_local = std::move(as_local);
  r.task<CreateBoardShareArgs>("create_board_share", create_board_share_command);
  r.task<BoardIdArgs>("list_board_shares", list_board_shares_command);
  r.task<UpdateBoardShareArgs>("update_board_share", update_board_share_command);
  r.task<ShareIdArgs>("delete_board_share", delete_board_share_command);
  r.task<CreateShareLinkArgs>("create_share_link", create_share_link_command);
  r.task<BoardIdArgs>("list_share_links", list_share_links_command);
  r.task<LinkIdArgs>("delete_share_link", delete_share_link_command);
  r.task("get_shared_with_me_boards", get_shared_with_me_boards_command);
  r.task<BoardIdArgs>("load_shared_board", load_shared_board_command);
  r.task("get_share_base_url", get_share_base_url_command);
}

}  // namespace quenza::cloud::sharing
