/*
 * Runs the file, image and clipboard commands by matching the request's name and answering through
 * its responder. File reads and clipboard reads answer later, from a thread or a callback, so they
 * hold the responder themselves and do not refer to the request. Images read from the clipboard
 * are stored in the image service, and the page gets an id that the size and rgba commands look
 * up.
 */
#include "shell/platform_commands.h"

#include <boost/json.hpp>

#include <fstream>
#include <thread>

#include "command_args/arguments.h"
#include "config/permissions/check.h"
#include "shell_api/app_handle.h"

namespace quenza::shell {
namespace json = boost::json;
namespace {

using command_args::kPluginWording;
using command_args::read_arguments;
using command_args::ResourceId;

struct ReadFileArgs {
  std::string path;
};
BOOST_DESCRIBE_STRUCT(ReadFileArgs, (), (path))

struct ImageArgs {
  ResourceId rid;
};
BOOST_DESCRIBE_STRUCT(ImageArgs, (), (rid))

struct WriteTextArgs {
  std::string text;
};
BOOST_DESCRIBE_STRUCT(WriteTextArgs, (), (text))

constexpr std::string_view kReadFile = "plugin:fs|read_file";
constexpr std::string_view kImageSize = "plugin:image|size";
constexpr std::string_view kImageRgba = "plugin:image|rgba";
constexpr std::string_view kWriteText = "plugin:clipboard-manager|write_text";
constexpr std::string_view kReadText = "plugin:clipboard-manager|read_text";
constexpr std::string_view kReadImage = "plugin:clipboard-manager|read_image";

constexpr const char* kClipboardEmpty =
    "The clipboard contents were not available in the requested format or the clipboard is empty.";

// Reads the file into memory in one go. A failure to open and a failure during the read give
// different messages, both with the path.
Result<Bytes> read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("failed to open file at path: " + path);
  Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The iterators stop at an error just as they do at the end of the file; bad() tells a failed
  // read from a complete one.
  if (in.bad()) return fail("failed to read file at path: " + path);
  return out;
}

// Arguments are read first, then the path is checked against the grants held in the app's state,
// and only an allowed path starts a thread. Each refusal is answered before returning.
void read_file(CommandRequest& request) {
  auto args = read_arguments<ReadFileArgs>(request, request.command, kPluginWording);
  if (!args.ok()) return request.responder->answer_error(args.message());
  // A reference into args, so the messages below can use the path until the thread takes it over
  // by move.
  std::string& path = args->path;
  auto grants = request.app ? request.app->state().try_get<config::permissions::FsReadGrants>() : nullptr;
  // No app or no stored grants means nothing has been granted, so the path is refused.
  if (!grants) return request.responder->answer_error("forbidden path: " + path);
  if (auto allowed = config::permissions::check_fs_read(*grants, path); !allowed.ok())
    return request.responder->answer_error(allowed.message());
  // File work never runs on the main thread.
  std::thread([responder = request.responder, path = std::move(path)] {
    // The thread owns its path and its share of the responder, since this function has returned by
    // the time the read ends.
    auto bytes = read_whole_file(path);
    if (bytes.ok())
      responder->answer_bytes(std::move(*bytes));
    else
      responder->answer_error(bytes.message());
  }).detach();
}

}  // namespace

// A true result means the request has been taken, not that it has been answered: bad arguments
// count as taken, and reads may answer later. On false nothing has been answered and the caller
// may try elsewhere.
bool run_platform_service_command(CommandRequest& request, const PlatformServices& services) {
  const std::string& name = request.command;
  if (name == kReadFile) {
    read_file(request);
    return true;
  }
  if (name == kImageSize || name == kImageRgba) {
    auto args = read_arguments<ImageArgs>(request, name, kPluginWording);
    if (!args.ok()) {
      request.responder->answer_error(args.message());
      return true;
    }
    const std::uint32_t rid = args->rid.value;
    // A missing image service and an unknown id both end as a null image and share the message
    // below.
    auto image = services.images ? services.images->find(rid) : nullptr;
    if (!image) {
      request.responder->answer_error("resource id " + std::to_string(rid) + " is invalid");
    } else if (name == kImageSize) {
      request.responder->answer_json(json::serialize(
          json::object{{"width", image->width}, {"height", image->height}}));
    } else {
      request.responder->answer_bytes(image->rgba);
    }
    return true;
  }
  // Stands after the file and image commands so that they work without a clipboard. Without one,
  // the clipboard commands are reported as not handled.
  if (!services.clipboard) return false;
  if (name == kWriteText) {
    auto args = read_arguments<WriteTextArgs>(request, name, kPluginWording);
    if (!args.ok()) {
      request.responder->answer_error(args.message());
      return true;
    }
    services.clipboard->write_text(std::move(args->text));
    // The write has no result to report, so the page gets null.
    request.responder->answer_json("null");
    return true;
  }
  if (name == kReadText) {
    services.clipboard->read_text([responder = request.responder](std::optional<std::string> text) {
      if (text)
        responder->answer_json(json::serialize(json::string(*text)));
      else
        responder->answer_error(kClipboardEmpty);
    });
    return true;
  }
  if (name == kReadImage) {
    // The callback copies the images handle, because the services reference may not outlive this
    // call.
    services.clipboard->read_image(
        [responder = request.responder, images = services.images](std::optional<RgbaImage> image) {
          // A picture that cannot be stored is of no use to the page, so a missing image service
          // is answered like an empty clipboard.
          if (!image || !images) {
            responder->answer_error(kClipboardEmpty);
            return;
          }
          // Only the id goes to the page, for example {"rid":7}; the pixels stay in the service
          // until plugin:image|rgba asks for them.
          std::uint32_t rid = images->add(std::move(*image));
          responder->answer_json(json::serialize(json::object{{"rid", rid}}));
        });
    return true;
  }
  return false;
}

std::vector<command_args::CommandDeclaration> platform_command_declarations() {
  using command_args::declaration;
  using command_args::kBytesAnswer;
  using command_args::RunMode;
  // The names are the constants matched above, so the two cannot drift apart. kBytesAnswer marks
  // the commands that succeed through answer_bytes rather than answer_json.
  return {
      declaration<ReadFileArgs>(kReadFile, RunMode::in_call, kBytesAnswer),
      declaration<ImageArgs>(kImageSize, RunMode::in_call),
      declaration<ImageArgs>(kImageRgba, RunMode::in_call, kBytesAnswer),
      declaration<WriteTextArgs>(kWriteText, RunMode::in_call),
      declaration(kReadText, RunMode::in_call),
      declaration(kReadImage, RunMode::in_call),
  };
}

}  // namespace quenza::shell
