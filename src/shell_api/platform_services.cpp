#include "shell_api/platform_services.h"

#include <boost/json.hpp>

#include <fstream>
#include <thread>

#include "config/permissions/check.h"
#include "shell_api/app_handle.h"

namespace quenza::shell {
namespace json = boost::json;
namespace {

Result<std::string> string_arg(const CommandRequest& request, std::string_view key) {
  const auto* payload = std::get_if<JsonPayload>(&request.payload);
  const json::object* args = payload ? payload->value().if_object() : nullptr;
  const json::value* v = args ? args->if_contains(key) : nullptr;
  if (!v) return fail("command " + request.command + " missing required key " + std::string(key));
  if (!v->is_string())
    return fail("invalid type for key " + std::string(key) + " of command " + request.command +
                ": expected a string");
  return std::string(v->get_string());
}

Result<std::uint32_t> rid_arg(const CommandRequest& request) {
  const auto* payload = std::get_if<JsonPayload>(&request.payload);
  const json::object* args = payload ? payload->value().if_object() : nullptr;
  const json::value* v = args ? args->if_contains("rid") : nullptr;
  if (!v) return fail("command " + request.command + " missing required key rid");
  if (v->is_uint64() && v->get_uint64() <= 0xFFFFFFFFu) return std::uint32_t(v->get_uint64());
  if (v->is_int64() && v->get_int64() >= 0 && v->get_int64() <= 0xFFFFFFFF)
    return std::uint32_t(v->get_int64());
  return fail("invalid value for key rid of command " + request.command +
              ": expected an unsigned 32-bit integer");
}

Result<Bytes> read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("failed to open file at path: " + path);
  Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail("failed to read file at path: " + path);
  return out;
}

void read_file(CommandRequest& request) {
  auto path = string_arg(request, "path");
  if (!path.ok()) return request.responder->answer_error(path.message());
  auto grants = request.app ? request.app->state().try_get<config::permissions::FsReadGrants>() : nullptr;
  if (!grants) return request.responder->answer_error("forbidden path: " + *path);
  if (auto allowed = config::permissions::check_fs_read(*grants, *path); !allowed.ok())
    return request.responder->answer_error(allowed.message());
  // File work never runs on the main thread.
  std::thread([responder = request.responder, path = std::move(*path)] {
    auto bytes = read_whole_file(path);
    if (bytes.ok())
      responder->answer_bytes(std::move(*bytes));
    else
      responder->answer_error(bytes.message());
  }).detach();
}

}  // namespace

std::uint32_t ImageResources::add(RgbaImage image) {
  std::lock_guard lock(mutex_);
  std::uint32_t rid = next_++;
  images_[rid] = std::make_shared<const RgbaImage>(std::move(image));
  while (images_.size() > kKept) images_.erase(images_.begin());
  return rid;
}

std::shared_ptr<const RgbaImage> ImageResources::find(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = images_.find(rid);
  return it == images_.end() ? nullptr : it->second;
}

bool run_platform_service_command(CommandRequest& request, const PlatformServices& services) {
  const std::string& name = request.command;
  if (name == "plugin:fs|read_file") {
    read_file(request);
    return true;
  }
  if (name == "plugin:image|size" || name == "plugin:image|rgba") {
    auto rid = rid_arg(request);
    if (!rid.ok()) {
      request.responder->answer_error(rid.message());
      return true;
    }
    auto image = services.images ? services.images->find(*rid) : nullptr;
    if (!image) {
      request.responder->answer_error("resource id " + std::to_string(*rid) + " is invalid");
    } else if (name == "plugin:image|size") {
      request.responder->answer_json(json::serialize(
          json::object{{"width", image->width}, {"height", image->height}}));
    } else {
      request.responder->answer_bytes(image->rgba);
    }
    return true;
  }
  if (!services.clipboard) return false;
  if (name == "plugin:clipboard-manager|write_text") {
    auto text = string_arg(request, "text");
    if (!text.ok()) {
      request.responder->answer_error(text.message());
      return true;
    }
    services.clipboard->write_text(std::move(*text));
    request.responder->answer_json("null");
    return true;
  }
  if (name == "plugin:clipboard-manager|read_text") {
    services.clipboard->read_text([responder = request.responder](std::optional<std::string> text) {
      if (text)
        responder->answer_json(json::serialize(json::string(*text)));
      else
        responder->answer_error("The clipboard contents were not available in the requested format or the clipboard is empty.");
    });
    return true;
  }
  if (name == "plugin:clipboard-manager|read_image") {
    services.clipboard->read_image(
        [responder = request.responder, images = services.images](std::optional<RgbaImage> image) {
          if (!image || !images) {
            responder->answer_error("The clipboard contents were not available in the requested format or the clipboard is empty.");
            return;
          }
          std::uint32_t rid = images->add(std::move(*image));
          responder->answer_json(json::serialize(json::object{{"rid", rid}}));
        });
    return true;
  }
  return false;
}

}  // namespace quenza::shell
