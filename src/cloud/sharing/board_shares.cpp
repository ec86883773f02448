#include "cloud/sharing/board_shares.h"

#include <boost/json.hpp>

#include "cloud/sharing/edge_answers.h"
#include "json/parse.h"
#include "json/read.h"
#include "logging/format.h"
#include "logging/log.h"

namespace quenza::cloud::sharing {
namespace {

constexpr std::string_view kFunction = "manage-board-shares";

std::optional<std::string> string_member(const json::Node& object, std::string_view key) {
  // The last of a repeated key, as a JSON object reader would keep it.
  std::optional<std::string> found;
  for (const auto& m : object.object())
    if (m.key == key) found = json::lenient_string(m.value);
  return found;
}

// Unicode white space (the ASCII blanks, NEL, NBSP and the other spaces of
// the Zs, Zl and Zp categories) in UTF-8.
constexpr std::string_view kUnicodeSpaces[] = {
    "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83",
    "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a",
    "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); }

// The length of the white space `t` starts with (`at_end`: ends with), one
// character of it.
std::size_t space_at(std::string_view t, bool at_end) {
  if (t.empty()) return 0;
  if (is_ascii_space(at_end ? t.back() : t.front())) return 1;
  for (auto sp : kUnicodeSpaces)
    if (at_end ? t.ends_with(sp) : t.starts_with(sp)) return sp.size();
  return 0;
}

// Unicode white space trimmed from either end.
std::string_view trim_unicode_space(std::string_view s) {
  while (std::size_t n = space_at(s, false)) s.remove_prefix(n);
  while (std::size_t n = space_at(s, true)) s.remove_suffix(n);
  return s;
}

// A 2xx answer ({success, data?, message?}); `data` null counts as absent.
// The tree points into the body, which must outlive it.
struct ShareAnswer {
  json::Document doc;
  const json::Node* data = nullptr;  // in the document's arena
};

Result<ShareAnswer> read_share_answer(const std::string& body) {
  auto doc = json::parse_strict(body);
  if (!doc) return fail(format("Failed to parse response: {}", doc.message()));
  enum { kSuccess, kData, kMessage };
  static constexpr json::FieldSpec fields[] = {
      {"success", true, kSuccess}, {"data", false, kData}, {"message", false, kMessage}};
  static constexpr json::RecordSpec spec{"struct EdgeBoardShareResponse", fields, 1,
                                         "struct EdgeBoardShareResponse with 3 elements"};
  const json::Node& root = doc->root();
  json::ReadContext ctx;
  if (!root.is_object()) {
    ctx.invalid_type(root, spec.name);
    return fail(format("Failed to parse response: {}", ctx.error().message));
  }
  const json::Node* data = nullptr;
  bool good = json::read_members(root.object(), spec, ctx, [&](const json::FieldSpec& f, const json::Node& v) {
    if (f.code == kSuccess) {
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
  return ShareAnswer{std::move(doc).value(), data};
}

Result<HttpResponse> call(const CloudClient& client, std::string_view access_token, const boost::json::object& body) {
  HttpRequest r = function_request(client, "POST", kFunction, access_token);
  set_json_body(r, boost::json::serialize(body));
  return send_sharing_request(client, r);
}

Error refused(std::string_view action, std::string_view fallback, const std::string& body) {
  log::debug(kSharingLog, "{} board share failed: {}", action, body);
  return fail(edge_error_message(body, fallback));
}

}  // namespace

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
  std::string_view trimmed = trim_unicode_space(email);
  if (trimmed.empty() || trimmed.find('@') == std::string_view::npos || trimmed.size() > 254)
    return fail("Invalid email address");
  return std::string(trimmed);
}

Result<void> check_share_access_level(std::string_view access_level) {
  if (access_level != "view" && access_level != "edit") return fail("Invalid access level. Must be 'view' or 'edit'");
  return ok();
}

Result<void> check_new_board_share(const NewBoardShare& share) {
  TRY(check_share_id(share.boardId, "Invalid board ID format"));
  TRY(check_share_email(share.email));
  return ok();
}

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
  if (!answer.data) return fail("No data in response");
  return board_share_from_json(*answer.data);
}

Result<std::vector<BoardShare>> list_board_shares(const CloudClient& client, std::string_view access_token,
                                                  std::string_view board_id) {
  TRY(check_share_id(board_id, "Invalid board ID format"));
  auto response = TRY(call(client, access_token, {{"action", "list"}, {"board_id", board_id}}));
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
