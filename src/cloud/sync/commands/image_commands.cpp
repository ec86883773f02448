/*
 * Answers the bytes of one cloud picture, using the images folder as a cache. The command runs the
 * blocking loader on the pool, and the loader checks the path, the sign-in, the configuration and
 * the folder in that order before asking for the download. The bytes are then read from the file
 * on disk, whether it was just downloaded or already there.
 */
#include "cloud/sync/commands/image_commands.h"

#include "cloud/client/account_requests.h"
#include "cloud/client/cloud_client.h"
#include "cloud/sync/images/image_downloads.h"
#include "cloud/sync/images/image_files.h"
#include "data_roots/request_roots.h"
#include "lib/handlers.h"
#include "runtime/runtime.h"
#include "security/security.h"

namespace quenza::cloud::sync {
namespace {

using lib::Answer;
using lib::CommandContext;
using runtime::Task;

struct LoadCloudImageArgs {
  std::string storagePath;
};
BOOST_DESCRIBE_STRUCT(LoadCloudImageArgs, (), (storagePath))

Task<Result<Answer>> load_cloud_image_command(CommandContext& c, LoadCloudImageArgs a) {
  std::string storage_path = std::move(a.storagePath);
  // Taken before the co_await, so the pool work uses its own copy of the roots and not the
  // request.
  auto roots = data_roots::roots_of(c.request);
  auto bytes = co_await runtime::run_blocking([&] { return load_cloud_image_bytes(storage_path, roots); });
  if (!bytes) co_return std::move(bytes).error();
  co_return Answer::raw_bytes(shell::Bytes(bytes->begin(), bytes->end()));
}

}  // namespace

void register_cloud_image_commands(lib::HandlerRegistry& r) { 
  r.task<LoadCloudImageArgs>("load_cloud_image", load_cloud_image_command, lib::kBytesAnswer);
}

// A picture already in the images folder is answered from disk, but only once
// the caller is signed in and the backend is configured.
Result<std::string> load_cloud_image_bytes(std::string_view storage_path, const data_roots::DataRoots& roots) {
  // Refused before the token is looked up, so a path of another kind never starts any cloud work.
  if (!security::is_cloud_storage_path(storage_path))
    return fail(format("Not a cloud storage path: {}", storage_path));
  auto token = current_access_token();
  if (!token) return fail(format("Not signed in: {}", token.message()));
  auto client = cloud_client_from_env();
  if (!client) return std::move(client).error();
  auto images_dir = roots.images_dir();
  if (!images_dir) return std::move(images_dir).error();
  auto outcome = download_cloud_image_blocking(*client, *token, storage_path, *images_dir);
  // Only `failed` stops here; downloaded and already present both go on to the same read.
  if (outcome.status == ImageDownloadStatus::failed)
    return fail(format("Failed to download cloud image: {}", storage_path));
  // The file name comes from the download outcome, so the joined path is confirmed to lie within
  // the images folder before it is opened.
  auto path = security::ensure_path_within(*images_dir, *images_dir / outcome.file_name);
  if (!path) return std::move(path).error();
  auto bytes = detail::read_whole_file(*path);
  if (!bytes) return fail(format("Failed to read cloud image file: {}", bytes.message()));
  return bytes;
}

}  // namespace quenza::cloud::sync
