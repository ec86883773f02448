// The image commands are thin: read the request, resolve the images folder of
// the current data root at the time of the call, call the library, answer.
#include <boost/json.hpp>

#include "data_roots/request_roots.h"
#include "runtime/blocking_result.h"
#include "images/image_work.h"
#include "images/images.h"
#include "lib/handlers.h"
#include "security/security.h"
#include "data_roots/data_roots.h"

namespace quenza::images {

namespace {

using lib::Answer;
using lib::CommandContext;
using runtime::Task;

// Captures the app handle and not the context, because save_image may pass the sink on to a
// conversion that is still running after the command has answered. Without an app, events are
// dropped.
EventSink events_of(CommandContext& c) {
  return [app = c.request.app](std::string_view name, std::string payload) {
    if (app) app->emit(name, std::move(payload));
  };
}

constexpr std::string_view kJoinFailed = " task failed to join: ";

struct ImagePathArgs {
  std::string imagePath;
};
// Describes the field under its spelled name, so renaming it changes the name that reflection
// sees.
BOOST_DESCRIBE_STRUCT(ImagePathArgs, (), (imagePath))

struct ReadExternalImageArgs {
  std::string filePath;
};
BOOST_DESCRIBE_STRUCT(ReadExternalImageArgs, (), (filePath))

struct CleanupOrphanImagesArgs {
  std::uint64_t gcStartTimestamp = 0;
};
BOOST_DESCRIBE_STRUCT(CleanupOrphanImagesArgs, (), (gcStartTimestamp))

Task<Result<Answer>> save_image_command(CommandContext& c) {
  // Starts empty because the request comes from one of two readers; both branches fill it before
  // it is looked at.
  std::optional<Result<SaveImageRequest>> request;
  // A byte payload is the picture itself, with its details in headers. The buffer is moved out, so
  // the payload must not be read again afterwards.
  if (auto* body = std::get_if<shell::Bytes>(&c.request.payload)) {
    const auto& h = c.request.headers;
    request.emplace(read_raw_save_image_request(std::move(*body), h.find("x-image-id"), h.find("x-image-format"),
                                                h.find("x-background-conversion")));
  } else {
    // std::get throws if the payload is neither bytes nor JSON.
    request.emplace(read_json_save_image_request(std::get<shell::JsonPayload>(c.request.payload).value()));
  }
  if (!request->ok()) co_return std::move(*request).error();
  // Every argument is a named local: g++ 12 destroys temporaries of a
  // co_await expression twice.
  auto roots = data_roots::roots_of(c.request);
  // Hands over a way to find the folder instead of the folder, so it is resolved when save_image
  // asks. The lambda holds its own copy of the roots.
  ImagesDirResolver images_dir = [roots] { return roots.images_dir(); };
  EventSink events = events_of(c);
  auto task = save_image(std::move(*request).value(), std::move(images_dir), std::move(events));
  auto saved = co_await std::move(task);
  if (!saved) co_return saved.error();
  co_return Answer::json_text(save_image_result_json(*saved));
}

// The name is not checked here: load_image_file validates it and falls back to the WebP copy when
// the named file is gone.
Task<Result<Answer>> load_image_command(CommandContext& c, ImagePathArgs a) {
  auto folder = CO_TRY(data_roots::roots_of(c.request).images_dir());
  std::string name = std::move(a.imagePath);
  // A board opening reads hundreds of pictures; their buffers are handed back
  // to the system once the reads have rested, as after any picture work.
  auto bytes = co_await runtime::on_blocking_pool(
      "Image load",
      [&] {
        // Must be a named object so that it lasts until the read returns; the last one to end
        // schedules the memory return. It only counts running work and takes none of the
        // image_work_slots.
        detail::ImageWork work;
        return load_image_file(folder, name);
      },
      kJoinFailed);
  if (!bytes) co_return bytes.error();
  co_return Answer::raw_bytes(std::move(bytes).value());
}

// A folder that does not exist yet gives an empty array, not an error.
Task<Result<Answer>> list_images_command(CommandContext& c) {
  auto folder = CO_TRY(data_roots::roots_of(c.request).images_dir());
  auto names = CO_TRY(list_image_files(folder));
  boost::json::array out;
  for (auto& n : names) out.emplace_back(n);
  co_return Answer::json_text(boost::json::serialize(out));
}

Task<Result<Answer>> delete_image_command(CommandContext& c, ImagePathArgs a) {
  const std::string& name = a.imagePath;
  // Checked before the folder is resolved, so a bad name is reported as such even when the folder
  // cannot be found. delete_image_file checks it again for its other callers.
  CO_TRY(security::validate_image_path(name));
  auto folder = CO_TRY(data_roots::roots_of(c.request).images_dir());
  CO_TRY(delete_image_file(folder, name));
  co_return Answer::null();
}

Task<Result<Answer>> read_external_image_command(CommandContext& c, ReadExternalImageArgs a) {
  // Stays empty when there is no app, no registered source or no reader function in it;
  // read_external_image is then told that the clipboard could not be read.
  std::optional<std::string> clipboard;
  if (c.request.app) {
    // Read here, before the move to the blocking pool. A source made by clipboard_text_source may
    // wait up to 5 s and answers none on the main thread, so this command must not run there.
    if (auto source = c.request.app->state().try_get<ClipboardTextSource>(); source && source->read_text)
      clipboard = source->read_text();
  }
  std::string path = std::move(a.filePath);
  auto bytes = co_await runtime::on_blocking_pool(
      "External image read", [&] { return read_external_image(path, clipboard); }, kJoinFailed);
  if (!bytes) co_return bytes.error();
  co_return Answer::raw_bytes(std::move(bytes).value());
}

Task<Result<Answer>> migrate_images_command(CommandContext& c) {
  auto roots = data_roots::roots_of(c.request);
  EventSink events = events_of(c);
  // run_image_migration takes the roots by reference, and a coroutine keeps only that reference,
  // so they have to be a local that outlives the co_await.
  auto task = run_image_migration(roots, std::move(events));
  auto result = co_await std::move(task);
  if (!result) co_return result.error();
  co_return Answer::json_text(image_migration_result_json(*result));
}

Task<Result<Answer>> cleanup_orphan_images_command(CommandContext& c, CleanupOrphanImagesArgs a) {
  auto roots = data_roots::roots_of(c.request);
  std::uint64_t start = a.gcStartTimestamp;
  // Takes the roots by reference too, so the local must live until the task has finished. It needs
  // the whole roots and not just the images folder, since orphans are the files that no board
  // refers to.
  auto task = cleanup_orphan_images(roots, start);
  auto result = co_await std::move(task);
  if (!result) co_return result.error();
  co_return Answer::json_text(orphan_cleanup_result_json(*result));
}

}  // namespace

// The type argument names the struct a handler takes beside the context. save_image has none and
// asks for the raw body, as it tells the two payload forms apart itself; the two handlers that
// answer with raw_bytes are the ones marked kBytesAnswer.
void register_image_commands(lib::HandlerRegistry& r) {
  r.task("save_image", save_image_command, lib::kRawBody);
  r.task<ImagePathArgs>("load_image", load_image_command, lib::kBytesAnswer);
  r.task("list_images", list_images_command);
  r.task<ImagePathArgs>("delete_image", delete_image_command);
  r.task<ReadExternalImageArgs>("read_external_image", read_external_image_command, lib::kBytesAnswer);
  r.task("migrate_images", migrate_images_command);
  r.task<CleanupOrphanImagesArgs>("cleanup_orphan_images", cleanup_orphan_images_command);
}

}  // namespace quenza::images
