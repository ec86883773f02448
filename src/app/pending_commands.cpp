#include "app/pending_commands.h"

#include <optional>
#include <string>
#include <vector>

#include "lib/handlers.h"
#include "lib/request_records.h"

namespace quenza::app {
namespace {

struct BoardIdArgs {
  std::string boardId;
};
BOOST_DESCRIBE_STRUCT(BoardIdArgs, (), (boardId))

struct TeamIdArgs {
  std::string teamId;
};
BOOST_DESCRIBE_STRUCT(TeamIdArgs, (), (teamId))

struct TeamBoardArgs {
  std::string teamId;
  std::string boardId;
};
BOOST_DESCRIBE_STRUCT(TeamBoardArgs, (), (teamId, boardId))

struct TeamMemberArgs {
  std::string teamId;
  std::string userId;
};
BOOST_DESCRIBE_STRUCT(TeamMemberArgs, (), (teamId, userId))

struct TeamEmailArgs {
  std::string teamId;
  std::string email;
};
BOOST_DESCRIBE_STRUCT(TeamEmailArgs, (), (teamId, email))

struct UpdateTeamNameArgs {
  std::string teamId;
  std::string name;
};
BOOST_DESCRIBE_STRUCT(UpdateTeamNameArgs, (), (teamId, name))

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
  lib::CreateBoardShareRequest request;
};
BOOST_DESCRIBE_STRUCT(CreateBoardShareArgs, (), (request))

struct CreateShareLinkArgs {
  lib::CreateShareLinkRequest request;
};
BOOST_DESCRIBE_STRUCT(CreateShareLinkArgs, (), (request))

struct SnapshotIdArgs {
  std::string snapshotId;
};
BOOST_DESCRIBE_STRUCT(SnapshotIdArgs, (), (snapshotId))

struct SlugArgs {
  std::string boardId;
  std::string slug;
};
BOOST_DESCRIBE_STRUCT(SlugArgs, (), (boardId, slug))

struct BackfillThumbnailsArgs {
  std::string boardId;
  std::vector<lib::ThumbnailCandidate> candidates;
};
BOOST_DESCRIBE_STRUCT(BackfillThumbnailsArgs, (), (boardId, candidates))

struct UploadImageArgs {
  std::string imagePath;
  std::string boardId;
};
BOOST_DESCRIBE_STRUCT(UploadImageArgs, (), (imagePath, boardId))


constexpr lib::RunMode task = lib::RunMode::task;

}  // namespace

void register_pending_commands(lib::HandlerRegistry& r) {
  // Cloud sync: pull, push, full sync and conflict resolution
  // Teams and sharing
  r.declare<TeamEmailArgs>("cancel_team_invite", task);
  r.declare<CreateBoardShareArgs>("create_board_share", task);
  r.declare<CreateShareLinkArgs>("create_share_link", task);
  r.declare<TeamBoardArgs>("create_team_board", task);
  r.declare<ShareIdArgs>("delete_board_share", task);
  r.declare<LinkIdArgs>("delete_share_link", task);
  r.declare<TeamMemberArgs>("demote_team_member", task);
  r.declare("get_share_base_url", task);
  r.declare("get_shared_with_me_boards", task);
  r.declare<TeamIdArgs>("get_team", task);
  r.declare("get_user_team_id", task);
  r.declare<TeamBoardArgs>("hard_delete_team_board", task);
  r.declare<TeamEmailArgs>("invite_team_member", task);
  r.declare<BoardIdArgs>("list_board_shares", task);
  r.declare<BoardIdArgs>("list_share_links", task);
  r.declare<TeamIdArgs>("list_team_boards", task);
  r.declare<BoardIdArgs>("load_shared_board", task);
  r.declare<TeamMemberArgs>("promote_team_member", task);
  r.declare<TeamMemberArgs>("remove_team_member", task);
  r.declare<TeamBoardArgs>("restore_team_board", task);
  r.declare<TeamBoardArgs>("soft_delete_team_board", task);
  r.declare<UpdateBoardShareArgs>("update_board_share", task);
  r.declare<UpdateTeamNameArgs>("update_team_name", task);
  // Publications, snapshots and cloud images
  r.declare<BackfillThumbnailsArgs>("backfill_cloud_thumbnails", task);
  r.declare<BoardIdArgs>("get_board_publish_state", task);
  r.declare<SnapshotIdArgs>("get_board_snapshot", task);
  r.declare<BoardIdArgs>("list_board_snapshots", task);
  r.declare("list_my_publications", task);
  r.declare<TeamIdArgs>("list_team_publications", task);
  r.declare<BoardIdArgs>("prepare_publication_renditions", task);
  r.declare<SlugArgs>("publish_board", task);
  r.declare<BoardIdArgs>("regenerate_published_board", task);
  r.declare<SlugArgs>("rename_published_board", task);
  r.declare<BoardIdArgs>("unpublish_board", task);
  r.declare<UploadImageArgs>("upload_image_to_cloud", task);
}

}  // namespace quenza::app
