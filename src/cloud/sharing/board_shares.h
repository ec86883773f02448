// Sharing a board with another account by e-mail: create, list, change and
// revoke, each one call of the edge function "manage-board-shares", which
// owns the share records and decides who may do what.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/client/cloud_client.h"
#include "core/result.h"
#include "json/node.h"
#include "json/writer.h"

namespace quenza::cloud::sharing {

// One direct share as the page gets it.
struct BoardShare {
  std::string id;
  std::string boardId;
  std::string sharedWithId;
  std::string sharedWithEmail;
  std::optional<std::string> sharedWithName;
  std::string accessLevel = "view";
  std::string createdAt;
  bool operator==(const BoardShare&) const = default;
};

// Never fails: a missing key, or a value that is not a string, takes the
// field's default (empty text, no name, access "view").
BoardShare board_share_from_json(const json::Node& node);
void write_board_share(json::Writer& w, const BoardShare& share);

// The checks made before a token is asked for.
// The address trimmed of white space: non-empty, with "@", at most 254 bytes.
Result<std::string> check_share_email(std::string_view email);
Result<void> check_share_access_level(std::string_view access_level);

struct NewBoardShare {
  std::string boardId;
  std::string email;  // as the page gave it; trimmed before it is sent
  std::optional<std::string> accessLevel;
};

// The whole command after its token: checks, request, answer.
Result<BoardShare> create_board_share(const CloudClient& client, std::string_view access_token,
                                      const NewBoardShare& share);
Result<std::vector<BoardShare>> list_board_shares(const CloudClient& client, std::string_view access_token,
                                                  std::string_view board_id);
Result<void> update_board_share(const CloudClient& client, std::string_view access_token,
                                std::string_view share_id, std::string_view access_level);
Result<void> delete_board_share(const CloudClient& client, std::string_view access_token,
                                std::string_view share_id);

// The input checks of each command, in the order the commands make them.
Result<void> check_new_board_share(const NewBoardShare& share);
Result<void> check_board_share_update(std::string_view share_id, std::string_view access_level);

}  // namespace quenza::cloud::sharing
