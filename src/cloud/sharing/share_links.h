// Share links: made by the edge function "create-share-link", listed from
// and deleted in the table `share_links` (the board's owner or the link's
// maker only, by the backend's rules).
//
// A link's password hash never leaves this module: the listing selects the
// column only to know whether a password is set, and the page gets a fixed
// marker in its place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/client/cloud_client.h"
#include "core/result.h"
#include "json/writer.h"

namespace quenza::cloud::sharing {

// What `passwordHash` holds for a link that has a password.
inline constexpr std::string_view kPasswordSetMarker = "password-set";

struct NewShareLink {
  std::string boardId;
  std::optional<std::string> accessLevel;       // "view" when absent
  std::optional<std::int64_t> expiresInSeconds;  // 604800 (seven days) when absent
  std::optional<std::string> password;           // sent as given, never logged
  std::optional<std::int64_t> maxUses;
};

// The made link, as the function answers it.
struct CreatedShareLink {
  std::string id;
  std::string token;
  std::string url;
  std::string accessLevel;
  std::string expiresAt;
  std::optional<std::int64_t> maxUses;
  std::string createdAt;
};

// One link of a board's listing.
struct ShareLinkDetails {
  std::string id;
  std::string boardId;
  std::string token;
  std::string accessLevel;
  std::string expiresAt;
  bool hasPassword = false;
  std::optional<std::int64_t> maxUses;
  std::int64_t useCount = 0;
  std::string createdBy;
  std::string createdAt;
};

// The function's body for a new link, defaults applied.
std::string share_link_request_body(const NewShareLink& link);

// Readers of the backend's answers (camelCase or snake_case keys).
Result<CreatedShareLink> read_created_share_link(std::string_view body);
Result<std::vector<ShareLinkDetails>> read_share_link_rows(std::string_view body);

void write_created_share_link(json::Writer& w, const CreatedShareLink& link);
void write_share_link(json::Writer& w, const ShareLinkDetails& link);

// The whole command after its token: check, request, answer.
Result<CreatedShareLink> create_share_link(const CloudClient& client, std::string_view access_token,
                                           const NewShareLink& link);
Result<std::vector<ShareLinkDetails>> list_share_links(const CloudClient& client, std::string_view access_token,
                                                       std::string_view board_id);
Result<void> delete_share_link(const CloudClient& client, std::string_view access_token,
                               std::string_view link_id);

}  // namespace quenza::cloud::sharing
