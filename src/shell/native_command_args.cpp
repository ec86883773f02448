/*
 * Lists the window, process and dialog commands with the argument types they take, and reads the
 * one argument that needs its own rule, the theme. The theme reader and the message for a missing
 * theme share one text of accepted values, so both kinds of refusal name the same choices.
 */
#include "shell/native_command_args.h"

#include "json/node.h"
#include "logging/format.h"

namespace quenza::shell {
namespace {

constexpr std::string_view kThemes = "\"dark\", \"light\" or null";

Error theme_missing(std::string_view command, std::string_view key) {
  return fail(format("invalid value for key {} of command {}: expected {}", key, command, kThemes));
}

}  // namespace

// Replaces only the message for a missing key; the other two wordings are taken from the plugin
// commands' common set.
const command_args::RefusalWording kSetThemeWording{theme_missing, command_args::kPluginWording.refused,
                                                    command_args::kPluginWording.no_keys};

std::vector<command_args::CommandDeclaration> native_command_declarations() {
  using command_args::declaration;
  using command_args::RunMode;
  return {
      declaration<WindowFlagArgs>("plugin:window|set_always_on_top", RunMode::in_call),
      declaration<WindowFlagArgs>("plugin:window|set_decorations", RunMode::in_call),
      declaration<SetThemeArgs>("plugin:window|set_theme", RunMode::in_call),
      declaration("plugin:window|theme", RunMode::in_call),
      declaration<WindowArgs>("plugin:window|start_dragging", RunMode::in_call),
      declaration<WindowArgs>("plugin:window|internal_toggle_maximize", RunMode::in_call),
      declaration<WindowArgs>("plugin:window|is_maximized", RunMode::in_call),
      declaration<WindowArgs>("plugin:window|is_always_on_top", RunMode::in_call),
      declaration<WindowArgs>("plugin:window|is_decorated", RunMode::in_call),
      declaration<ExitArgs>("plugin:process|exit", RunMode::in_call),
      declaration("plugin:process|restart", RunMode::in_call),
      declaration<OpenDialogArgs>("plugin:dialog|open", RunMode::in_call),
  };
}

}  // namespace quenza::shell

namespace quenza::command_args {

// Null is a valid choice and empties the optional, whatever out held before. Strings must match
// exactly, so "Dark" is refused. On a refusal out is left as it was and only fault is filled in.
bool ArgType<shell::ThemeChoice>::read(const json::Node& v, const shell::CommandRequest&, shell::ThemeChoice& out,
                                       ArgFault& fault) {
  if (v.is_null()) {
    out.theme.reset();
    return true;
  }
  if (v.is_string() && (v.string() == "dark" || v.string() == "light")) {
    out.theme.emplace(v.string());
    return true;
  }
  // The value is passed along with the fault, next to the accepted choices.
  fault = ArgFault::wrong_value(v, shell::kThemes, shell::kThemes);
  return false;
}

}  // namespace quenza::command_args
