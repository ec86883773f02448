// The board model's records as command arguments, read by the model's own
// codec (model/json_io.h). Only the handler files that take them include this.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command_args/arg_types.h"
#include "model/board.h"
#include "model/board_data.h"
#include "model/element.h"

namespace quenza::lib {

template <class T>
struct ModelArg {
  static bool read(const json::Node& v, const shell::CommandRequest&, T& out, command_args::ArgFault& fault);
};

}  // namespace quenza::command_args

namespace quenza::command_args {

template <>
struct ArgType<model::Board> : lib::ModelArg<model::Board> {
  static constexpr std::string_view ts = "Board";
};
template <>
struct ArgType<model::BoardData> : lib::ModelArg<model::BoardData> {
  static constexpr std::string_view ts = "BoardData";
};
template <>
struct ArgType<model::ViewportState> : lib::ModelArg<model::ViewportState> {
  static constexpr std::string_view ts = "ViewportState";
};
template <>
struct ArgType<std::vector<model::Element>> : lib::ModelArg<std::vector<model::Element>> {
  static constexpr std::string_view ts = "Element[]";
};

}  // namespace quenza::command_args
