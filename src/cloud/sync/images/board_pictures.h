// The pictures a board's image elements keep in cloud storage, brought into
// the images folder under the last part of their path, which is the name
// the page then looks for.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cloud/client/cloud_client.h"
#include "core/result.h"
#include "model/board_data.h"

namespace quenza::cloud::sync {

// The distinct cloud paths of the image elements' `src` and `thumbnailSrc`,
// in order of first use.
std::vector<std::string> board_picture_refs(const model::BoardData& board);

struct PictureOutcome {
  enum class Status {
    downloaded,       // fetched and stored now
    already_present,  // a file of that name was there; nothing fetched
    failed,           // may work on a later pull (network, server)
    refused,          // never will: a name that is not safe, or no such object
  };
  std::string path;
  Status status = Status::failed;
  std::string error;  // for failed and refused
};

// One board's pictures into `images_dir`, an outcome per reference, in the
// order of `refs`.
using BoardPictureFetch = std::function<std::vector<PictureOutcome>(
    const CloudClient& client, const std::string& access_token,
    const std::filesystem::path& images_dir, const model::BoardData& board,
    const std::vector<std::string>& refs)>;

// One picture after another through the cloud image downloads; a picture
// already in the folder costs one look at the folder.
std::vector<PictureOutcome> fetch_board_pictures(const CloudClient& client,
                                                 const std::string& access_token,
                                                 const std::filesystem::path& images_dir,
                                                 const model::BoardData& board,
                                                 const std::vector<std::string>& refs);

// What bringing one board's pictures came to. A picture that is refused
// never arrives whatever is tried, so it is no problem of the board's: only
// one that may still arrive is.
struct PicturesBrought {
  std::vector<std::string> refs;  // what the board names, in order
  std::size_t downloaded = 0;
  std::optional<std::string> problem;
};

// The board's pictures into `images_dir` (the error of resolving it fails
// every one that is named), through `fetch` (empty: fetch_board_pictures).
PicturesBrought bring_board_pictures(const Result<std::filesystem::path>& images_dir, const CloudClient& client,
                                     const std::string& access_token, const model::BoardData& board,
                                     const BoardPictureFetch& fetch = {});

}  // namespace quenza::cloud::sync
