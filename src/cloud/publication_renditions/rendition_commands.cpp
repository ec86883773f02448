/*
 * Registers the page command that prepares one board's renditions and answers with the counts as
 * JSON, or with the error if the preparation as a whole failed.
 */
#include "cloud/publication_renditions/rendition_commands.h"

#include "cloud/publication_renditions/publication_renditions.h"
#include "data_roots/request_roots.h"
#include "lib/board_id_args.h"
#include "lib/handlers.h"

namespace quenza::cloud::renditions {
namespace {

using lib::Answer;
using lib::BoardIdArgs;
using lib::CommandContext;
using runtime::Task;

Task<Result<Answer>> prepare_publication_renditions_command(CommandContext& c, BoardIdArgs a) {
  // The access is built from the roots of this request and then moved into the work, so the
  // preparation does not need `c` afterwards.
  backfill::CloudImageAccess access = backfill::signed_in_access(data_roots::roots_of(c.request));
  auto work = prepare_publication_renditions(std::move(a.boardId), std::move(access));
  auto counts = co_await std::move(work);
  if (!counts) co_return std::move(counts).error();
  co_return Answer::json_text(to_json(*counts));
}

}  // namespace

void register_rendition_commands(lib::HandlerRegistry& r) {
  r.task<BoardIdArgs>("prepare_publication_renditions", prepare_publication_renditions_command);
}

}  // namespace quenza::cloud::renditions
