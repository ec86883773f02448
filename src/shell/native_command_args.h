// The arguments of the platform commands that need the windowing system
// (shell/gtk/native_commands.cpp runs them): the window service, the process
// service and the open dialog. Declared here, apart from GTK, so the page's
// command map is made without a display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "command_args/arguments.h"

namespace quenza::shell {

// GTK's own surfaces follow "dark" or "light", or the system's choice (null).
struct ThemeChoice {
  std::optional<std::string> theme;
};

// The windows are named by `label`; a label that is not a string names the
// calling page's window.
struct WindowArgs {
  command_args::Loose<std::string> label;
};
BOOST_DESCRIBE_STRUCT(WindowArgs, (), (label))

struct WindowFlagArgs {
  command_args::Loose<std::string> label;
  bool value = false;
};
BOOST_DESCRIBE_STRUCT(WindowFlagArgs, (), (label, value))

struct SetThemeArgs {
  ThemeChoice value;
};
BOOST_DESCRIBE_STRUCT(SetThemeArgs, (), (value))

// An exit code that is not an integer exits with 0.
struct ExitArgs {
  command_args::Loose<std::int64_t> code;
};
BOOST_DESCRIBE_STRUCT(ExitArgs, (), (code))

// The dialog's options ({title, directory, multiple, defaultPath, filters});
// anything but an object opens the dialog with the defaults.
struct OpenDialogArgs {
  std::optional<boost::json::value> options;
};
BOOST_DESCRIBE_STRUCT(OpenDialogArgs, (), (options))

// set_theme has always refused a missing value as it refuses a wrong one.
extern const command_args::RefusalWording kSetThemeWording;

// The window, process and dialog commands with their arguments.
std::vector<command_args::CommandDeclaration> native_command_declarations();

}  // namespace quenza::shell

namespace quenza::command_args {

template <>
struct ArgType<shell::ThemeChoice> {
  static constexpr std::string_view ts = "\"dark\" | \"light\" | null";
  static bool read(const json::Node& v, const shell::CommandRequest&, shell::ThemeChoice& out, ArgFault& fault);
};

}  // namespace quenza::command_args
