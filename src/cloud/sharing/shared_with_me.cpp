/*
 * Lists the boards shared with the user and opens one of them as a single JSON text. The listing
 * is one joined query whose rows are flattened into page records. Opening takes two requests in
 * turn, the board with its elements and then the user's access level, and the text is built only
 * after both succeed. Any failure ends the command with a message and no partial answer.
 */
#include "cloud/sharing/shared_with_me.h"

#include "cloud/client/board_fetch.h"
#include "cloud/sharing/edge_answers.h"
#include "json/parse.h"
#include "json/read.h"
#include "logging/format.h"

namespace quenza::cloud::sharing {
namespace {

// Nests two joins: each share brings its board, and the board its owner's profile. No user is
// named in the filter, so the query relies on the backend showing only the shares made to this
// user.
constexpr std::string_view kSharedWithMePath =
    "/board_shares?select=id,board_id,access_level,created_at,boards(name,user_id,user_profiles(display_name,email))"
    "&order=created_at.desc";

// Leaves the key out when there is no value, where write_shared_with_me_board writes a null
// ownerName. The type picks the writer at compile time: text, boolean, and anything else as a
// number.
template <class T>
void write_opt(json::Writer& w, std::string_view key, const std::optional<T>& v) {
  if (!v) return;
  w.key(key);
  if constexpr (std::is_same_v<T, std::string>) w.string(*v);
  else if constexpr (std::is_same_v<T, bool>) w.boolean(*v);
  else w.number(*v);
}

void write_cloud_board(json::Writer& w, const model::CloudBoard& b) {
  w.begin_object();
  w.key("id");
  w.string(b.id);
  write_opt(w, "cloudId", b.cloudId);
  w.key("name");
  w.string(b.name);
  w.key("syncVersion");
  w.integer(b.syncVersion);
  w.key("synced");
  w.boolean(b.synced);
  write_opt(w, "userId", b.userId);
  w.key("updatedAt");
  w.string(b.updatedAt);
  write_opt(w, "parentId", b.parentId);
  write_opt(w, "sortKey", b.sortKey);
  write_opt(w, "zoom", b.zoom);
  write_opt(w, "panX", b.panX);
  write_opt(w, "panY", b.panY);
  write_opt(w, "isTemplate", b.isTemplate);
  w.end_object();
}

void write_cloud_element(json::Writer& w, const CloudElement& e) {
  w.begin_object();
  w.key("id");
  w.string(e.id);
  w.key("boardId");
  w.string(e.boardId);
  w.key("userId");
  w.string(e.userId);
  w.key("elementType");
  w.string(e.elementType);
  w.key("x");
  w.number(e.x);
  w.key("y");
  w.number(e.y);
  w.key("width");
  w.number(e.width);
  w.key("height");
  w.number(e.height);
  w.key("rotation");
  w.number(e.rotation);
  w.key("zIndex");
  w.integer(e.zIndex);
  w.key("locked");
  w.boolean(e.locked);
  w.key("data");
  w.value(e.data);
  w.key("syncVersion");
  w.integer(e.syncVersion);
  write_opt(w, "createdAt", e.createdAt);
  write_opt(w, "updatedAt", e.updatedAt);
  w.end_object();
}

// "edit" when one of the user's shares of this board grants it. The backend
// shows a user only the shares made to them.
Result<std::string> my_access_level(const CloudClient& client, std::string_view access_token,
                                    std::string_view board_id) {
  // One "edit" row is enough, wherever it stands: "view" then "edit" gives "edit". No rows, or
  // none that says "edit", gives "view", so the lower level is the default. A refused request or a
  // body that is not a list is an error instead.
  HttpRequest r = rest_request(client, "GET", format("/board_shares?board_id=eq.{}&select=access_level", board_id),
                               access_token);
  auto response = TRY(send_sharing_request(client, r));
  if (!is_success(response.status)) return fail(fmt_cloud_error(cloud_error_from_status(response.status, response.body)));
  auto doc = json::parse_strict(response.body);
  if (!doc || !doc->root().is_array()) return fail("Failed to parse response: the share rows are not a list");
  for (const auto& row : doc->root().array()) {
    if (!row.is_object()) continue;
    for (const auto& m : row.object())
      if (m.key == "access_level" && m.value.is_string() && m.value.string() == "edit") return std::string("edit");
  }
  return std::string("view");
}

}  // namespace

std::vector<SharedWithMeBoard> shared_boards_from_rows(const std::vector<SharedWithMeRow>& rows) {
  std::vector<SharedWithMeBoard> out;
  for (const auto& row : rows) {
    if (!row.boards) continue;
    const BoardJoin& board = *row.boards;
    // Filled by position, so the order must follow the struct's fields. The owner's id stands in
    // as ownerEmail first and is replaced only if the profile has an address: user "u1" without
    // one is listed as "u1".
    SharedWithMeBoard item{row.board_id, board.name, std::nullopt, board.user_id, row.access_level, row.created_at};
    if (board.user_profiles) {
      item.ownerName = board.user_profiles->display_name;
      if (board.user_profiles->email) item.ownerEmail = *board.user_profiles->email;
    }
    out.push_back(std::move(item));
  }
  return out;
}

void write_shared_with_me_board(json::Writer& w, const SharedWithMeBoard& b) {
  w.begin_object();
  w.key("boardId");
  w.string(b.boardId);
  w.key("boardName");
  w.string(b.boardName);
  w.key("ownerName");
  if (b.ownerName) w.string(*b.ownerName);
  else w.null();
  w.key("ownerEmail");
  w.string(b.ownerEmail);
  w.key("accessLevel");
  w.string(b.accessLevel);
  w.key("sharedAt");
  w.string(b.sharedAt);
  w.end_object();
}

Result<std::vector<SharedWithMeBoard>> get_shared_with_me_boards(const CloudClient& client,
                                                                 std::string_view access_token) {
  HttpRequest r = rest_request(client, "GET", kSharedWithMePath, access_token);
  auto response = TRY(send_sharing_request(client, r));
  if (!is_success(response.status)) return fail("Failed to fetch shared boards");
  auto rows = read_shared_with_me_rows(response.body);
  if (!rows) return fail(format("Failed to parse response: {}", rows.message()));
  return shared_boards_from_rows(*rows);
}

Result<std::string> load_shared_board(const CloudClient& client, std::string_view access_token,
                                      std::string_view board_id, const LocalBoardWriter& as_local) {
  // Must come first, since both requests below use the id and my_access_level puts it into its
  // filter as it is.
  TRY(check_share_id(board_id, "Invalid board ID format"));
  auto fetched = fetch_board_data(client, access_token, board_id);
  if (!fetched) return fail(fmt_cloud_error(fetched.error()));
  // The fetch itself worked but brought no board, which is told apart from the failed fetch above.
  if (!*fetched) return fail("Board not found or access revoked");
  std::string access = TRY(my_access_level(client, access_token, board_id));
  // The first star opens the Result, the second the optional. Both names refer into `fetched`,
  // which has to live until the text is written.
  const auto& [board, elements] = **fetched;
  json::Writer w;
  w.begin_object();
  w.key("board");
  write_cloud_board(w, board);
  w.key("accessLevel");
  w.string(access);
  w.key("elements");
  w.begin_array();
  for (const auto& e : elements) write_cloud_element(w, e);
  w.end_array();
  // The board as this computer would store it, converted as the pull
  // converts it, so the page shows exactly what a pulled copy would show.
  w.key("boardData");
  // The converter's text is already JSON and goes in as it is, so it must be one complete value or
  // the whole answer breaks. `as_local` must hold a function: calling an empty std::function
  // throws.
  w.raw_value(as_local(board, elements));
  w.end_object();
  return w.take();
}

}  // namespace quenza::cloud::sharing
