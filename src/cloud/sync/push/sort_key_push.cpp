/*
 * Offers the sort keys of boards with a pending placement to the backend and clears the marks of
 * those it answered for. push_board_sort_keys collects the offers from the list it is given, sends
 * them in chunks and, after each answer, updates a freshly loaded boards.json under its lock. A
 * backend without the needed function sets a shared flag, and while that is set nothing is sent
 * and the marks stay. An error ends the push but keeps what earlier chunks have saved.
 */
#include "cloud/sync/push/sort_key_push.h"

#include <algorithm>
#include <map>
#include <set>

#include <boost/json.hpp>

#include "board_order/sort_keys.h"
#include "cloud/client/paged_listing.h"
#include "cloud/sync/pull/pull_state.h"
#include "logging/log.h"
#include "storage/boards_list_file.h"

namespace quenza::cloud::sync {
namespace {
// The most offers in one request, and so also the most marks cleared in one write of boards.json.
constexpr std::size_t kChunk = 1000;

// Changes ASCII letters only, whatever the locale, which is enough for finding the error code and
// the function name in a reply.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
}  // namespace

std::vector<SortKeyOffer> collect_sort_key_offers(const model::BoardList& list, const storage::SyncState& state,
                                                  const std::optional<std::string>& current_user) {
  std::vector<SortKeyOffer> offers;
  // Holds positions instead of pointers, because `offers` can move its items as it grows.
  std::map<std::string, std::size_t> by_cloud_id;
  const auto& detached = state.cloudDetachedBoardIds;
  for (const auto& b : list.boards) {
    // An unset mark is skipped just like a false one.
    if (b.placementPending != true) continue;
    if (std::find(detached.begin(), detached.end(), b.id) != detached.end()) continue;
    // A board without an owner passes. One with an owner passes only while that same user is
    // signed in; otherwise it stays pending.
    if (b.userId && !b.userId->empty() && (!current_user || current_user->empty() || *current_user != *b.userId))
      continue;
    if (!b.cloudId) continue;
    if (!b.sortKey || b.sortKey->empty()) continue;
    if (!board_order::is_valid_sort_key(*b.sortKey)) {
      log::warn(kSyncLog, "Not offering board {}'s malformed sort key {} to the server", b.id,
                board_order::truncate_for_log(*b.sortKey));
      continue;
    }
    auto it = by_cloud_id.find(*b.cloudId);
    // Each cloud id is sent at most once, and the later board in the list wins. If boards a and b
    // both claim cloud board X, the single offer takes b's id and key and a keeps its mark.
    if (it != by_cloud_id.end()) {
      SortKeyOffer& earlier = offers[it->second];
      log::warn(kSyncLog, "Two local boards claim cloud board {}; sending {}'s key and leaving {} pending", *b.cloudId,
                b.id, earlier.boardId);
      earlier.boardId = b.id;
      earlier.sortKey = *b.sortKey;
      continue;
    }
    by_cloud_id.emplace(*b.cloudId, offers.size());
    offers.push_back({b.id, *b.cloudId, *b.sortKey});
  }
  return offers;
}

// The answer is one of three: the accepted cloud ids, an error, or unavailable, which is also what
// an empty list of offers gets.
SortKeyAnswer send_board_sort_keys(const CloudClient& client, std::string_view access_token,
                                   const std::vector<SortKeyOffer>& offers) {
  if (offers.empty() || sort_key_column_missing()) return SortKeysUnavailableAnswer{};
  boost::json::array items;
  for (const auto& o : offers) items.push_back(boost::json::object{{"id", o.cloudId}, {"sort_key", o.sortKey}});
  HttpRequest r = rest_request(client, "POST", "/rpc/set_board_sort_keys", access_token);
  set_json_body(r, boost::json::serialize(boost::json::object{{"p_items", std::move(items)}}));
  auto sent = send_request(client.http, r);
  if (!sent) return CloudError::network("calling set_board_sort_keys: " + sent.error().message);
  HttpResponse& res = sent->response;
  if (res.status >= 200 && res.status <= 299) {
    std::error_code ec;
    auto v = boost::json::parse(res.body, ec);
    // An unreadable reply must be an error. Taken as an empty list, it would look as if every key
    // had been refused, and the marks would be cleared.
    if (ec) return CloudError::network("reading set_board_sort_keys result: " + ec.message());
    if (!v.is_array()) return CloudError::network("reading set_board_sort_keys result: not an array of texts");
    std::vector<std::string> ids;
    for (const auto& item : v.as_array()) {
      if (!item.is_string()) return CloudError::network("reading set_board_sort_keys result: not an array of texts");
      ids.emplace_back(item.as_string());
    }
    return ids;
  }
  std::string text = lower(res.body);
  // PGRST202 is PostgREST's code for a function it cannot find. Status, code and function name
  // must all match, because the flag set here stops later sort key pushes as well.
  if (res.status == 404 && text.find("pgrst202") != std::string::npos &&
      text.find("set_board_sort_keys") != std::string::npos) {
    log::warn(kClientLog,
              "public.set_board_sort_keys is not deployed on this database; board order will not sync until "
              "20261018205755_board_sort_key.sql is applied");
    sort_key_column_missing() = true;
    return SortKeysUnavailableAnswer{};
  }
  log::error(kClientLog, "set_board_sort_keys failed: HTTP {} - {}", res.status, res.body);
  return cloud_error_from_status(res.status, std::move(res.body));
}

Result<void> push_board_sort_keys(const data_roots::DataRoots& roots, const CloudClient& client,
                                  std::string_view access_token, const model::BoardList& list,
                                  const storage::SyncState& state) {
  auto offers = collect_sort_key_offers(list, state, roots.current_user_id());
  if (offers.empty()) return ok();
  auto root = TRY(roots.current_data_root());
  std::optional<std::string> viewer = roots.current_user_id();
  std::size_t pushed = 0;
  std::vector<std::string> refused;
  // 2500 offers go out as 1000, 1000 and 500. If the second request fails, the first thousand are
  // already saved and the other 1500 stay pending.
  for (std::size_t start = 0; start < offers.size(); start += kChunk) {
    if (sort_key_column_missing()) break;
    std::vector<SortKeyOffer> chunk(offers.begin() + start,
                                    offers.begin() + std::min(offers.size(), start + kChunk));
    auto answer = send_board_sort_keys(client, access_token, chunk);
    if (std::holds_alternative<SortKeysUnavailableAnswer>(answer)) break;
    if (auto* e = std::get_if<CloudError>(&answer)) return fail(fmt_cloud_error(*e));
    const auto& accepted_ids = std::get<std::vector<std::string>>(answer);
    std::set<std::string> accepted(accepted_ids.begin(), accepted_ids.end());
    // Taken only after the answer and released at the end of each round, so no request is made
    // while the list is locked.
    auto lock = storage::lock_boards_list();
    // The list passed in may be older than the file by now, and saving it would undo changes made
    // since.
    auto fresh = TRY(storage::load_boards_list_in(root));
    for (const auto& o : chunk) {
      auto* entry = storage::find_board_entry(fresh.boards, o.boardId);
      // A key the user changed meanwhile keeps its mark for the next run.
      if (!entry || !entry->sortKey || *entry->sortKey != o.sortKey) continue;
      // Cleared for refused keys too, or they would be offered again on every run. With three
      // unchanged offers of which two are accepted, all three marks go, two count as pushed and
      // one is reported as refused.
      entry->placementPending.reset();
      if (accepted.contains(o.cloudId))
        ++pushed;
      else
        refused.push_back(o.boardId);
    }
    TRY(storage::save_boards_list_in(root, fresh, viewer));
  }
  if (pushed > 0) log::info(kSyncLog, "Pushed {} board sort key(s)", pushed);
  if (!refused.empty()) {
    std::string joined;
    for (const auto& id : refused) joined += (joined.empty() ? "" : ", ") + id;
    log::warn(kSyncLog,
              "{} board sort key(s) were refused by the server and will be replaced by the cloud's on the next pull: "
              "{}",
              refused.size(), joined);
  }
  return ok();
}

}  // namespace quenza::cloud::sync
