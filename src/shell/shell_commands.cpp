#include "shell/shell_commands.h"

#include <boost/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <fstream>
#include <sstream>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "shell_api/app_handle.h"
#include "config/permissions/check.h"
#include "logging/log.h"
#include "shell/app_origin.h"

namespace quenza::shell {
namespace json = boost::json;
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

const json::object* arguments(const CommandRequest& request) {
  const auto* payload = std::get_if<JsonPayload>(&request.payload);
  return payload ? payload->value().if_object() : nullptr;
}

Result<std::string> string_arg(const CommandRequest& request, std::string_view key) {
  const json::object* args = arguments(request);
  const json::value* v = args ? args->if_contains(key) : nullptr;
  if (!v) return fail("command " + request.command + " missing required key " + std::string(key));
  if (!v->is_string())
    return fail("invalid type for key " + std::string(key) + " of command " + request.command +
                ": expected a string");
  return std::string(v->get_string());
}

Result<std::uint32_t> u32_arg(const CommandRequest& request, std::string_view key) {
  const json::object* args = arguments(request);
  const json::value* v = args ? args->if_contains(key) : nullptr;
  if (!v) return fail("command " + request.command + " missing required key " + std::string(key));
  std::uint64_t n = 0;
  if (v->is_uint64()) {
    n = v->get_uint64();
  } else if (v->is_int64() && v->get_int64() >= 0) {
    n = static_cast<std::uint64_t>(v->get_int64());
  } else {
    return fail("invalid type for key " + std::string(key) + " of command " + request.command +
                ": expected an unsigned 32-bit integer");
  }
  if (n > 0xFFFFFFFFu)
    return fail("invalid value for key " + std::string(key) + " of command " + request.command +
                ": out of range for an unsigned 32-bit integer");
  return static_cast<std::uint32_t>(n);
}

// A key that may be missing or null; anything else is returned as it is.
const json::value* optional_arg(const CommandRequest& request, std::string_view key) {
  const json::object* args = arguments(request);
  const json::value* v = args ? args->if_contains(key) : nullptr;
  return v && !v->is_null() ? v : nullptr;
}

std::optional<std::uint32_t> parse_channel_reference(std::string_view text) {
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  auto digits = text.substr(kPrefix.size());
  std::uint32_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
    return std::nullopt;
  return id;
}

void answer(CommandRequest& request, Result<std::string> json_text) {
  if (json_text.ok())
    request.responder->answer_json(std::move(*json_text));
  else
    request.responder->answer_error(json_text.message());
}

Result<std::string> event_listen(CommandRequest& request, const ShellServices& services) {
  auto event = TRY(string_arg(request, "event"));
  auto handler = TRY(u32_arg(request, "handler"));
  if (!valid_event_name(event))
    return fail("invalid event name " + event +
                ": use letters, digits and the characters -, /, : and _");
  // The app has one window and one webview, both "main": every target kind
  // reaches the same page, so the target only needs to be well-formed.
  if (const json::value* target = optional_arg(request, "target"); target && !target->is_object())
    return fail("invalid type for key target of command " + request.command +
                ": expected an object");
  return std::to_string(services.listeners->listen(std::move(event), handler));
}

Result<std::string> event_unlisten(CommandRequest& request, const ShellServices& services) {
  auto event = TRY(string_arg(request, "event"));
  auto event_id = TRY(u32_arg(request, "eventId"));
  services.listeners->unlisten(event, event_id);
  return std::string("null");
}

Result<std::string> event_emit(CommandRequest& request, const ShellServices& services) {
  auto event = TRY(string_arg(request, "event"));
  if (!valid_event_name(event)) return fail("invalid event name " + event);
  const json::value* payload = optional_arg(request, "payload");
  request.app->emit(event, payload ? json::serialize(*payload) : "null");
  return std::string("null");
}

Result<std::string> log_line(CommandRequest& request) {
  auto level = TRY(u32_arg(request, "level"));
  auto message = TRY(string_arg(request, "message"));
  std::optional<std::string_view> location;
  if (const json::value* v = optional_arg(request, "location"); v && v->is_string())
    location = std::string_view(v->get_string());
  TRY(log::log_from_page(level, message, location));
  return std::string("null");
}

Result<std::string> open_url(CommandRequest& request, const ShellServices& services,
                             const config::permissions::Grant& grant) {
  auto url = TRY(string_arg(request, "url"));
  if (optional_arg(request, "with")) return fail("Not allowed to open url " + url + " with a chosen program");
  TRY(config::permissions::check_open_url(grant, url));
  if (services.open_url) services.open_url(url);
  return std::string("null");
}

// Test-only commands: drive the transport from the page in the end-to-end
// test and the benchmark.
bool handle_test_command(CommandRequest& request) {
  const std::string& name = request.command;
  if (name == "plugin:test|echo_bytes") {
    if (auto* bytes = std::get_if<Bytes>(&request.payload)) {
      request.responder->answer_bytes(std::move(*bytes));
    } else {
      request.responder->answer_error("echo_bytes expects a raw body");
    }
    return true;
  }
  if (name == "plugin:test|sink_bytes") {
    auto* bytes = std::get_if<Bytes>(&request.payload);
    request.responder->answer_json(std::to_string(bytes ? bytes->size() : 0));
    return true;
  }
  if (name == "plugin:test|echo_headers") {
    json::object out;
    for (const auto& [k, v] : request.headers.entries()) out[k] = v;
    request.responder->answer_json(json::serialize(out));
    return true;
  }
  if (name == "plugin:test|emit") {
    auto event = string_arg(request, "event");
    if (!event.ok()) {
      request.responder->answer_error(event.message());
      return true;
    }
    const json::value* payload = optional_arg(request, "payload");
    std::string text = payload ? json::serialize(*payload) : "null";
    // From another thread, as the native side's background work emits.
    std::thread([app = request.app, event = std::move(*event), text = std::move(text)] {
      app->emit(event, text);
    }).detach();
    request.responder->answer_json("null");
    return true;
  }
  if (name == "plugin:test|channel") {
    auto channel = string_arg(request, "channel");
    if (!channel.ok()) {
      request.responder->answer_error(channel.message());
      return true;
    }
    auto id = parse_channel_reference(*channel);
    const json::value* messages = optional_arg(request, "messages");
    if (!id || !messages || !messages->is_array()) {
      request.responder->answer_error("plugin:test|channel expects a channel and a messages array");
      return true;
    }
    std::vector<std::string> texts;
    for (const auto& m : messages->get_array()) texts.push_back(json::serialize(m));
    std::thread([app = request.app, webview = request.webview.id, id = *id, texts = std::move(texts)] {
      std::uint64_t index = 0;
      for (const auto& t : texts) app->channel_send(webview, id, index++, t, false);
      app->channel_send(webview, id, index, "", true);
    }).detach();
    request.responder->answer_json("null");
    return true;
  }
  if (name == "plugin:test|delay") {
    // Answers from another thread after `ms` milliseconds (at most 10 s), as
    // a long task does; the page may be gone by then.
    const json::value* ms = optional_arg(request, "ms");
    auto wait = std::chrono::milliseconds(
        ms && ms->is_int64() ? std::clamp<std::int64_t>(ms->get_int64(), 0, 10000) : 0);
    std::thread([responder = request.responder, wait] {
      std::this_thread::sleep_for(wait);
      responder->answer_json("\"late\"");
    }).detach();
    return true;
  }
  if (name == "plugin:test|process_start") {
    request.responder->answer_json(std::to_string(process_start_epoch_ms()));
    return true;
  }
  return false;
}

}  // namespace

