/*
 * Turns the four board-share commands into POST requests to one edge function, which tells them
 * apart by the `action` text in the JSON body. A command checks its id before anything is sent;
 * `call` then posts the body, and the HTTP status decides between success and refusal. Create and
 * list go on to read the answer, first its envelope with read_share_answer and then the shares
 * inside with board_share_from_json, while update and delete stop at the status. Nothing is kept
 * between calls.
 */
#include "cloud/sharing/board_shares.h"

#include <boost/json.hpp>

#include "cloud/sharing/edge_answers.h"
#include "json/parse.h"
#include "json/read.h"
#include "json/read_text.h"
#include "logging/format.h"
#include "logging/log.h"
#include "model/email.h"

namespace quenza::cloud::sharing {
namespace {

constexpr std::string_view kFunction = "manage-board-shares";

// Walks the whole member list instead of stopping at the first match: {"id":"a","id":"b"} gives
// "b". With no such key the result is empty and the caller picks the default. `object` must really
// be an object, which board_share_from_json checks first.
std::optional<std::string> string_member(const json::Node& object, std::string_view key) {
  // The last of a repeated key, as a JSON object reader would keep it.
  std::optional<std::string> found;
  for (const auto& m : object.object())
    if (m.key == key) found = json::lenient_string(m.value);
  return found;
}

// A 2xx answer ({success, data?, message?}); `data` null counts as absent.
// The tree points into the body, which must outlive it.
struct ShareAnswer {
  json::Document doc;
  const json::Node* data = nullptr;  // in the document's arena
};

// Strict about the envelope, where board_share_from_json is lenient about the share inside it: a
// body that is not JSON, or a `success` that is not a boolean, fails the whole answer. `data` is
// only located here, not read, so its shape is left to the caller.
Result<ShareAnswer> read_share_answer(const std::string& body) {
  auto doc = json::parse_strict(body);
  if (!doc) return fail(format("Failed to parse response: {}", doc.message()));
  enum { kSuccess, kData, kMessage };
  static constexpr json::FieldSpec fields[] = {
      {"success", true, kSuccess}, {"data", false, kData}, {"message", false, kMessage}};
  static constexpr json::RecordSpec record{"struct EdgeBoardShareResponse", fields, 1,
                                           "struct EdgeBoardShareResponse with 3 elements"};
  json::ReadContext ctx;
  const json::Node* data = nullptr;
  bool good = json::read_object(doc->root(), record, ctx, [&](const json::FieldSpec& f, const json::Node& v) {
    if (f.code == kSuccess) {
      // Read for its type alone. The callers have already judged the outcome by the HTTP status,
      // and the value goes no further.
      bool success = false;
      return json::read_bool(v, success, ctx);
    }
    if (f.code == kMessage) {
      std::optional<std::string> message;
      return json::read_opt_string(v, message, ctx);
    }
    if (!v.is_null()) data = &v;
    return true;
  });
  if (!good) return fail(format("Failed to parse response: {}", ctx.error().message));
  // `data` was taken before the document moves into the answer. It stays valid because it points
  // at a node in the arena, which goes along with the document, and not at the local `doc`.
  return ShareAnswer{std::move(doc).value(), data};
}

Result<HttpResponse> call(const CloudClient& client, std::string_view access_token, const boost::json::object& body) {
  HttpRequest r = function_request(client, "POST", kFunction, access_token);
  set_json_body(r, boost::json::serialize(body));
  return send_sharing_request(client, r);
}

// The raw body goes to the debug log, while the returned error carries only the function's own
// `error` text or the fallback. `action` appears in the log line alone.
Error refused(std::string_view action, std::string_view fallback, const std::string& body) {
  log::debug(kSharingLog, "{} board share failed: {}", action, body);
  return fail(edge_error_message(body, fallback));
}

}  // namespace

// A node that is not an object gives a share with all defaults, so a listing keeps an entry for
// it: `data` of [5] becomes one share with an empty id and access "view".
BoardShare board_share_from_json(const json::Node& node) {
  BoardShare s;
  if (!node.is_object()) return s;
  s.id = string_member(node, "id").value_or("");
  s.boardId = string_member(node, "board_id").value_or("");
  s.sharedWithId = string_member(node, "shared_with_id").value_or("");
  s.sharedWithEmail = string_member(node, "shared_with_email").value_or("");
  s.sharedWithName = string_member(node, "shared_with_name");
  s.accessLevel = string_member(node, "access_level").value_or("view");
  s.createdAt = string_member(node, "created_at").value_or("");
  return s;
}

// The keys are camelCase here but snake_case in board_share_from_json, so this output cannot be
// read back with that function: it would find no "board_id" and leave boardId empty.
void write_board_share(json::Writer& w, const BoardShare& s) {
  w.begin_object();
  w.key("id");
  w.string(s.id);
  w.key("boardId");
  w.string(s.boardId);
  w.key("sharedWithId");
  w.string(s.sharedWithId);
  w.key("sharedWithEmail");
  w.string(s.sharedWithEmail);
  w.key("sharedWithName");
  if (s.sharedWithName) w.string(*s.sharedWithName);
  else w.null();
  w.key("accessLevel");
  w.string(s.accessLevel);
  w.key("createdAt");
  w.string(s.createdAt);
  w.end_object();
}

Result<std::string> check_share_email(std::string_view email) {
  return std::string(TRY(model::typed_email_address(email)));
}

Result<void> check_share_access_level(std::string_view access_level) {
  if (access_level != "view" && access_level != "edit") return fail("Invalid access level. Must be 'view' or 'edit'");
  return ok();
}

// The trimmed address is dropped here. create_board_share therefore repeats the check to get the
// text it sends, and the two must keep the same order to report the same first error.
Result<void> check_new_board_share(const NewBoardShare& share) {
  TRY(check_share_id(share.boardId, "Invalid board ID format"));
  TRY(check_share_email(share.email));
  return ok();
}

// The id comes first, so when both inputs are bad the message is the one about the id.
Result<void> check_board_share_update(std::string_view share_id, std::string_view access_level) {
  TRY(check_share_id(share_id, "Invalid share ID format"));
  return check_share_access_level(access_level);
}

Result<BoardShare> create_board_share(const CloudClient& client, std::string_view access_token,
                                      const NewBoardShare& share) {
  TRY(check_share_id(share.boardId, "Invalid board ID format"));
  std::string email = TRY(check_share_email(share.email));
  auto response = TRY(call(client, access_token,
                           {{"action", "create"},
                            {"board_id", share.boardId},
                            {"email", email},
                            {"access_level", share.accessLevel.value_or("view")}}));
  if (!is_success(response.status)) return refused("Create", "Failed to create board share", response.body);
  auto answer = TRY(read_share_answer(response.body));
  // Create has to hand back the new record, so a 2xx answer with absent or null `data` is a
  // failure here. list_board_shares takes the same answer as an empty list.
  if (!answer.data) return fail("No data in response");
  return board_share_from_json(*answer.data);
}

Result<std::vector<BoardShare>> list_board_shares(const CloudClient& client, std::string_view access_token,
                                                  std::string_view board_id) {
  TRY(check_share_id(board_id, "Invalid board ID format"));
  auto response = TRY(call(client, access_token, {{"action", "list"}, {"board_id", board_id}}));
  // Unlike the other three commands, a refused listing gives a fixed text, and its body is neither
  // read nor logged.
  if (!is_success(response.status)) return fail("Failed to list board shares");
  auto answer = TRY(read_share_answer(response.body));
  std::vector<BoardShare> shares;
  if (answer.data && answer.data->is_array())
    for (const auto& item : answer.data->array()) shares.push_back(board_share_from_json(item));
  return shares;
}

Result<void> update_board_share(const CloudClient& client, std::string_view access_token,
                                std::string_view share_id, std::string_view access_level) {
  TRY(check_board_share_update(share_id, access_level));
  auto response = TRY(call(client, access_token,
                           {{"action", "update"}, {"share_id", share_id}, {"access_level", access_level}}));
  if (!is_success(response.status)) return refused("Update", "Failed to update board share", response.body);
  return ok();
}

Result<void> delete_board_share(const CloudClient& client, std::string_view access_token,
                                std::string_view share_id) {
  TRY(check_share_id(share_id, "Invalid share ID format"));
  auto response = TRY(call(client, access_token, {{"action", "delete"}, {"share_id", share_id}}));
  if (!is_success(response.status)) return refused("Delete", "Failed to delete board share", response.body);
  return ok();
}

}  // namespace quenza::cloud::sharing
