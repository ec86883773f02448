// Boards from earlier versions can still name a picture by its bare file
// name although the picture reached the object store long ago. Before such
// a board's pictures are uploaded, the backend's element rows are read and
// each bare name whose row holds a storage path ending in that very name
// adopts the path, so the picture is not uploaded a second time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "cloud/client/cloud_client.h"
#include "model/board_data.h"

namespace quenza::cloud::sync {

// The number of adopted sources (the board is changed in place), or none
// when nothing was looked up or the lookup failed. Blocking.
std::optional<std::size_t> reconcile_legacy_srcs(const CloudClient& client, std::string_view access_token,
                                                 model::BoardData& board, bool skip);

}  // namespace quenza::cloud::sync
