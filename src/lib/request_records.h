// The small request records that some commands take as one argument, read
// from the front end's JSON by the records' usual rules: exact camelCase keys,
// other keys skipped, the first missing required key named, null for an
// optional key meaning absent, and the positional array form accepted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lib/outgoing_message.h"
#include "core/result.h"
#include "command_args/arg_types.h"

namespace quenza::json {
struct Node;
class ReadContext;
}  // namespace quenza::json

namespace quenza::lib {

// `create_share_link`'s `request`.
struct CreateShareLinkRequest {
  std::string boardId;
  std::optional<std::string> accessLevel;
  std::optional<std::int64_t> expiresInSeconds;
  std::optional<std::string> password;
  std::optional<std::int64_t> maxUses;
  bool operator==(const CreateShareLinkRequest&) const = default;
};

// `create_board_share`'s `request`.
struct CreateBoardShareRequest {
  std::string boardId;
  std::string email;
  std::optional<std::string> accessLevel;
  bool operator==(const CreateBoardShareRequest&) const = default;
};

// One item of `backfill_cloud_thumbnails`' `candidates`.
struct ThumbnailCandidate {
  std::string id;
  std::string src;
  bool operator==(const ThumbnailCandidate&) const = default;
};

// One item of `set_board_placement`'s `siblingKeys`; "sort_key" is accepted
// for `sortKey`.
struct SortKeyItem {
  std::string id;
  std::string sortKey;
  bool operator==(const SortKeyItem&) const = default;
};

// `realtime_socket_send`'s `message`: {"type": "Text", "data": "..."} or
// {"type": "Binary", "data": [bytes 0..255]}, or the array [type, data].
using OutgoingMessage = cloud::realtime::OutgoingMessage;

bool read_record(const json::Node& n, CreateShareLinkRequest& out, json::ReadContext& ctx);
bool read_record(const json::Node& n, CreateBoardShareRequest& out, json::ReadContext& ctx);
bool read_record(const json::Node& n, ThumbnailCandidate& out, json::ReadContext& ctx);
bool read_record(const json::Node& n, SortKeyItem& out, json::ReadContext& ctx);
}  // namespace quenza::lib

namespace quenza::cloud::realtime {

bool read_record(const json::Node& n, OutgoingMessage& out, json::ReadContext& ctx);

}  // namespace quenza::cloud::realtime

namespace quenza::command_args {

template <>
inline constexpr std::string_view kRecordTs<lib::CreateShareLinkRequest> = "CreateShareLinkRequest";
template <>
inline constexpr std::string_view kRecordTs<lib::CreateBoardShareRequest> = "CreateBoardShareRequest";
template <>
inline constexpr std::string_view kRecordTs<lib::ThumbnailCandidate> = "ThumbnailCandidate";
template <>
inline constexpr std::string_view kRecordTs<lib::SortKeyItem> = "SortKeyItem";
template <>
inline constexpr std::string_view kRecordTs<lib::OutgoingMessage> = "OutgoingMessage";

}  // namespace quenza::command_args
