// The answers of the publication requests, read strictly (a key given twice,
// a required key missing or trailing text fail the whole answer) and written
// for the page with camelCase keys, every field present.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quenza::cloud::publications {

struct PublishOutcome {
  std::string slug;
  std::string status;
  bool oldAddressStillLive = false;
};

struct RegenerateOutcome {
  std::string slug;
  std::string status;
  bool unchanged = false;
};

struct PublicationListRow {
  std::string boardId;
  std::optional<std::string> boardName;
  std::optional<std::string> publisherName;
  std::optional<std::string> publisherEmail;
  std::optional<std::string> teamId;
  std::optional<std::string> teamName;
  std::string slug;
  std::string status;
  std::string publishedAt;
  std::string updatedAt;
};

struct BoardPublishStateRow {
  std::optional<std::string> teamId;
  std::optional<std::string> teamName;
  bool isTeamAdmin = false;
  std::optional<std::string> slug;
  std::optional<std::string> status;
  std::optional<std::string> publishedAt;
  std::optional<std::string> updatedAt;
};

// Failures are the reader's message ("missing field `slug`").
Result<PublishOutcome> read_publish_outcome(std::string_view text);
Result<RegenerateOutcome> read_regenerate_outcome(std::string_view text);
Result<std::vector<PublicationListRow>> read_publication_rows(std::string_view text);
Result<std::vector<BoardPublishStateRow>> read_publish_state_rows(std::string_view text);

std::string to_json(const PublishOutcome& v);
std::string to_json(const RegenerateOutcome& v);
std::string to_json(const std::vector<PublicationListRow>& rows);
std::string to_json(const BoardPublishStateRow& v);

}  // namespace quenza::cloud::publications
