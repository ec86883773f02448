/*
 * Uploads a board and its elements, choosing among three routes. A board with a cloudId goes to
 * save_board_atomic with the version it expects to replace; one without goes to
 * upsert_board_atomic, or to the three-request legacy path once that procedure is found missing.
 * After either procedure succeeds, patch_viewport sends zoom, pan and sort key separately, and its
 * failure is only logged. Process-wide flags remember which procedure or columns the database
 * lacks, so later uploads skip requests known to fail. Refusals are read from the error body
 * before falling back to the HTTP status.
 */
#include "cloud/client/board_upload.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>

#include <boost/json.hpp>

#include "board_order/sort_keys.h"
#include "cloud/client/paged_listing.h"
#include "json/json.h"
#include "logging/format.h"
#include "logging/log.h"
#include "security/security.h"

namespace quenza::cloud {
namespace {

// Used both when the missing column is discovered and when the flag already records it, so the
// user sees one wording.
constexpr std::string_view kTemplateColumnMessage =
    "This account's database is missing the boards.is_template column, so templates cannot be synced. Apply "
    "migration 20260929120000_boards_is_template.sql, then sign in again.";

bool ok_status(std::uint16_t s) { return s >= 200 && s <= 299; }

// The cast matters: std::isspace is undefined for negative values, which a plain char holding a
// non-ASCII byte can be.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// After trimming, the whole text must be one optional sign and digits: " -12 " gives -12 and "+7"
// gives 7, while "", "-" and "1.5" give nothing.
std::optional<std::int64_t> read_signed(std::string_view s) {
  s = trim(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  unsigned __int128 n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
    // Allows one more than INT64_MAX because the lowest negative value has that magnitude. Testing
    // after each digit also stops a very long number before the 128-bit total could wrap.
    if (n > static_cast<unsigned __int128>(INT64_MAX) + 1) return std::nullopt;
  }
  // 9223372036854775808 is valid only with a minus sign in front.
  if (!negative && n > static_cast<unsigned __int128>(INT64_MAX)) return std::nullopt;
  // Negates in 128 bits, since that largest magnitude doesn't fit a signed 64-bit integer before
  // the sign is applied.
  return negative ? static_cast<std::int64_t>(-static_cast<__int128>(n)) : static_cast<std::int64_t>(n);
}

// JSON has no spelling for NaN or infinity, so those go out as null.
boost::json::value number_or_null(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

// An element row's kind, geometry, order, lock and data, as both upload
// paths send them after the row's ids.
void put_element_fields(boost::json::object& row, const CloudElement& e) {
  row.emplace("element_type", e.elementType);
  row.emplace("x", number_or_null(e.x));
  row.emplace("y", number_or_null(e.y));
  row.emplace("width", number_or_null(e.width));
  row.emplace("height", number_or_null(e.height));
  row.emplace("rotation", number_or_null(e.rotation));
  row.emplace("z_index", e.zIndex);
  row.emplace("locked", e.locked);
  // The element's own sync version and timestamps are not sent by either path.
  row.emplace("data", e.data);
}

}  // namespace

// Shared by all uploads in the process and set when the backend reports the procedure missing.
// Nothing here clears it, so the legacy path stays in use until the process ends or a caller
// resets it through the reference.
std::atomic<bool>& upsert_rpc_missing() {
  static std::atomic<bool> flag{false};
  return flag;
}

// Reads details such as "expected=5, actual=7" into {5, 7}. The order is free, other pieces are
// ignored, and a repeated key takes its last value.
std::optional<std::pair<std::int64_t, std::int64_t>> parse_sync_conflict_details(std::string_view text) {
  // The outer optional records that the key appeared, the inner one that its number could be read.
  // "expected=abc" fills only the outer, and both levels are needed for a result.
  std::optional<std::optional<std::int64_t>> expected, actual;
  while (true) {
    auto comma = text.find(',');
    // With no comma left, find gives npos and substr takes the rest, so the last piece is handled
    // before the loop ends.
    std::string_view piece = trim(text.substr(0, comma));
    // 9 and 7 are the lengths of the two prefixes; they must change with the text.
    if (piece.starts_with("expected=")) expected = read_signed(piece.substr(9));
    else if (piece.starts_with("actual=")) actual = read_signed(piece.substr(7));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (!expected || !actual || !*expected || !*actual) return std::nullopt;
  return std::pair{**expected, **actual};
}

// Turns the error bodies the procedures and table raise on purpose into specific errors. Nullopt
// means not recognised, and callers then build an error from the status. They must call this
// before moving the body away, because that is the text read here.
std::optional<CloudError> parse_rpc_refusal(std::string_view text) {
  std::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  if (ec || !v.is_object()) return std::nullopt;
  const auto& obj = v.as_object();
  auto m = obj.if_contains("message");
  if (!m || !m->is_string()) return std::nullopt;
  std::string_view message = m->as_string();
  auto details = obj.if_contains("details");
  // Details that are absent or not a string count as empty, so the refusal is still recognised by
  // its message.
  std::string_view details_text = details && details->is_string() ? std::string_view(details->as_string()) : "";
  constexpr std::string_view kPrefix = "Board not found or access denied";
  // Matched as a prefix because an id may follow: "Board not found or access denied: abc" yields
  // "abc", and without a colon the detail stays empty. The messages below must match in full.
  if (message.starts_with(kPrefix)) {
    std::string_view rest = message.substr(kPrefix.size());
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
    std::string out;
    if (rest.starts_with(":")) out = std::string(trim(rest.substr(1)));
    return CloudError::board_not_found(std::move(out));
  }
  // The flag tells a parent that would form a cycle (true) from one that is invalid (false).
  if (message == "board_parent_cycle") return CloudError::parent_refused(true, std::string(details_text));
  if (message == "invalid_parent_board") return CloudError::parent_refused(false, std::string(details_text));
  if (message == "sync_version_conflict") {
    auto pair = parse_sync_conflict_details(details_text);
    // A conflict with unreadable details is still reported as a conflict, with -1 standing for
    // both versions.
    return CloudError::sync_version_conflict(pair ? pair->first : -1, pair ? pair->second : -1);
  }
  return std::nullopt;
}

// Accepts integers and integer text, so 7 and "7" both give 7. A floating-point 7.0 is refused,
// and so is 2147483648, one past the 32-bit range.
std::optional<std::int32_t> value_as_sync_version(const boost::json::value& v) {
  std::optional<std::int64_t> n;
  if (v.is_int64()) n = v.as_int64();
  else if (v.is_uint64()) n = v.as_uint64() <= INT64_MAX ? std::optional<std::int64_t>(v.as_uint64()) : std::nullopt;
  else if (v.is_string()) n = read_signed(v.as_string());
  if (!n || *n < INT32_MIN || *n > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*n);
}

// The lenient reader for the create procedure's answer: a bare number, numeric text, an object, or
// the first item of an array holding one of these. Thus 4, "4", [4] and [{"sync_version":4}] all
// give 4, and [] gives nothing.
std::optional<std::int32_t> sync_version_in_answer(const boost::json::value& v) {
  auto from_object = [](const boost::json::object& o) -> std::optional<std::int32_t> {
    // The named member first: an element count or a digit-only id sorts
    // before it and must not be taken for the version.
    if (auto sv = o.if_contains("sync_version")) return value_as_sync_version(*sv);
    // Without the named member, the first usable value in key order wins: {"b":7,"a":"x"} skips
    // "a" and gives 7. Sorting makes the choice independent of the order in the answer. The views
    // and pointers refer to o, which outlives them.
    std::vector<std::pair<std::string_view, const boost::json::value*>> members;
    for (const auto& kv : o) members.emplace_back(kv.key(), &kv.value());
    std::sort(members.begin(), members.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto& [k, val] : members)
      if (auto n = value_as_sync_version(*val)) return n;
    return std::nullopt;
  };
  if (v.is_number() || v.is_string()) return value_as_sync_version(v);
  if (v.is_array()) {
    const auto& a = v.as_array();
    if (a.empty()) return std::nullopt;
    // Only the first item is looked at; a nested array such as [[4]] gives nothing.
    if (auto n = value_as_sync_version(a[0])) return n;
    if (a[0].is_object()) return from_object(a[0].as_object());
    return std::nullopt;
  }
  if (v.is_object()) return from_object(v.as_object());
  return std::nullopt;
}

namespace {
// Only a version the answer states as such: a bare number or numeric text,
// or a `sync_version` member.
std::optional<std::int32_t> explicit_sync_version(const boost::json::value& v) {
  // Unwraps at most one array level by pointer, without copying. Unlike sync_version_in_answer it
  // gives nothing for {"count":5}, so the caller reads the version from the backend instead of
  // taking a count for it.
  const boost::json::value* x = &v;
  if (x->is_array()) {
    if (x->as_array().empty()) return std::nullopt;
    x = &x->as_array()[0];
  }
  if (x->is_number() || x->is_string()) return value_as_sync_version(*x);
  if (x->is_object())
    if (auto sv = x->as_object().if_contains("sync_version")) return value_as_sync_version(*sv);
  return std::nullopt;
}
}  // namespace

// Rows carry no board or user id; the procedure receives the board once, as p_board_id. An empty
// list gives an empty array.
boost::json::array elements_to_rpc_json(const std::vector<CloudElement>& elements) {
  boost::json::array out;
  out.reserve(elements.size());
  for (const auto& e : elements) {
    boost::json::object row;
    // Ten is the id plus the nine members put_element_fields adds.
    row.reserve(10);
    row.emplace("id", e.id);
    put_element_fields(row, e);
    out.emplace_back(std::move(row));
  }
  return out;
}

// Reads the version strictly: a missing, repeated or non-integer member is an error naming the
// cause. Every row is checked although only the first one's version is returned.
CloudResult<std::int32_t> fetch_sync_version(const CloudClient& client, std::string_view access_token,
                                             std::string_view board_id) {
  HttpRequest r = rest_request(client, "GET", "/boards?id=eq." + std::string(board_id) + "&select=sync_version",
                               access_token);
  auto sent = send_request(client.http, r, "fetching sync_version");
  if (!sent) return std::move(sent).error();
  HttpResponse& res = sent->response;
  if (!ok_status(res.status)) return cloud_error_from_status(res.status, std::move(res.body));
  auto doc = json::parse_strict(res.body);
  auto bad = [](std::string why) { return CloudError::unknown(format("Failed to parse sync_version response: {}", why)); };
  if (!doc) return bad(doc.message());
  const json::Node& root = doc->root();
  if (!root.is_array()) return bad("not a JSON array");
  std::optional<std::int32_t> first;
  for (const auto& row : root.array()) {
    if (!row.is_object()) return bad("a row is not an object");
    std::optional<std::int32_t> value;
    for (const auto& m : row.object()) {
      if (m.key != "sync_version") continue;
      if (value) return bad("sync_version given twice");
      // Numeric text is refused here although value_as_sync_version would take it, because the
      // column is read directly.
      if (m.value.kind != json::Kind::Int || m.value.i < INT32_MIN || m.value.i > INT32_MAX)
        return bad("sync_version is not a 32-bit integer");
      value = static_cast<std::int32_t>(m.value.i);
    }
    if (!value) return bad("missing field `sync_version`");
    if (!first) first = value;
  }
  // An empty array comes with a success status, so the 404 is made up here to let callers treat it
  // like other missing boards.
  if (!first)
    return CloudError::with_status(CloudErrorKind::NotFound, 404,
                                   format("Board not found after RPC upload: {}", board_id));
  return *first;
}

// Writes only the fields that are present, since a PATCH leaves unnamed columns alone. A board
// with just panX gives a body with just pan_x, and nothing set gives an empty object.
std::string viewport_patch_body(const model::CloudBoard& board, const std::optional<std::string>& sort_key) {
  json::Writer w;
  w.begin_object();
  auto number = [&](std::string_view k, double v) {
    w.key(k);
    w.number(v);
  };
  if (board.zoom) number("zoom", *board.zoom);
  if (board.panX) number("pan_x", *board.panX);
  if (board.panY) number("pan_y", *board.panY);
  if (sort_key) {
    w.key("sort_key");
    w.string(*sort_key);
  }
  w.end_object();
  return w.take();
}

// Sends zoom, pan and a usable sort key in one PATCH, and succeeds without a request when there is
// nothing to send. A missing sort_key column costs one retry, then the shared flag keeps the key
// out of later calls.
CloudResult<Done> patch_viewport(const CloudClient& client, std::string_view access_token, std::string_view board_id,
                                 const model::CloudBoard& board) {
  std::optional<std::string> key;
  // The key stays unset if it is absent, empty, malformed or known to have no column. Zoom and pan
  // still go out in these cases.
  if (board.sortKey && !board.sortKey->empty()) {
    if (!board_order::is_valid_sort_key(*board.sortKey)) {
      log::warn(kClientLog, "Not sending board {}'s malformed sort key {}", board_id,
                board_order::truncate_for_log(*board.sortKey));
    } else if (!sort_key_column_missing()) {
      key = *board.sortKey;
    }
  }
  if (!board.zoom && !board.panX && !board.panY && !key) return Done{};
  auto attempt = [&](bool with_key) -> CloudResult<Done> {
    HttpRequest r = rest_request(client, "PATCH", "/boards?id=eq." + std::string(board_id), access_token);
    set_json_body(r, viewport_patch_body(board, with_key ? key : std::nullopt));
    auto sent = send_request(client.http, r, "patching viewport");
    if (!sent) return std::move(sent).error();
    if (ok_status(sent->response.status)) return Done{};
    return cloud_error_from_status(sent->response.status, std::move(sent->response.body));
  };
  auto first = attempt(true);
  // Retries only if a key was sent and the backend complained about that column; success and other
  // errors are returned as they are.
  if (first || !key || !is_missing_column_error(first.error(), "sort_key")) return first;
  // exchange returns the old value, so when several uploads hit this together only the one that
  // flips the flag logs the warning.
  if (!sort_key_column_missing().exchange(true))
    log::warn(kClientLog, "boards.sort_key is missing from this database; board order will not sync until 20261018205755_board_sort_key.sql is applied");
  return attempt(false);
}

// Saves or creates the board in one procedure call. allow_delete_all counts only for a board that
// has a cloudId; the create branch sends false whatever was passed.
CloudResult<BoardUploadOutcome> upload_board_via_rpc(std::string_view access_token, const CloudClient& client,
                                                     const model::CloudBoard& board,
                                                     const std::vector<CloudElement>& elements,
                                                     bool allow_delete_all) {
  if (!board.userId) return CloudError::unknown("Board is missing user_id, cannot upload");
  // A board without a cloudId is created under its local id, so both names refer to the same id
  // afterwards.
  const std::string id = board.cloudId ? *board.cloudId : board.id;
  if (auto v = security::validate_id(id, "board"); !v) return CloudError::unknown(v.message());
  boost::json::value parent = board.parentId ? boost::json::value(*board.parentId) : boost::json::value(nullptr);

  if (board.cloudId) {
    // Sends the version this copy is based on, which lets the procedure answer
    // sync_version_conflict if the stored one differs; parse_rpc_refusal turns that into its own
    // error.
    boost::json::object params{{"p_board_id", id},
                               {"p_board_name", board.name},
                               {"p_parent_id", parent},
                               {"p_settings", boost::json::object()},
                               {"p_elements", elements_to_rpc_json(elements)},
                               {"p_expected_sync_version", board.syncVersion}};
    // PostgREST picks a procedure by its argument names, so an ordinary save doesn't name this
    // argument at all.
    if (allow_delete_all) params["p_allow_delete_all"] = true;
    log::debug(kClientLog, "RPC upload for board {}: p_expected_sync_version={}", id, board.syncVersion);
    HttpRequest r = rest_request(client, "POST", "/rpc/save_board_atomic", access_token);
    set_json_body(r, boost::json::serialize(params));
    auto sent = send_request(client.http, r, "calling save_board_atomic");
    if (!sent) return std::move(sent).error();
    HttpResponse& res = sent->response;
    if (!ok_status(res.status)) {
      log::error(kClientLog, "save_board_atomic failed for board {}: HTTP {} - {}", id, res.status, res.body);
      // The refusal is tried first because it says more than the status, and because the next line
      // moves the body away.
      if (auto refusal = parse_rpc_refusal(res.body)) return std::move(*refusal);
      return cloud_error_from_status(res.status, std::move(res.body));
    }
    // The procedure's own answer names the version it wrote; a later read
    // could see another device's save instead and take it for ours.
    std::optional<std::int32_t> version;
    {
      std::error_code ec;
      auto answer = boost::json::parse(trim(res.body), ec);
      if (!ec) version = explicit_sync_version(answer);
    }
    // An empty body or an answer such as {"id":5} states no version, so it is read back with a
    // second request.
    if (!version) {
      auto fetched = fetch_sync_version(client, access_token, id);
      if (!fetched) return std::move(fetched).error();
      version = *fetched;
    }
    // The content is already saved at this point. Returning an error would make the caller treat
    // the whole upload as failed, so a lost viewport is only logged.
    if (auto p = patch_viewport(client, access_token, id, board); !p)
      log::warn(kClientLog, "Viewport PATCH failed for board {} after RPC upload: {}", id, fmt_cloud_error(p.error()));
    log::info(kClientLog, "RPC upload succeeded: board_id={}, elements={}, new_sync_version={}", id, elements.size(),
              *version);
    return BoardUploadOutcome{id, *version};
  }

  if (upsert_rpc_missing()) return upload_board_legacy(access_token, client, board, elements);
  // Stops a template before the request once the column is known to be missing; ordinary boards go
  // on.
  if (board.isTemplate.value_or(false) && is_template_column_missing())
    return CloudError::unknown(std::string(kTemplateColumnMessage));
  // No expected version is sent, unlike in the save above. p_is_template is true or null, never
  // false, so an ordinary board makes no statement about it.
  boost::json::object params{{"p_board_id", id},
                             {"p_board_name", board.name},
                             {"p_parent_id", parent},
                             {"p_settings", nullptr},
                             {"p_elements", elements_to_rpc_json(elements)},
                             {"p_allow_delete_all", false},
                             {"p_is_template", board.isTemplate.value_or(false) ? boost::json::value(true)
                                                                                : boost::json::value(nullptr)}};
  HttpRequest r = rest_request(client, "POST", "/rpc/upsert_board_atomic", access_token);
  set_json_body(r, boost::json::serialize(params));
  auto sent = send_request(client.http, r, "calling upsert_board_atomic");
  if (!sent) return std::move(sent).error();
  HttpResponse& res = sent->response;
  if (!ok_status(res.status)) {
    // Works on a lower-cased copy so the match ignores case while the log keeps the original.
    // PGRST202 is PostgREST's code for a function it can't find; asking for the procedure's name
    // as well keeps an unrelated 404 from switching paths.
    std::string lowered = res.body;
    for (char& c : lowered)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (res.status == 404 && lowered.find("pgrst202") != std::string::npos &&
        lowered.find("upsert_board_atomic") != std::string::npos) {
      // Set before falling back, so later creates go straight to the legacy path without repeating
      // this request.
      upsert_rpc_missing() = true;
      log::warn(kClientLog, "upsert_board_atomic is not deployed on this database; falling back to the legacy three-request upload for the rest of this session. Apply migration 20261018071545_upsert_board_atomic.sql to close the #3204 window.");
      return upload_board_legacy(access_token, client, board, elements);
    }
    log::error(kClientLog, "upsert_board_atomic failed for board {}: HTTP {} - {}", id, res.status, res.body);
    if (auto refusal = parse_rpc_refusal(res.body)) return std::move(*refusal);
    return cloud_error_from_status(res.status, std::move(res.body));
  }
  std::error_code ec;
  auto answer = boost::json::parse(trim(res.body), ec);
  std::optional<std::int32_t> version;
  // Uses the lenient reader, and there is no second request as in the save branch: an answer
  // without a usable version is an error.
  if (!ec) version = sync_version_in_answer(answer);
  if (!version)
    return CloudError::unknown(format("upsert_board_atomic returned a body that is not a sync_version: {}", res.body));
  if (auto p = patch_viewport(client, access_token, id, board); !p)
    log::warn(kClientLog, "Viewport PATCH failed for board {} after create RPC: {}", id, fmt_cloud_error(p.error()));
  log::info(kClientLog, "Create RPC upload succeeded: board_id={}, elements={}, new_sync_version={}", id,
            elements.size(), *version);
  return BoardUploadOutcome{id, *version};
}

CloudResult<BoardUploadOutcome> upload_board_data(const CloudClient& client, std::string_view access_token,
                                                  const model::CloudBoard& board,
                                                  const std::vector<CloudElement>& elements) {
  // Passing false leaves p_allow_delete_all out of a save, so this entry point never asks to clear
  // a board.
  return upload_board_via_rpc(access_token, client, board, elements, false);
}

// Formats the current UTC time with the shortest fraction of 0, 3, 6 or 9 digits that loses
// nothing. 250,000,000 ns gives ".250", 250,000 ns gives ".000250", 1,500 ns gives ".000001500",
// and a whole second gives none.
std::string soft_delete_timestamp() {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto ns = duration_cast<nanoseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ns / 1'000'000'000);
  long frac = static_cast<long>(ns % 1'000'000'000);
  std::tm tm{};
  // gmtime_r fills the local tm instead of a shared static one, so concurrent uploads don't
  // disturb each other. It yields UTC, which the fixed "+00:00" relies on.
  gmtime_r(&secs, &tm);
  char base[32];
  std::strftime(base, sizeof base, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = base;
  if (frac) {
    char digits[16];
    if (frac % 1'000'000 == 0) std::snprintf(digits, sizeof digits, ".%03ld", frac / 1'000'000);
    else if (frac % 1000 == 0) std::snprintf(digits, sizeof digits, ".%06ld", frac / 1000);
    else std::snprintf(digits, sizeof digits, ".%09ld", frac);
    out += digits;
  }
  return out + "+00:00";
}

namespace {

// Undoes one soft delete by matching its exact timestamp, so elements the user deleted earlier,
// under other stamps, stay deleted. Returns how many rows came back.
Result<std::size_t> restore_soft_deleted_elements(std::string_view access_token, const CloudClient& client,
                                                  const std::string& id, const std::string& timestamp) {
  if (auto v = security::validate_id(id, "board"); !v) return std::move(v).error();
  if (auto v = security::validate_timestamp(timestamp); !v) return std::move(v).error();
  // "+" in a query is a space to the server: the value must be encoded.
  HttpRequest r = rest_request(client, "PATCH",
                               "/elements?board_id=eq." + id + "&deleted_at=eq." + percent_encode(timestamp),
                               access_token);
  // Makes the answer list the changed rows, which is what the count below is taken from.
  r.headers.emplace_back("Prefer", "return=representation");
  set_json_body(r, R"({"deleted_at":null})");
  auto sent = client.http.send(r);
  if (!sent) return fail(format("Network error restoring elements: {}", sent.message()));
  if (!ok_status(sent->response.status))
    return fail(format("Restore failed with status: {}", status_with_reason(sent->response.status)));
  std::error_code ec;
  auto v = boost::json::parse(sent->response.body, ec);
  // After a success status an unreadable body counts as 0 restored, not as a failure.
  return !ec && v.is_array() ? v.as_array().size() : 0;
}

}  // namespace

// Uploads in three separate requests: upsert the board row, soft-delete its live elements, insert
// the new ones. No transaction spans them, so the order matters and a refused insert is undone by
// a further request.
CloudResult<BoardUploadOutcome> upload_board_legacy(std::string_view access_token, const CloudClient& client,
                                                    const model::CloudBoard& board,
                                                    const std::vector<CloudElement>& elements) {
  if (!board.userId) return CloudError::unknown("Board is missing user_id, cannot upload");
  const std::string id = board.cloudId ? *board.cloudId : board.id;
  // The new version is worked out here, not by the server: 4 becomes 5, is written in the row and
  // is returned as the outcome.
  const std::int32_t version = board.syncVersion + 1;
  if (board.isTemplate.value_or(false) && is_template_column_missing())
    return CloudError::unknown(std::string(kTemplateColumnMessage));
  if (auto v = security::validate_id(id, "board"); !v) return CloudError::unknown(v.message());

  boost::json::object row;
  row.emplace("id", id);
  row.emplace("name", board.name);
  row.emplace("user_id", *board.userId);
  row.emplace("sync_version", version);
  row.emplace("updated_at", board.updatedAt);
  row.emplace("parent_id", board.parentId ? boost::json::value(*board.parentId) : boost::json::value(nullptr));
  // Absent values are left out, not sent as null, because an upsert updates only the columns it is
  // given and so keeps the stored viewport.
  if (board.zoom) row.emplace("zoom", number_or_null(*board.zoom));
  if (board.panX) row.emplace("pan_x", number_or_null(*board.panX));
  if (board.panY) row.emplace("pan_y", number_or_null(*board.panY));
  // Named only for templates, so ordinary boards still upload to a database without the column.
  if (board.isTemplate.value_or(false)) row.emplace("is_template", true);
  HttpRequest up = rest_request(client, "POST", "/boards", access_token);
  // merge-duplicates turns the POST into an upsert, so a board row that already exists is updated
  // instead of causing a conflict.
  up.headers.emplace_back("Prefer", "resolution=merge-duplicates,return=representation");
  set_json_body(up, boost::json::serialize(row));
  auto sent = send_request(client.http, up, "uploading board");
  if (!sent) return std::move(sent).error();
  if (HttpResponse& res = sent->response; !ok_status(res.status)) {
    log::error(kClientLog, "Board upload failed: {} - {}", res.status, res.body);
    if (auto refusal = parse_rpc_refusal(res.body)) return std::move(*refusal);
    CloudError e = cloud_error_from_status(res.status, std::move(res.body));
    // Records the missing column, so the next template is refused before a request is made.
    if (is_missing_column_error(e, "is_template")) {
      is_template_column_missing() = true;
      return CloudError::unknown(std::string(kTemplateColumnMessage));
    }
    return e;
  }

  // Made once and used for both the delete and a later restore, which finds its rows by this exact
  // text.
  const std::string stamp = soft_delete_timestamp();
  // The is.null filter leaves rows deleted earlier with their old stamp. Without it they would
  // take the new one, and a restore would bring them back too.
  HttpRequest del = rest_request(client, "PATCH", "/elements?board_id=eq." + id + "&deleted_at=is.null", access_token);
  set_json_body(del, boost::json::serialize(boost::json::object{{"deleted_at", stamp}}));
  auto deleted = send_request(client.http, del, "deleting elements");
  if (!deleted) return std::move(deleted).error();
  if (HttpResponse& res = deleted->response; !ok_status(res.status)) {
    log::error(kClientLog, "Failed to delete existing elements for board {}: {} - {}", id, res.status, res.body);
    return cloud_error_from_status(res.status, std::move(res.body));
  }

  // An empty board is finished after the delete.
  if (!elements.empty()) {
    boost::json::array rows;
    rows.reserve(elements.size());
    for (const auto& e : elements) {
      boost::json::object r;
      r.emplace("id", e.id);
      r.emplace("board_id", id);
      r.emplace("user_id", e.userId);
      put_element_fields(r, e);
      // An element that was already stored has just been soft-deleted above; the explicit null
      // makes the upsert bring it back to life.
      r.emplace("deleted_at", nullptr);
      rows.emplace_back(std::move(r));
    }
    HttpRequest ins = rest_request(client, "POST", "/elements", access_token);
    ins.headers.emplace_back("Prefer", "resolution=merge-duplicates");
    set_json_body(ins, boost::json::serialize(rows));
    auto inserted = send_request(client.http, ins, "inserting elements");
    if (!inserted) return std::move(inserted).error();
    if (HttpResponse& res = inserted->response; !ok_status(res.status)) {
      log::error(kClientLog, "Element upload failed: {} - {}", res.status, res.body);
      log::warn(kClientLog, "Attempting to restore soft-deleted elements after upload failure...");
      // Whether or not the restore works, the caller gets the insert's error; the restore's result
      // goes only to the log.
      auto restored = restore_soft_deleted_elements(access_token, client, id, stamp);
      if (restored) log::info(kClientLog, "Restored {} elements after upload failure", *restored);
      else log::error(kClientLog, "Failed to restore elements after upload failure: {}. Board {} may be in inconsistent state!",
                      restored.message(), id);
      return cloud_error_from_status(res.status, std::move(res.body));
    }
  }
  log::info(kClientLog, "Uploaded board data (legacy path): board_id={}, elements={}, sync_version={}", id,
            elements.size(), version);
  return BoardUploadOutcome{id, version};
}

}  // namespace quenza::cloud
