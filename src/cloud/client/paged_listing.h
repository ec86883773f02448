// The PostgREST pager and the board listing.
//
// A listing is read in pages of 1,000 rows through the range protocol; the
// first request asks for the exact count, and the result says whether the
// rows are known to be the whole listing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/client/cloud_client.h"
#include "cloud/client/cloud_error.h"
#include "model/cloud_board.h"

namespace quenza::cloud {

inline constexpr std::uint64_t kPageSize = 1000;
inline constexpr std::uint64_t kMaxPages = 1000;

// What the backend was found to lack (false at start, never reset).
std::atomic<bool>& is_template_column_missing();
std::atomic<bool>& sort_key_column_missing();

struct PagedQuery {
  std::string url;        // table, select, filters and order already in it
  std::string list_name;  // for log lines and errors
  std::uint64_t page_size = kPageSize;
  std::uint64_t max_pages = kMaxPages;
};

// Reads one page's body and appends its rows; answers how many it read, or
// the reader's error text.
using PageReader = std::function<Result<std::size_t>(std::string_view body)>;

// The rows are the reader's; the pager answers whether they are known to be
// complete, with the exact count when the backend gave one.
struct PagedVerdict {
  bool complete = false;
  std::optional<std::uint64_t> total;
  std::uint64_t rows = 0;
};
CloudResult<PagedVerdict> list_paged(const CloudClient& client, std::string_view access_token, const PagedQuery& query,
                             const PageReader& read_page);

template <class Row>
struct PagedRows {
  std::vector<Row> rows;
  bool complete = false;
};

std::optional<std::uint64_t> content_range_total(std::string_view value);
bool is_missing_column_error(const CloudError& error, std::string_view column);

// `except` is more of the query, already encoded (a filter leaving out rows
// the caller holds), or empty.
std::string board_list_url(const CloudClient& client, const std::optional<std::string>& watermark,
                           std::string_view columns, std::string_view except = {});
CloudResult<std::vector<model::CloudBoard>> list_boards_paged(const CloudClient& client,
                                                              std::string_view access_token, std::string url);
CloudResult<std::vector<model::CloudBoard>> list_cloud_boards(const CloudClient& client,
                                                              std::string_view access_token,
                                                              const std::optional<std::string>& watermark,
                                                              std::string_view except = {});

}  // namespace quenza::cloud
