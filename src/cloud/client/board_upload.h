// Whole-board uploads: through the save and create procedures, and the
// legacy three-request path for a backend without the create procedure.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "cloud/client/board_fetch.h"
#include "cloud/client/cloud_client.h"
#include "cloud/client/cloud_error.h"
#include "model/cloud_board.h"

namespace quenza::cloud {

struct BoardUploadOutcome {
  std::string board_id;
  std::int32_t sync_version = 0;
};

std::atomic<bool>& upsert_rpc_missing();

std::optional<CloudError> parse_rpc_refusal(std::string_view text);
std::optional<std::pair<std::int64_t, std::int64_t>> parse_sync_conflict_details(std::string_view text);

std::optional<std::int32_t> value_as_sync_version(const boost::json::value& v);
// The new version in a procedure's answer: the `sync_version` member where
// there is one, else the value itself (number, numeric string, [n], [{...}]).
std::optional<std::int32_t> sync_version_in_answer(const boost::json::value& v);

boost::json::array elements_to_rpc_json(const std::vector<CloudElement>& elements);

CloudResult<std::int32_t> fetch_sync_version(const CloudClient& client, std::string_view access_token,
                                             std::string_view board_id);
// The PATCH body of a board's viewport: the zoom and pan it has (a value
// that is not finite as null) and, where given, its sort key.
std::string viewport_patch_body(const model::CloudBoard& board, const std::optional<std::string>& sort_key);
CloudResult<Done> patch_viewport(const CloudClient& client, std::string_view access_token, std::string_view board_id,
                                 const model::CloudBoard& board);

CloudResult<BoardUploadOutcome> upload_board_via_rpc(std::string_view access_token, const CloudClient& client,
                                                     const model::CloudBoard& board,
                                                     const std::vector<CloudElement>& elements, bool allow_delete_all);
CloudResult<BoardUploadOutcome> upload_board_data(const CloudClient& client, std::string_view access_token,
                                                  const model::CloudBoard& board,
                                                  const std::vector<CloudElement>& elements);
CloudResult<BoardUploadOutcome> upload_board_legacy(std::string_view access_token, const CloudClient& client,
                                                    const model::CloudBoard& board,
                                                    const std::vector<CloudElement>& elements);

// The current UTC time as RFC 3339 with "+00:00".
std::string soft_delete_timestamp();

}  // namespace quenza::cloud
