// Reading a command's arguments from its request, by the kinds of the command
// table, before its handler runs.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "core/result.h"
#include "lib/command_table.h"
#include "lib/request_records.h"
#include "model/board.h"
#include "model/board_data.h"
#include "model/element.h"
#include "shell_api/channel.h"
#include "shell_api/command_request.h"
#include "lib/shape_rect.h"

namespace quenza::lib {

// One read argument; which alternative follows from its kind:
//   string -> std::string               optional_string -> optional<string>
//   boolean -> bool                     optional_boolean -> optional<bool>
//   u64 -> uint64_t   u32 -> uint32_t   json -> boost::json::value
//   string_list -> vector<string>       channel -> shell::Channel
//   board -> model::Board               board_data -> model::BoardData
//   optional_viewport -> optional<model::ViewportState>
//   element_list -> vector<model::Element>
//   optional_shape_rect -> optional<ShapeRect>
//   optional_shape_rect_list -> optional<vector<ShapeRect>>
//   share_link_request, board_share_request, outgoing_message -> the record
//   thumbnail_candidates -> vector<ThumbnailCandidate>
//   optional_sort_key_items -> optional<vector<SortKeyItem>>
using ArgValue = std::variant<std::string, std::optional<std::string>, bool, std::optional<bool>, std::uint64_t,
                              std::uint32_t, boost::json::value, std::vector<std::string>, shell::Channel,
                              model::Board, model::BoardData, std::optional<model::ViewportState>,
                              std::vector<model::Element>, std::optional<window_shape::ShapeRect>,
                              std::optional<std::vector<window_shape::ShapeRect>>, CreateShareLinkRequest,
                              CreateBoardShareRequest, std::vector<ThumbnailCandidate>, OutgoingMessage,
                              std::optional<std::vector<SortKeyItem>>>;

// The arguments of one call, in table order.
class CommandArgs {
 public:
  void add(std::string_view key, ArgValue value) { values_.emplace_back(key, std::move(value)); }
  std::size_t size() const { return values_.size(); }

  // The argument `key` as T. Asking for a key the command does not have, or
  // with the wrong type, is a programming error and throws std::logic_error
  // (which the dispatcher answers as the command's error).
  template <class T>
  T& get(std::string_view key) {
    for (auto& [k, v] : values_) {
      if (k != key) continue;
      if (T* p = std::get_if<T>(&v)) return *p;
      throw std::logic_error("argument `" + std::string(key) + "` has another type");
    }
    throw std::logic_error("no argument `" + std::string(key) + "`");
  }
  template <class T>
  T take(std::string_view key) {
    return std::move(get<T>(key));
  }

 private:
  std::vector<std::pair<std::string_view, ArgValue>> values_;
};

// Reads one argument. Fails, naming the command and the key, when the call
// carried raw bytes, when a required key is missing, or when the value does
// not fit the kind (saying what was wrong with it).
Result<ArgValue> read_command_argument(const shell::CommandRequest& request, std::string_view command,
                                       std::string_view key, ArgKind kind);

// Every argument of the command, in table order; the first failure wins.
Result<CommandArgs> read_command_arguments(const shell::CommandRequest& request, const CommandSpec& desc);

}  // namespace quenza::lib
