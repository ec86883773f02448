// The application's command table: every command the front end may call,
// with its arguments (key and kind, in reading order), whether it answers in
// the call or as a task, and whether its success answer is JSON or raw bytes.
// Fixed when the program is built; handlers are plugged in separately
// (handlers.h).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace quenza::lib {

enum class ArgKind {
  string,
  optional_string,
  boolean,
  optional_boolean,
  u64,
  u32,
  json,          // any JSON value, null included
  string_list,
  channel,       // "__CHANNEL__:{id}"
  board,         // model::Board
  board_data,    // model::BoardData
  optional_viewport,     // model::ViewportState
  element_list,          // list of model::Element
  optional_shape_rect,   // window_shape::ShapeRect
  optional_shape_rect_list,
  share_link_request,    // CreateShareLinkRequest
  board_share_request,   // CreateBoardShareRequest
  thumbnail_candidates,  // list of ThumbnailCandidate
  outgoing_message,      // OutgoingMessage
  optional_sort_key_items,  // list of SortKeyItem
};

enum class RunMode { in_call, task };
enum class AnswerKind { json, bytes };

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;
  RunMode run;
  AnswerKind answer = AnswerKind::json;
  // Reads its body and headers from the request itself (no keyed argument).
  bool raw_body = false;
};

// All commands, in the table's order.
std::span<const CommandSpec> command_table();
std::size_t command_index(const CommandSpec& desc);

// Exact, case-sensitive, whole-name match; null when the name is not a
// command.
const CommandSpec* find_command(std::string_view name);

bool is_optional(ArgKind kind);
// What a value of the kind is, for error messages ("a string", "u32", ...).
std::string_view expected_text(ArgKind kind);

}  // namespace quenza::lib
