/*
 * Reads a PostgREST table in ranged pages, judges whether the rows gathered are the whole listing,
 * and builds the board listing on top of that. The board query's columns are chosen first, then
 * turned into a URL, and the request loop hands each successful page body to a reader that parses
 * and stores the rows. The loop uses the number of rows read so far as the next offset, so a
 * reader must report exactly how many it consumed. Two process-wide atomic flags remember columns
 * the database lacks, so later listings leave them out from the start.
 */
#include "cloud/client/paged_listing.h"

#include "logging/format.h"
#include "logging/log.h"
#include "model/json_io.h"

namespace quenza::cloud {
namespace {

bool visible_ascii(std::string_view v) {
  for (unsigned char c : v)
    if (!((c >= 0x20 && c <= 0x7E) || c == '\t')) return false;
  return true;
}

// A header with control or non-ASCII bytes counts as no header, so the listing goes on without an
// exact count instead of failing.
std::optional<std::uint64_t> total_of(const HttpResponse& response) {
  auto header = response.header("content-range");
  if (!header || !visible_ascii(*header)) return std::nullopt;
  return content_range_total(*header);
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::atomic<bool>& is_template_column_missing() {
  static std::atomic<bool> flag{false};
  return flag;
}
std::atomic<bool>& sort_key_column_missing() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::optional<std::uint64_t> content_range_total(std::string_view value) {
  auto slash = value.rfind('/');
  std::string_view part = slash == std::string_view::npos ? value : value.substr(slash + 1);
  while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
  while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic wraps silently. At n =
    // 1844674407370955161 a digit 5 still fits in 64 bits and a digit 6 does not.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

// The message is lower-cased but the column is not, so callers must pass the column in lower case.
// A 400 that merely names the column is not enough; one of the marks must appear too.
bool is_missing_column_error(const CloudError& error, std::string_view column) {
  if (error.kind != CloudErrorKind::ClientError || error.status != 400) return false;
  std::string text = lower_ascii(error.message);
  if (text.find(column) == std::string::npos) return false;
  for (std::string_view mark : {"42703", "pgrst204", "does not exist", "could not find"})
    if (text.find(mark) != std::string::npos) return true;
  return false;
}

// With 2,500 rows and an exact count, the ranges asked are 0-999, 1000-1999 and 2000-2999. The
// third brings 500 rows, gathered reaches 2,500 and the verdict is complete.
CloudResult<PagedVerdict> list_paged(const CloudClient& client, std::string_view access_token, const PagedQuery& query,
                             const PageReader& read_page) {
  std::uint64_t gathered = 0;
  std::optional<std::uint64_t> total;
  std::uint64_t requests = 0;
  // Captures by reference, so it reports total and gathered as they stand when it is called.
  auto verdict = [&](bool complete) { return PagedVerdict{complete, total, gathered}; };
  for (;;) {
    if (requests >= query.max_pages) {
      log::error(kClientLog, "List {}: pagination exceeded {} pages ({} rows fetched); refusing to return a partial result",
                 query.list_name, query.max_pages, gathered);
      return CloudError::unknown(format("List {} exceeded {} pages", query.list_name, query.max_pages));
    }
    // Range ends are inclusive, hence the minus one. Starting from gathered rather than a page
    // number leaves no gap when the server returns fewer rows than asked: after 500 rows for 0-999
    // the next range is 500-1499.
    const std::uint64_t start = gathered, end = start + query.page_size - 1;
    const bool first = requests == 0;
    ++requests;
    HttpRequest r;
    r.method = "GET";
    r.url = query.url;
    r.timeout = client.timeout;
    add_apikey_header(r, client.publishable_key);
    add_bearer(r, access_token);
    r.headers.emplace_back("Range-Unit", "items");
    r.headers.emplace_back("Range", format("{}-{}", start, end));
    if (first) r.headers.emplace_back("Prefer", "count=exact");
    auto sent = send_request(client.http, r);
    if (!sent) return std::move(sent).error();
    HttpResponse& response = sent->response;
    if (response.status == 416) {
      if (!total) total = total_of(response);
      if (total && gathered >= *total) return verdict(true);
      log::warn(kClientLog, "List {}: 416 with no usable exact count ({} rows fetched) -- treating the result as possibly truncated",
                query.list_name, gathered);
      return verdict(false);
    }
    if (response.status < 200 || response.status > 299) {
      log::error(kClientLog, "List {} failed: {} - {}", query.list_name, response.status, response.body);
      return cloud_error_from_status(response.status, std::move(response.body));
    }
    if (!total) total = total_of(response);
    auto rows = read_page(response.body);
    if (!rows) return CloudError::unknown(format("Failed to parse {} response: {}", query.list_name, rows.message()));
    gathered += *rows;
    if (*rows == 0) {
      // An absent total also differs from zero here, so only an explicit count of 0 makes an empty
      // first page complete.
      if (first && total != std::optional<std::uint64_t>(0)) {
        log::warn(kClientLog, "List {}: empty first page with no exact count -- cannot tell an empty account from a request that returned nothing, so the result is not treated as complete",
                  query.list_name);
        return verdict(false);
      }
      return verdict(true);
    }
    // With a count, a short page proves nothing by itself; reading goes on until the count is
    // reached.
    if (total) {
      if (gathered >= *total) return verdict(true);
      continue;
    }
    if (*rows < query.page_size) {
      log::warn(kClientLog, "List {}: no exact count available; stopped on a short page ({} rows) \u2014 result assumed complete but truncation cannot be ruled out",
                query.list_name, gathered);
      return verdict(false);
    }
  }
}

// The fixed order by id keeps successive ranges consistent with each other. The watermark is
// encoded because a timestamp may hold a plus sign, which a query string can read as a space;
// columns and except go in as given.
std::string board_list_url(const CloudClient& client, const std::optional<std::string>& watermark,
                           std::string_view columns, std::string_view except) {
  std::string url = client.project_url + "/rest/v1/boards?select=" + std::string(columns) +
                    "&deleted_at=is.null&order=id";
  if (watermark) url += "&updated_at=gt." + percent_encode(*watermark);
  if (!except.empty()) url += "&" + std::string(except);
  return url;
}

// If a later page fails, the boards gathered so far are dropped and only the error is returned.
CloudResult<std::vector<model::CloudBoard>> list_boards_paged(const CloudClient& client,
                                                              std::string_view access_token, std::string url) {
  std::vector<model::CloudBoard> boards;
  PagedQuery query{std::move(url), "boards"};
  auto done = list_paged(client, access_token, query, [&](std::string_view body) -> Result<std::size_t> {
    auto rows = model::from_text<std::vector<model::CloudBoard>>(body);
    if (!rows) return std::move(rows).error();
    std::size_t n = rows->size();
    for (auto& b : *rows) boards.push_back(std::move(b));
    return n;
  });
  if (!done) return std::move(done).error();
  return boards;
}

CloudResult<std::vector<model::CloudBoard>> list_cloud_boards(const CloudClient& client,
                                                              std::string_view access_token,
                                                              const std::optional<std::string>& watermark,
                                                              std::string_view except) {
  static constexpr std::string_view kBase = "id,name,sync_version,updated_at,parent_id,user_id";
  // An error may reveal just one missing column, so each attempt can drop one. If both are
  // missing, the first attempt sets one flag, the second sets the other, and the third asks for
  // the base columns alone.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string columns(kBase);
    if (!is_template_column_missing()) columns += ",is_template";
    if (!sort_key_column_missing()) columns += ",sort_key";
    auto rows = list_boards_paged(client, access_token, board_list_url(client, watermark, columns, except));
    if (rows) return rows;
    std::atomic<bool>* flag = nullptr;
    std::string_view column;
    if (is_missing_column_error(rows.error(), "is_template")) {
      flag = &is_template_column_missing();
      column = "is_template";
    } else if (is_missing_column_error(rows.error(), "sort_key")) {
      flag = &sort_key_column_missing();
      column = "sort_key";
    } else {
      return rows;
    }
    // exchange returns the previous value, so when several listings hit the same gap only the
    // first logs it.
    if (!flag->exchange(true))
      log::warn(kClientLog, "boards.{} is missing from this database; dropping it from the board-list projection for this session",
                column);
  }
  return list_boards_paged(client, access_token, board_list_url(client, watermark, kBase, except));
}

}  // namespace quenza::cloud