void handle_plugin_command(CommandRequest& request, const ShellServices& services) {
  const std::string& name = request.command;
  // The test commands exist only in test runs and have no permission entry.
  if (services.test_hooks && name.starts_with("plugin:test|") && handle_test_command(request)) return;

  // Only our own pages reach the shell (the transport refuses every other
  // origin), so the check is made for the application's context.
  auto grant = config::permissions::check_permission(name, request.webview.label,
                                                     config::permissions::PageOrigin::App);
  if (!grant.ok()) return request.responder->answer_error(grant.message());

  if (name == "plugin:event|listen") return answer(request, event_listen(request, services));
  if (name == "plugin:event|unlisten") return answer(request, event_unlisten(request, services));
  // One window and one webview: an event aimed at a target reaches the same
  // listeners as one sent to all.
  if (name == "plugin:event|emit" || name == "plugin:event|emit_to")
    return answer(request, event_emit(request, services));
  if (name == "plugin:log|log") return answer(request, log_line(request));
  if (name == "plugin:app|version")
    return answer(request, json::serialize(json::string(services.version)));
  if (name == "plugin:app|name")
    return answer(request, json::serialize(json::string(services.product_name)));
  if (name == "plugin:app|identifier")
    return answer(request, json::serialize(json::string(services.identifier)));
  if (name == "plugin:opener|open_url") return answer(request, open_url(request, services, *grant));
  if (name.starts_with("plugin:updater|")) {
    if (services.updater && services.updater->run(request)) return;
    return request.responder->answer_error("plugin not found: updater (" + name + ")");
  }
  if (run_platform_service_command(request, services.platform)) return;
  if (services.native_command && services.native_command(request)) return;
  request.responder->answer_error("Command " + name + " is not available yet");
}

void route_command(CommandRequest& request, const ShellServices& services,
                   const CommandHandler& dispatch, const NotFoundMessage& not_found) {
  // Our own hold on the responder: the dispatcher may drop its copy unanswered.
  std::shared_ptr<CommandResponder> responder = request.responder;
  try {
    if (request.command.starts_with(kPluginPrefix)) {
      handle_plugin_command(request, services);
      return;
    }
    if (dispatch && dispatch(request)) return;
    responder->answer_error(not_found ? not_found(request.command) : "command " + request.command + " not found",
                            "COMMAND_NOT_FOUND");
  } catch (const std::exception& e) {
    responder->answer_error(e.what());
  } catch (...) {
    responder->answer_error("command " + request.command + " failed");
  }
}

std::int64_t process_start_epoch_ms() {
  // Field 22 of /proc/self/stat is the start in clock ticks of the boot-time
  // clock; the distance to that clock's present, taken from the wall clock's
  // present, gives the start as wall-clock time (to one tick, 10 ms).
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) start_ticks = std::strtoull(field.c_str(), nullptr, 10);
  long ticks = sysconf(_SC_CLK_TCK);
  timespec boot{}, wall{};
  if (ticks <= 0 || start_ticks == 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0 ||
      clock_gettime(CLOCK_REALTIME, &wall) != 0)
    return -1;
  std::int64_t boot_ms = std::int64_t(boot.tv_sec) * 1000 + boot.tv_nsec / 1000000;
  std::int64_t wall_ms = std::int64_t(wall.tv_sec) * 1000 + wall.tv_nsec / 1000000;
  std::int64_t start_ms = static_cast<std::int64_t>(start_ticks * 1000 / ticks);
  return wall_ms - (boot_ms - start_ms);
}

}  // namespace quenza::shell
