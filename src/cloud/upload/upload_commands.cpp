/*
 * Registers the upload command and adapts it to the upload coroutine: it supplies the request's
 * images folder, the current session token and a client built from the environment, then turns the
 * result into JSON text or passes the error on.
 */
#include "cloud/upload/upload_commands.h"

#include "cloud/client/account_requests.h"
#include "cloud/upload/image_upload.h"
#include "data_roots/request_roots.h"
#include "lib/handlers.h"

namespace quenza::cloud::upload {
namespace {

using lib::Answer;
using lib::CommandContext;
using runtime::Task;

// The member names are the keys callers pass, so renaming one changes the command's interface.
struct UploadImageArgs {
  std::string imagePath;
  std::string boardId;
};
BOOST_DESCRIBE_STRUCT(UploadImageArgs, (), (imagePath, boardId))

Task<Result<Answer>> upload_image_to_cloud_command(CommandContext& c, UploadImageArgs a) {
  auto roots = user_data::roots_of(c.request);
  // `roots` is captured by value, so the stored callback does not depend on this frame.
  UploadAccess access([roots] { return roots.images_dir(); }, [] { return current_access_token(); },
                      [] { return cloud_client_from_env(); });
  auto uploading = upload_image_to_cloud(std::move(a.imagePath), std::move(a.boardId), std::move(access));
  auto result = co_await std::move(uploading);
  if (!result) co_return std::move(result).error();
  co_return Answer::json_text(to_json(*result));
}

}  // namespace

void register_upload_commands(lib::HandlerRegistry& r) {
  r.task<UploadImageArgs>("upload_image_to_cloud", upload_image_to_cloud_command);
}

}  // namespace quenza::cloud::upload
