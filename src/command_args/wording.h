// How a refused argument is worded. The app's commands and the shell's own
// "plugin:" commands have each said it their own way from the start, and
// the page and the tests read those texts as they are:
//
//   app       invalid args `boardId` for command `get_board`: missing required key `boardId`
//             invalid args `boardId` for command `get_board`: invalid type: integer `5`, expected a string
//             (coded INVALID_ARGS)
//   plugin    command plugin:fs|read_file missing required key path
//             invalid type for key path of command plugin:fs|read_file: expected a string
//             (no code)
//
// A command whose refusal differs from its family's makes a wording of its
// own from its family's (a copy with one function replaced).
#pragma once

#include <string_view>

#include "command_args/arg_types.h"
#include "core/result.h"

namespace quenza::command_args {

struct RefusalWording {
  // A required key the payload lacks.
  Error (*missing)(std::string_view command, std::string_view key);
  // A key whose value does not fit.
  Error (*refused)(std::string_view command, std::string_view key, const ArgFault& fault);
  // A payload that cannot hold keys (raw bytes, or unreadable): refused,
  // naming the record's first key and why; null reads it as holding no keys.
  Error (*no_keys)(std::string_view command, std::string_view first_key, std::string_view why);
};

namespace detail {
Error app_missing(std::string_view command, std::string_view key);
Error app_refused(std::string_view command, std::string_view key, const ArgFault& fault);
Error app_no_keys(std::string_view command, std::string_view first_key, std::string_view why);
Error plugin_missing(std::string_view command, std::string_view key);
Error plugin_refused(std::string_view command, std::string_view key, const ArgFault& fault);
}  // namespace detail

inline constexpr RefusalWording kAppWording{detail::app_missing, detail::app_refused, detail::app_no_keys};
// The shell's own readers looked keys up in whatever object the payload
// held, so raw bytes hold none.
inline constexpr RefusalWording kPluginWording{detail::plugin_missing, detail::plugin_refused, nullptr};

}  // namespace quenza::command_args
