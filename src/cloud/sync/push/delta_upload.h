// Sending only what changed: the elements saved through patches since the
// board's last complete upload and the ids removed meanwhile, through the
// backend procedure save_board_delta.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cloud/client/board_upload.h"
#include "cloud/client/cloud_client.h"
#include "cloud/sync/pull/upload_payload.h"
#include "model/board_data.h"
#include "storage/board_bookkeeping.h"

namespace quenza::cloud::sync {

struct DeltaSelection {
  std::vector<std::string> changed;  // present on the board, ascending
  std::vector<std::string> removed;  // absent from it, ascending
  // Where the board holds an element of a changed id, in board order (an id
  // the board holds twice is there twice), so that the payload is built
  // from these alone.
  std::vector<std::size_t> changed_at;
};
// None when the board must go as a whole: no cloud id, no dirty sets,
// pictures uploaded in this pass, no elements, or a dirty set that names an
// element neither present nor removed.
std::optional<DeltaSelection> resolve_dirty_delta(const model::BoardData& board,
                                                  const std::optional<storage::DirtyIdSets>& dirty,
                                                  std::uint64_t images_uploaded);

struct DeltaPayload {
  model::CloudBoard board;
  std::vector<CloudElement> changed;
};
// None when the payload lacks a changed element or holds one twice.
std::optional<DeltaPayload> build_delta_payload(const BoardUploadPayload& payload,
                                                const std::vector<std::string>& changed);

CloudResult<BoardUploadOutcome> send_board_delta(const CloudClient& client, std::string_view access_token,
                                                 const DeltaPayload& delta,
                                                 const std::vector<std::string>& removed);

// send_board_delta in its two steps: the procedure, up to the version it
// wrote, and then the viewport's PATCH with the success line (a failed PATCH
// is only logged). A caller that has work needing only the accepted version
// (the write-back) runs it beside the second step.
CloudResult<BoardUploadOutcome> save_board_delta_rows(const CloudClient& client, std::string_view access_token,
                                                      const DeltaPayload& delta,
                                                      const std::vector<std::string>& removed);
void finish_board_delta(const CloudClient& client, std::string_view access_token, const DeltaPayload& delta,
                        std::size_t removed_count, const BoardUploadOutcome& accepted);

// Whether a failed delta ends the upload (a network failure, a version
// conflict, a missing or unwritable board, a refused parent) or is retried
// as a full save.
bool delta_failure_is_final(const CloudError& error);

}  // namespace quenza::cloud::sync
