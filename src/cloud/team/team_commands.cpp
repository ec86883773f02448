/*
 * Binds the page's team command names to handlers and turns their results into answers. Most
 * handlers pass their arguments to a request builder, which checks them, and hand the outcome to
 * one shared sender; the team id lookup goes its own way, since it reads a table instead of
 * calling an edge function. The handlers share no state, and a failure at any step becomes the
 * command's error.
 */
#include "cloud/team/team_commands.h"

#include <string>

#include <boost/describe.hpp>
#include <boost/json.hpp>

#include "cloud/team/team_function_call.h"
#include "cloud/team/team_membership.h"
#include "cloud/team/team_requests.h"
#include "lib/handlers.h"

namespace quenza::cloud::team {
namespace {

using lib::Answer;
using lib::CommandContext;
using runtime::Task;

// The describe macro lists the members by name for reflection, so a field that is renamed or added
// here must be changed there too.
struct TeamIdArgs {
  std::string teamId;
};
BOOST_DESCRIBE_STRUCT(TeamIdArgs, (), (teamId))

struct TeamEmailArgs {
  std::string teamId;
  std::string email;
};
BOOST_DESCRIBE_STRUCT(TeamEmailArgs, (), (teamId, email))

struct TeamMemberArgs {
  std::string teamId;
  std::string userId;
};
BOOST_DESCRIBE_STRUCT(TeamMemberArgs, (), (teamId, userId))

struct UpdateTeamNameArgs {
  std::string teamId;
  std::string name;
};
BOOST_DESCRIBE_STRUCT(UpdateTeamNameArgs, (), (teamId, name))

struct TeamBoardArgs {
  std::string teamId;
  std::string boardId;
};
BOOST_DESCRIBE_STRUCT(TeamBoardArgs, (), (teamId, boardId))

// The checks have run when the request exists; only then is the token
// asked for and the request sent.
// (Tasks are named before they are awaited: g++ 12 destroys temporaries of
// a co_await expression twice.)
Task<Result<Answer>> send(Result<TeamRequest> request) {
  // A failed check arrives as the request itself, so builders can be passed straight in without
  // each handler testing their result.
  if (!request) co_return std::move(request).error();
  auto call = run_team_request(std::move(*request));
  auto answer = co_await std::move(call);
  if (!answer) co_return std::move(answer).error();
  co_return Answer::value(*answer);
}

// The builder is a template argument, so each instantiation is a plain function with the handler's
// signature and no captured state.
template <auto Build>
Task<Result<Answer>> team_id_command(CommandContext&, TeamIdArgs a) {
  // The arguments are held by value in the coroutine, so the views given to the builder stay valid
  // while it runs.
  auto task = send(Build(a.teamId));
  co_return co_await std::move(task);
}

template <auto Build>
Task<Result<Answer>> team_email_command(CommandContext&, TeamEmailArgs a) {
  auto task = send(Build(a.teamId, a.email));
  co_return co_await std::move(task);
}

// The action is a template argument, which cannot be a string literal; it has to name an array
// with static storage, like the constants further down.
template <const char* Action>
Task<Result<Answer>> member_command(CommandContext&, TeamMemberArgs a) {
  auto task = send(member_request(Action, a.teamId, a.userId));
  co_return co_await std::move(task);
}

template <const char* Action>
Task<Result<Answer>> team_board_command(CommandContext&, TeamBoardArgs a) {
  auto task = send(team_board_request(Action, a.teamId, a.boardId));
  co_return co_await std::move(task);
}

Task<Result<Answer>> update_team_name_command(CommandContext&, UpdateTeamNameArgs a) {
  auto task = send(update_team_name_request(a.teamId, a.name));
  co_return co_await std::move(task);
}

Task<Result<Answer>> get_user_team_id_command(CommandContext&) {
  auto team_id = co_await lookup_user_team_id();
  if (!team_id) co_return std::move(team_id).error();
  // The outer layer tells failure from success, the inner one whether there is a team. Having no
  // team is a successful null, not an error.
  if (!*team_id) co_return Answer::null();
  co_return Answer::string(**team_id);
}

// These are the backend's action words and go into the request body as they stand, so changing one
// changes what is asked of the edge function.
constexpr char kRemoveMember[] = "remove_member";
constexpr char kPromote[] = "promote_to_admin";
constexpr char kDemote[] = "demote_from_admin";
constexpr char kCreateBoard[] = "create_team_board";
constexpr char kSoftDelete[] = "soft_delete_board";
constexpr char kRestore[] = "restore_board";
constexpr char kHardDelete[] = "hard_delete_board";

}  // namespace

// The quoted names are the page's and may differ from the backend's action: "promote_team_member"
// sends "promote_to_admin". Commands of the same shape share a template and differ only in the
// builder or action given to it.
void register_team_commands(lib::HandlerRegistry& r) {
  r.task<TeamIdArgs>("get_team", team_id_command<get_team_request>);
  r.task<TeamEmailArgs>("invite_team_member", team_email_command<invite_member_request>);
  r.task<TeamEmailArgs>("cancel_team_invite", team_email_command<cancel_invite_request>);
  r.task<TeamMemberArgs>("remove_team_member", member_command<kRemoveMember>);
  r.task<TeamMemberArgs>("promote_team_member", member_command<kPromote>);
  r.task<TeamMemberArgs>("demote_team_member", member_command<kDemote>);
  r.task<UpdateTeamNameArgs>("update_team_name", update_team_name_command);
  r.task<TeamIdArgs>("list_team_boards", team_id_command<list_team_boards_request>);
  r.task<TeamBoardArgs>("create_team_board", team_board_command<kCreateBoard>);
  r.task<TeamBoardArgs>("soft_delete_team_board", team_board_command<kSoftDelete>);
  r.task<TeamBoardArgs>("restore_team_board", team_board_command<kRestore>);
  r.task<TeamBoardArgs>("hard_delete_team_board", team_board_command<kHardDelete>);
  r.task("get_user_team_id", get_user_team_id_command);
}

}  // namespace quenza::cloud::team
