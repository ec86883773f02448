/*
 * Exposes the thumbnail back-fill as a page command: it takes a board id and candidates, runs the
 * back-fill with the signed-in user's access, and answers with the result as JSON text or with the
 * error.
 */
#include "cloud/thumbnail_backfill/backfill_commands.h"

#include "cloud/thumbnail_backfill/thumbnail_backfill.h"
#include "data_roots/request_roots.h"
#include "lib/handlers.h"

namespace quenza::cloud::backfill {
namespace {

using lib::Answer;
using lib::CommandContext;
using runtime::Task;

struct BackfillThumbnailsArgs {
  std::string boardId;
  std::vector<lib::ThumbnailCandidate> candidates;
};
BOOST_DESCRIBE_STRUCT(BackfillThumbnailsArgs, (), (boardId, candidates))

Task<Result<Answer>> backfill_cloud_thumbnails_command(CommandContext& c, BackfillThumbnailsArgs a) {
  // The data roots come from this command's request and are read before the first suspension, so
  // the context is not needed once the work is under way.
  CloudImageAccess access = signed_in_access(user_data::roots_of(c.request));
  auto work = backfill_cloud_thumbnails(std::move(a.boardId), std::move(a.candidates), std::move(access));
  auto answer = co_await std::move(work);
  if (!answer) co_return std::move(answer).error();
  co_return Answer::json_text(to_json(*answer));
}

}  // namespace

void register_thumbnail_backfill_commands(lib::HandlerRegistry& r) {
  r.task<BackfillThumbnailsArgs>("backfill_cloud_thumbnails", backfill_cloud_thumbnails_command);
}

}  // namespace quenza::cloud::backfill
