#include "app/pending_commands.h"

#include <optional>
#include <string>
#include <vector>

#include "lib/handlers.h"
#include "lib/request_records.h"

namespace quenza::lib {
namespace {

struct BoardIdArgs {
  std::string boardId;
};
BOOST_DESCRIBE_STRUCT(BoardIdArgs, (), (boardId))

struct ShareIdArgs {
  std::string shareId;
};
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
  CreateBoardShareRequest request;
};
BOOST_DESCRIBE_STRUCT(CreateBoardShareArgs, (), (request))

struct CreateShareLinkArgs {
  CreateShareLinkRequest request;
};
BOOST_DESCRIBE_STRUCT(CreateShareLinkArgs, (), (request))



constexpr RunMode task = RunMode::task;

}  // namespace

void register_pending_commands(HandlerRegistry& r) {
  // Cloud sync: pull, push, full sync and conflict resolution
  // Teams and sharing
  r.declare<CreateBoardShareArgs>("create_board_share", task);
  r.declare<CreateShareLinkArgs>("create_share_link", task);
  r.declare<ShareIdArgs>("delete_board_share", task);
  r.declare<LinkIdArgs>("delete_share_link", task);
  r.declare("get_share_base_url", task);
  r.declare("get_shared_with_me_boards", task);
  r.declare<BoardIdArgs>("list_board_shares", task);
  r.declare<BoardIdArgs>("list_share_links", task);
  r.declare<BoardIdArgs>("load_shared_board", task);
  r.declare<UpdateBoardShareArgs>("update_board_share", task);
}

}  // namespace quenza::lib
