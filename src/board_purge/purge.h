// Removing boards from one data root with what belongs only to them: their
// files, the images no remaining board uses, their queued offline
// operations and the pending sync operations naming them. The callers have
// already taken the boards out of boards.json, which is never touched here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "core/result.h"
#include "images/images.h"

namespace quenza::board_purge {

struct PurgeReport {
  std::uint64_t images_deleted = 0;
  std::uint64_t skipped_unsafe_ids = 0;
  std::uint64_t queued_ops_dropped = 0;
  std::uint64_t pending_ops_dropped = 0;
  bool sweep_failed = false;
  bool operator==(const PurgeReport&) const = default;
};

using ImageRefs = images::ImageRefs;

// `survivors`: every id still listed in the root; `extra_ids`: further ids
// (cloud ids) by which pending sync operations may name the purged boards.
Result<PurgeReport> purge_boards(const std::filesystem::path& root,
                                 const std::vector<std::string>& purge_ids,
                                 const std::vector<std::string>& survivors,
                                 const std::vector<std::string>& extra_ids);

// True when every listed board was scanned (a missing file is a failure).
bool collect_boards_image_refs(const std::filesystem::path& boards_dir,
                               const std::vector<std::string>& board_ids, ImageRefs& refs);
inline void add_image_ref(ImageRefs& refs, std::string_view text) {
  images::insert_image_ref(refs, text);
}

bool pending_operation_survives_purge(const std::vector<std::string>& ids,
                                      const boost::json::value& operation);

}  // namespace quenza::board_purge
