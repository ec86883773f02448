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

struct TeamIdArgs {
  std::string teamId;
};
BOOST_DESCRIBE_STRUCT(TeamIdArgs, (), (teamId))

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
  std::vector<ThumbnailCandidate> candidates;
};
BOOST_DESCRIBE_STRUCT(BackfillThumbnailsArgs, (), (boardId, candidates))

struct UploadImageArgs {
  std::string imagePath;
  std::string boardId;
};
BOOST_DESCRIBE_STRUCT(UploadImageArgs, (), (imagePath, boardId))


constexpr RunMode task = RunMode::task;

}  // namespace

void register_pending_commands(HandlerRegistry& r) {
  // Cloud sync: pull, push, full sync and conflict resolution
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

}  // namespace quenza::lib
