// Board order reaches the cloud as sort keys: boards whose key is still to
// be sent carry placementPending in boards.json, and every full sync offers
// their keys in bulk through set_board_sort_keys.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cloud/client/cloud_client.h"
#include "core/result.h"
#include "data_roots/data_roots.h"
#include "model/boards_list.h"
#include "storage/sync_state.h"

namespace quenza::cloud::sync {

struct SortKeyOffer {
  std::string boardId;
  std::string cloudId;
  std::string sortKey;
};

// The offers of a board list, at most one per cloud id (the later board in
// list order wins).
std::vector<SortKeyOffer> collect_sort_key_offers(const model::BoardList& list, const storage::SyncState& state,
                                                  const std::optional<std::string>& current_user);

struct SortKeysUnavailableAnswer {};
using SortKeyAnswer = std::variant<std::vector<std::string>, SortKeysUnavailableAnswer, CloudError>;
SortKeyAnswer send_board_sort_keys(const CloudClient& client, std::string_view access_token,
                                   const std::vector<SortKeyOffer>& offers);

// Never ends the run: an error text is only for the run's log line. Blocking.
Result<void> push_board_sort_keys(const data_roots::DataRoots& roots, const CloudClient& client,
                                  std::string_view access_token, const model::BoardList& list,
                                  const storage::SyncState& state);

}  // namespace quenza::cloud::sync
