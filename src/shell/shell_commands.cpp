/*
 * Routes each command from the page and answers it. Names that start with the plugin prefix go
 * through a permission check and then to the event, log, app, opener, updater, platform or native
 * handlers, in that order; other names go to the application's dispatcher. Most handlers here
 * return a Result that one helper turns into an answer, while the services answer through the
 * responder themselves. Exceptions that reach the router become error answers. The command
 * declarations and the process start time are provided separately.
 */
#include "shell/shell_commands.h"

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <fstream>
#include <sstream>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "command_args/arguments.h"
#include "config/permissions/check.h"
#include "logging/log.h"
#include "shell/app_origin.h"
#include "shell/native_command_args.h"
#include "shell/platform_commands.h"
#include "shell_api/app_handle.h"
#include "shell_api/channel.h"

namespace quenza::shell {
namespace json = boost::json;
namespace {

// Decides the route: names with this prefix never reach the application's dispatcher.
constexpr std::string_view kPluginPrefix = "plugin:";

using command_args::kPluginWording;
using command_args::Loose;
using command_args::read_arguments;

constexpr std::string_view kEventListen = "plugin:event|listen";
constexpr std::string_view kEventUnlisten = "plugin:event|unlisten";
constexpr std::string_view kEventEmit = "plugin:event|emit";
constexpr std::string_view kEventEmitTo = "plugin:event|emit_to";
constexpr std::string_view kLog = "plugin:log|log";
constexpr std::string_view kAppVersion = "plugin:app|version";
constexpr std::string_view kAppName = "plugin:app|name";
constexpr std::string_view kAppIdentifier = "plugin:app|identifier";
constexpr std::string_view kOpenUrl = "plugin:opener|open_url";

struct ListenArgs {
  std::string event;
  // The number given to the listener registry together with the event name.
  std::uint32_t handler = 0;
  // Checked after the event's name, as it always was.
  std::optional<json::value> target;
};
BOOST_DESCRIBE_STRUCT(ListenArgs, (), (event, handler, target))

struct UnlistenArgs {
  std::string event;
  std::uint32_t eventId = 0;
};
BOOST_DESCRIBE_STRUCT(UnlistenArgs, (), (event, eventId))

struct EmitArgs {
  std::string event;
  std::optional<json::value> payload;
};
BOOST_DESCRIBE_STRUCT(EmitArgs, (), (event, payload))

// One window and one webview: the target is every page there is.
struct EmitToArgs {
  // Used for the declaration only: at run time emit_to is read as EmitArgs, without its target.
  std::string event;
  std::optional<json::value> payload;
  std::optional<json::value> target;
};
BOOST_DESCRIBE_STRUCT(EmitToArgs, (), (event, payload, target))

struct LogArgs {
  std::uint32_t level = 0;
  std::string message;
  // An optional once read; when it is empty the line is logged without a location.
  Loose<std::string> location;
  // The page's logger passes these as well; the log line has no use for them.
  Loose<std::string> file;
  Loose<std::uint32_t> line;
  std::optional<json::value> keyValues;
};
BOOST_DESCRIBE_STRUCT(LogArgs, (), (level, message, location, file, line, keyValues))

struct OpenUrlArgs {
  std::string url;
  // Its presence alone makes open_url refuse; the value is not looked at.
  std::optional<json::value> with;
};
BOOST_DESCRIBE_STRUCT(OpenUrlArgs, (), (url, with))

struct TestChannelArgs {
  std::string channel;
  std::optional<json::value> messages;
};
BOOST_DESCRIBE_STRUCT(TestChannelArgs, (), (channel, messages))

struct TestDelayArgs {
  Loose<std::int64_t> ms;
};
BOOST_DESCRIBE_STRUCT(TestDelayArgs, (), (ms))

std::string serialized(const std::optional<json::value>& v) { return v ? json::serialize(*v) : "null"; }

// Ends a handler that returns its result: success must already be JSON text, since it is sent as
// it is, and a failure sends its message.
void answer(CommandRequest& request, Result<std::string> json_text) {
  if (json_text.ok())
    request.responder->answer_json(std::move(*json_text));
  else
    request.responder->answer_error(json_text.message());
}

Result<std::string> event_listen(CommandRequest& request, const ShellServices& services) {
  auto args = TRY(read_arguments<ListenArgs>(request, request.command, kPluginWording));
  if (!valid_event_name(args.event))
    return fail("invalid event name " + args.event +
                ": use letters, digits and the characters -, /, : and _");
  // The app has one window and one webview, both "main": every target kind
  // reaches the same page, so the target only needs to be well-formed.
  if (args.target && !args.target->is_object())
    return fail("invalid type for key target of command " + request.command +
                ": expected an object");
  // A plain decimal number is valid JSON, so the id needs no serializing.
  return std::to_string(services.listeners->listen(std::move(args.event), args.handler));
}

Result<std::string> event_unlisten(CommandRequest& request, const ShellServices& services) {
  auto args = TRY(read_arguments<UnlistenArgs>(request, request.command, kPluginWording));
  // Both the event name and the id are handed to the registry; the page gets null whatever the
  // registry did with them.
  services.listeners->unlisten(args.event, args.eventId);
  return std::string("null");
}

// Serves emit and emit_to alike. The name is checked before anything is sent, and an absent
// payload is delivered as null.
Result<std::string> event_emit(CommandRequest& request) {
  auto args = TRY(read_arguments<EmitArgs>(request, request.command, kPluginWording));
  if (!valid_event_name(args.event)) return fail("invalid event name " + args.event);
  request.app->emit(args.event, serialized(args.payload));
  return std::string("null");
}

Result<std::string> log_line(CommandRequest& request) {
  auto args = TRY(read_arguments<LogArgs>(request, request.command, kPluginWording));
  std::optional<std::string_view> location;
  // The view points into args, which lives until the log call below has returned.
  if (args.location.value) location = *args.location.value;
  TRY(log::log_from_page(args.level, args.message, location));
  return std::string("null");
}

// Needs the grant that the permission check returned, because being allowed to use the command
// does not yet allow every address.
Result<std::string> open_url(CommandRequest& request, const ShellServices& services,
                             const config::permissions::Grant& grant) {
  auto args = TRY(read_arguments<OpenUrlArgs>(request, request.command, kPluginWording));
  if (args.with) return fail("Not allowed to open url " + args.url + " with a chosen program");
  // A refused address returns here, before the opener is called.
  TRY(config::permissions::check_open_url(grant, args.url));
  // Without an opener set, nothing is opened and the page still gets null.
  if (services.open_url) services.open_url(args.url);
  return std::string("null");
}

// Test-only commands: drive the transport from the page in the end-to-end
// test and the benchmark.
bool handle_test_command(CommandRequest& request) {
  // Returns true once a command is taken, even if it was answered with an error; false lets the
  // caller go on with the ordinary checks.
  const std::string& name = request.command;
  if (name == "plugin:test|echo_bytes") {
    if (auto* bytes = std::get_if<Bytes>(&request.payload)) {
      // Moves the body out of the request, so the payload must not be read afterwards.
      request.responder->answer_bytes(std::move(*bytes));
    } else {
      request.responder->answer_error("echo_bytes expects a raw body");
    }
    return true;
  }
  if (name == "plugin:test|sink_bytes") {
    auto* bytes = std::get_if<Bytes>(&request.payload);
    // Answers with the size of a raw body, or 0 for JSON arguments.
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
    auto args = read_arguments<EmitArgs>(request, name, kPluginWording);
    if (!args.ok()) {
      request.responder->answer_error(args.message());
      return true;
    }
    // Serialized before the thread starts, so the thread owns plain text and does not touch args.
    std::string text = serialized(args->payload);
    // From another thread, as the native side's background work emits.
    std::thread([app = request.app, event = std::move(args->event), text = std::move(text)] {
      app->emit(event, text);
    }).detach();
    request.responder->answer_json("null");
    return true;
  }
  if (name == "plugin:test|channel") {
    auto args = read_arguments<TestChannelArgs>(request, name, kPluginWording);
    if (!args.ok()) {
      request.responder->answer_error(args.message());
      return true;
    }
    // A malformed channel reference, absent messages and messages that are not an array are
    // refused together, before any thread is started.
    auto id = Channel::parse_reference(args->channel);
    const std::optional<json::value>& messages = args->messages;
    if (!id || !messages || !messages->is_array()) {
      request.responder->answer_error("plugin:test|channel expects a channel and a messages array");
      return true;
    }
    std::vector<std::string> texts;
    for (const auto& m : messages->get_array()) texts.push_back(json::serialize(m));
    std::thread([app = request.app, webview = request.webview.id, id = *id, texts = std::move(texts)] {
      // Messages are numbered from 0 and the end marker takes the next index: three messages use
      // 0, 1 and 2, and the end is 3. An empty array sends only the end, with index 0.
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
    auto args = read_arguments<TestDelayArgs>(request, name, kPluginWording);
    // The conditional yields a temporary optional, which this const reference keeps alive to the
    // end of the block. Unreadable arguments count as no delay.
    const std::optional<std::int64_t>& ms = args.ok() ? args->ms.value : std::nullopt;
    // The clamp keeps the wait within range: -5 becomes 0 and 25000 becomes 10000.
    auto wait = std::chrono::milliseconds(ms ? std::clamp<std::int64_t>(*ms, 0, 10000) : 0);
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

// The permission check must stay ahead of the dispatch below, since the handlers rely on it. The
// branches then run from exact names to services that may decline, and the last line answers
// whatever nobody took.
void handle_plugin_command(CommandRequest& request, const ShellServices& services) {
  const std::string& name = request.command;
  // The test commands exist only in test runs and have no permission entry.
  if (services.test_hooks && name.starts_with("plugin:test|") && handle_test_command(request)) return;

  // Only our own pages reach the shell (the transport refuses every other
  // origin), so the check is made for the application's context.
  auto grant = config::permissions::check_permission(name, request.webview.label,
                                                     config::permissions::PageOrigin::App);
  // A refused command ends here with the check's message, before any handler sees its arguments.
  if (!grant.ok()) return request.responder->answer_error(grant.message());

  if (name == kEventListen) return answer(request, event_listen(request, services));
  if (name == kEventUnlisten) return answer(request, event_unlisten(request, services));
  // One window and one webview: an event aimed at a target reaches the same
  // listeners as one sent to all.
  if (name == kEventEmit || name == kEventEmitTo) return answer(request, event_emit(request));
  if (name == kLog) return answer(request, log_line(request));
  // Serialized as a JSON string so that the text arrives quoted and escaped.
  if (name == kAppVersion) return answer(request, json::serialize(json::string(services.version)));
  if (name == kAppName) return answer(request, json::serialize(json::string(services.product_name)));
  if (name == kAppIdentifier) return answer(request, json::serialize(json::string(services.identifier)));
  if (name == kOpenUrl) return answer(request, open_url(request, services, *grant));
  // Updater commands end here in any case: with no updater, or one that declines, the page is told
  // the plugin is missing and the services below are not asked.
  if (name.starts_with("plugin:updater|")) {
    if (services.updater && services.updater->run(request)) return;
    return request.responder->answer_error("plugin not found: updater (" + name + ")");
  }
  if (run_platform_service_command(request, services.platform)) return;
  // Asked last, and only if set; a true result means it has taken the request.
  if (services.native_command && services.native_command(request)) return;
  request.responder->answer_error("Command " + name + " is not available yet");
}

void route_command(CommandRequest& request, const ShellServices& services,
                   const CommandHandler& dispatch, const NotFoundMessage& not_found) {
  // Our own hold on the responder: the dispatcher may drop its copy unanswered.
  std::shared_ptr<CommandResponder> responder = request.responder;
  // Handlers run inside this block so that a throw becomes an error answer for the page instead of
  // reaching the caller.
  try {
    if (request.command.starts_with(kPluginPrefix)) {
      handle_plugin_command(request, services);
      return;
    }
    // A true result means the dispatcher has taken the request and sees to the answer. An unset
    // dispatcher counts as not found.
    if (dispatch && dispatch(request)) return;
    responder->answer_error(not_found ? not_found(request.command) : "command " + request.command + " not found",
                            "COMMAND_NOT_FOUND");
  } catch (const std::exception& e) {
    // Answers through the held copy, because the request's own responder may have been moved away
    // before the throw.
    responder->answer_error(e.what());
  } catch (...) {
    responder->answer_error("command " + request.command + " failed");
  }
}

// Starts with the commands handled here and appends the other groups in a fixed order. It needs no
// services or running window, so it lists commands whether or not their service is present.
std::vector<command_args::CommandDeclaration> plugin_command_declarations() {
  using command_args::declaration;
  using command_args::RunMode;
  std::vector<command_args::CommandDeclaration> out = {
      declaration<ListenArgs>(kEventListen, RunMode::in_call),
      declaration<UnlistenArgs>(kEventUnlisten, RunMode::in_call),
      declaration<EmitArgs>(kEventEmit, RunMode::in_call),
      declaration<EmitToArgs>(kEventEmitTo, RunMode::in_call),
      declaration<LogArgs>(kLog, RunMode::in_call),
      declaration(kAppVersion, RunMode::in_call),
      declaration(kAppName, RunMode::in_call),
      declaration(kAppIdentifier, RunMode::in_call),
      declaration<OpenUrlArgs>(kOpenUrl, RunMode::in_call),
  };
  // The three entries are functions without arguments, called one after another; each returns its
  // own vector, so its elements can be moved out.
  for (auto* more : {platform_command_declarations, UpdaterService::declarations, native_command_declarations})
    for (auto& d : more()) out.push_back(std::move(d));
  return out;
}

// Gives milliseconds since the Unix epoch, or -1 when the file cannot be read or parsed or a clock
// fails.
std::int64_t process_start_epoch_ms() {
  // Field 22 of /proc/self/stat is the start in clock ticks of the boot-time
  // clock; the distance to that clock's present, taken from the wall clock's
  // present, gives the start as wall-clock time (to one tick, 10 ms).
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Field 2 is the program's name in parentheses and may itself hold spaces or parentheses, so
  // counting starts behind the last one.
  auto close = text.rfind(')');
  // Also covers an unreadable file, whose text is empty. The size check keeps substr from
  // throwing.
  if (close == std::string::npos || close + 2 > text.size()) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  // Behind ") " comes field 3, so the count starts there. If the text ends before field 22,
  // start_ticks stays 0 and the result is -1.
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) start_ticks = std::strtoull(field.c_str(), nullptr, 10);
  long ticks = sysconf(_SC_CLK_TCK);
  timespec boot{}, wall{};
  // Testing ticks here also protects the division below from a zero divisor.
  if (ticks <= 0 || start_ticks == 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0 ||
      clock_gettime(CLOCK_REALTIME, &wall) != 0)
    return -1;
  std::int64_t boot_ms = std::int64_t(boot.tv_sec) * 1000 + boot.tv_nsec / 1000000;
  std::int64_t wall_ms = std::int64_t(wall.tv_sec) * 1000 + wall.tv_nsec / 1000000;
  // Multiplying before dividing keeps the fraction of a second: 12345 ticks at 100 per second are
  // 123450 ms, where dividing first would give 123000.
  std::int64_t start_ms = static_cast<std::int64_t>(start_ticks * 1000 / ticks);
  // The bracket is the process's age. With the boot clock at 200000 ms and a start at 123450 ms it
  // is 76550 ms, which is taken off the wall clock.
  return wall_ms - (boot_ms - start_ms);
}

}  // namespace quenza::shell
