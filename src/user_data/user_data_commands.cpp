// The claim and the legacy move do their file work inline in the command's
// own task, from start to end.
#include "user_data/user_data_commands.h"

#include "data_roots/request_roots.h"
#include "lib/handlers.h"
#include "migration/legacy_layout.h"
#include "runtime/runtime.h"
#include "user_data/claim_local_boards.h"

namespace fs = std::filesystem;

namespace quenza::user_data {
namespace {

using lib::Answer;
using lib::CommandContext;
using runtime::Task;

struct ClaimLocalBoardsArgs {
  std::string userId;
};
// Boost.Describe shows reflection only the members listed here, so a new argument must be added to
// this list as well as to the struct.
BOOST_DESCRIBE_STRUCT(ClaimLocalBoardsArgs, (), (userId))

Task<Result<Answer>> claim_command(CommandContext& c, ClaimLocalBoardsArgs a) {
  // The data roots come from the request being answered, not from any state kept in this command.
  auto claimed = claim_local_boards(data_roots::roots_of(c.request), a.userId);
  if (!claimed) co_return claimed.error();
  co_return Answer::json_text(to_json(*claimed));
}

// Answers with a bare boolean. A check that fails comes back as an error, so it cannot be mistaken
// for "no legacy data".
Task<Result<Answer>> check_legacy_command(CommandContext& c) {
  auto present = migration::has_legacy_data(data_roots::roots_of(c.request));
  if (!present) co_return present.error();
  co_return Answer::boolean(*present);
}

Task<Result<Answer>> migrate_legacy_command(CommandContext& c) {
  auto moved = migration::migrate_legacy_data_to_local(data_roots::roots_of(c.request));
  if (!moved) co_return moved.error();
  co_return Answer::json_text(to_json(*moved));
}

}  // namespace

void register_user_data_commands(lib::HandlerRegistry& r) {
  // Names its argument struct because it takes a user ID; the two legacy commands take no
  // arguments.
  r.task<ClaimLocalBoardsArgs>("claim_local_boards", claim_command);
  r.task("check_legacy_data", check_legacy_command);
  r.task("migrate_legacy_data", migrate_legacy_command);
}

}  // namespace quenza::user_data
