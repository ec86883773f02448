/*
 * Creates share links through an edge function, and lists and deletes them through REST requests
 * on the `share_links` table. Answers are read strictly: a static field table names the accepted
 * keys, read_one drives it, and a per-type callback stores each value by its field code. The
 * readers return bare messages and the commands put "Failed to parse response" in front. On the
 * way out, the writers produce camelCase JSON in which a password shows only as a marker.
 */
#include "cloud/sharing/share_links.h"

#include <boost/json.hpp>

#include "cloud/sharing/edge_answers.h"
#include "json/parse.h"
#include "json/read.h"
#include "json/read_text.h"
#include "logging/format.h"
#include "logging/log.h"

namespace quenza::cloud::sharing {
namespace {

// The listing's columns: every one the page sees, and the hash only to tell
// whether a password is set (its value is dropped on reading).
constexpr std::string_view kLinkColumns =
    "id,board_id,token,access_level,expires_at,password_hash,max_uses,use_count,created_by,created_at";

// Null is a valid value meaning "none". On a value that cannot be read as an integer `out` keeps
// what it had, and the error is left in `ctx`.
bool read_opt_i64(const json::Node& v, std::optional<std::int64_t>& out, json::ReadContext& ctx) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  std::int64_t n = 0;
  if (!json::read_i64(v, n, ctx)) return false;
  out = n;
  return true;
}

// Fills a default-made T field by field. `on_field` gets the record, the field's table entry, the
// value and the context, and its false ends in a failure carrying the context's message. A
// half-filled record is never returned.
template <class T, class F>
Result<T> read_one(const json::Node& node, const json::RecordSpec& record, F&& on_field) {
  json::ReadContext ctx;
  T out;
  bool good = json::read_object(node, record, ctx, [&](const json::FieldSpec& f, const json::Node& v) {
    return on_field(out, f, v, ctx);
  });
  if (!good) return fail(ctx.error().message);
  return out;
}

// The codes tie each table row to a case in read_created_field. A new field needs an enumerator, a
// row and a case: without the case it would fall into `default` and overwrite createdAt. The
// element count in the spec and its text has to follow the table too.
enum CreatedField { cId, cToken, cUrl, cAccess, cExpires, cMaxUses, cCreated };
constexpr json::FieldSpec kCreatedFields[] = {
    {"id", true, cId},
    {"token", true, cToken},
    {"url", true, cUrl},
    {"accessLevel", true, cAccess, "access_level"},
    {"expiresAt", true, cExpires, "expires_at"},
    {"maxUses", false, cMaxUses, "max_uses"},
    {"createdAt", true, cCreated, "created_at"},
};
constexpr json::RecordSpec kCreatedSpec{"struct CreateShareLinkResponse", kCreatedFields, 7,
                                        "struct CreateShareLinkResponse with 7 elements"};

bool read_created_field(CreatedShareLink& l, const json::FieldSpec& f, const json::Node& v, json::ReadContext& ctx) {
  switch (f.code) {
    case cId: return json::read_string(v, l.id, ctx);
    case cToken: return json::read_string(v, l.token, ctx);
    case cUrl: return json::read_string(v, l.url, ctx);
    case cAccess: return json::read_string(v, l.accessLevel, ctx);
    case cExpires: return json::read_string(v, l.expiresAt, ctx);
    case cMaxUses: return read_opt_i64(v, l.maxUses, ctx);
    default: return json::read_string(v, l.createdAt, ctx);
  }
}

// Same scheme as CreatedField, with ten rows. The table gives the camelCase key first and the
// column's snake_case name as the alternative; the listing asks for the snake_case columns.
enum LinkField { lId, lBoard, lToken, lAccess, lExpires, lHash, lMaxUses, lUseCount, lCreatedBy, lCreated };
constexpr json::FieldSpec kLinkFields[] = {
    {"id", true, lId},
    {"boardId", true, lBoard, "board_id"},
    {"token", true, lToken},
    {"accessLevel", true, lAccess, "access_level"},
    {"expiresAt", true, lExpires, "expires_at"},
    {"passwordHash", false, lHash, "password_hash"},
    {"maxUses", false, lMaxUses, "max_uses"},
    {"useCount", true, lUseCount, "use_count"},
    {"createdBy", true, lCreatedBy, "created_by"},
    {"createdAt", true, lCreated, "created_at"},
};
constexpr json::RecordSpec kLinkSpec{"struct ShareLinkDetails", kLinkFields, 10,
                                     "struct ShareLinkDetails with 10 elements"};

bool read_link_field(ShareLinkDetails& l, const json::FieldSpec& f, const json::Node& v, json::ReadContext& ctx) {
  switch (f.code) {
    case lId: return json::read_string(v, l.id, ctx);
    case lBoard: return json::read_string(v, l.boardId, ctx);
    case lToken: return json::read_string(v, l.token, ctx);
    case lAccess: return json::read_string(v, l.accessLevel, ctx);
    case lExpires: return json::read_string(v, l.expiresAt, ctx);
    case lHash:
      // Only whether there is one; the hash itself is not kept.
      if (v.is_null()) return true;
      // A hash of an unexpected type fails the row rather than passing for a link without a
      // password.
      if (!v.is_string()) return ctx.invalid_type(v, "a string");
      l.hasPassword = true;
      return true;
    case lMaxUses: return read_opt_i64(v, l.maxUses, ctx);
    case lUseCount: return json::read_i64(v, l.useCount, ctx);
    case lCreatedBy: return json::read_string(v, l.createdBy, ctx);
    default: return json::read_string(v, l.createdAt, ctx);
  }
}

void write_opt_integer(json::Writer& w, const std::optional<std::int64_t>& v) {
  if (v) w.integer(*v);
  else w.null();
}

}  // namespace

// The result holds the password in clear, so it must not be logged. `password` and `max_uses` are
// written as explicit nulls when absent, so the body has the same five keys for any link.
std::string share_link_request_body(const NewShareLink& link) {
  boost::json::object body;
  body["board_id"] = link.boardId;
  body["access_level"] = link.accessLevel.value_or("view");
  // 7 * 24 * 3600 = 604800 seconds. The default replaces only an absent value; a given 0 is sent
  // as 0.
  body["expires_in_seconds"] = link.expiresInSeconds.value_or(604800);
  if (link.password) body["password"] = *link.password;
  else body["password"] = nullptr;
  if (link.maxUses) body["max_uses"] = *link.maxUses;
  else body["max_uses"] = nullptr;
  return boost::json::serialize(body);
}

Result<CreatedShareLink> read_created_share_link(std::string_view body) {
  auto doc = json::parse_strict(body);
  if (!doc) return fail(doc.message());
  return read_one<CreatedShareLink>(doc->root(), kCreatedSpec, read_created_field);
}

// All or nothing: one bad row fails the listing instead of being skipped. The order of the answer
// is kept, and an empty array gives an empty list.
Result<std::vector<ShareLinkDetails>> read_share_link_rows(std::string_view body) {
  auto doc = json::parse_strict(body);
  if (!doc) return fail(doc.message());
  const json::Node& root = doc->root();
  if (!root.is_array()) {
    json::ReadContext ctx;
    // Called for its effect on `ctx`: it records the type error, which the next line returns.
    ctx.invalid_type(root, "a sequence");
    return ctx.error();
  }
  std::vector<ShareLinkDetails> rows;
  std::size_t k = 0;
  for (const auto& item : root.array()) {
    auto row = read_one<ShareLinkDetails>(item, kLinkSpec, read_link_field);
    // `k` counts from zero and moves on only after a good row, so a fault in the second of three
    // rows is reported "at [1]".
    if (!row) return fail(format("{} at [{}]", row.message(), k));
    rows.push_back(std::move(row).value());
    ++k;
  }
  return rows;
}

void write_created_share_link(json::Writer& w, const CreatedShareLink& l) {
  w.begin_object();
  w.key("id");
  w.string(l.id);
  w.key("token");
  w.string(l.token);
  w.key("url");
  w.string(l.url);
  w.key("accessLevel");
  w.string(l.accessLevel);
  w.key("expiresAt");
  w.string(l.expiresAt);
  w.key("maxUses");
  write_opt_integer(w, l.maxUses);
  w.key("createdAt");
  w.string(l.createdAt);
  w.end_object();
}

// The output key is still `passwordHash`, but its value comes from the hasPassword flag: the fixed
// marker or null. The record has no hash to write.
void write_share_link(json::Writer& w, const ShareLinkDetails& l) {
  w.begin_object();
  w.key("id");
  w.string(l.id);
  w.key("boardId");
  w.string(l.boardId);
  w.key("token");
  w.string(l.token);
  w.key("accessLevel");
  w.string(l.accessLevel);
  w.key("expiresAt");
  w.string(l.expiresAt);
  w.key("passwordHash");
  if (l.hasPassword) w.string(kPasswordSetMarker);
  else w.null();
  w.key("maxUses");
  write_opt_integer(w, l.maxUses);
  w.key("useCount");
  w.integer(l.useCount);
  w.key("createdBy");
  w.string(l.createdBy);
  w.key("createdAt");
  w.string(l.createdAt);
  w.end_object();
}

Result<CreatedShareLink> create_share_link(const CloudClient& client, std::string_view access_token,
                                           const NewShareLink& link) {
  TRY(check_share_id(link.boardId, "Invalid board ID format"));
  HttpRequest r = function_request(client, "POST", "create-share-link", access_token);
  set_json_body(r, share_link_request_body(link));
  auto response = TRY(send_sharing_request(client, r));
  if (!is_success(response.status)) {
    // Only the answer is logged. The request body must stay out of this line because it carries
    // the password.
    log::debug(kSharingLog, "Create share link failed: {} - {}", response.status, response.body);
    return fail(edge_error_message(response.body, "Failed to create share link"));
  }
  auto created = read_created_share_link(response.body);
  if (!created) return fail(format("Failed to parse response: {}", created.message()));
  return created;
}

Result<std::vector<ShareLinkDetails>> list_share_links(const CloudClient& client, std::string_view access_token,
                                                       std::string_view board_id) {
  TRY(check_share_id(board_id, "Invalid board ID format"));
  // The id goes into the filter unescaped, which works because check_share_id has limited it to
  // letters, digits, "_" and "-". Rows are asked for newest first, and the reader keeps that
  // order.
  HttpRequest r = rest_request(
      client, "GET",
      format("/share_links?board_id=eq.{}&select={}&order=created_at.desc", board_id, kLinkColumns),
      access_token);
  auto response = TRY(send_sharing_request(client, r));
  if (!is_success(response.status)) return fail("Failed to list share links");
  auto rows = read_share_link_rows(response.body);
  if (!rows) return fail(format("Failed to parse response: {}", rows.message()));
  return rows;
}

Result<void> delete_share_link(const CloudClient& client, std::string_view access_token,
                               std::string_view link_id) {
  TRY(check_share_id(link_id, "Invalid link ID format"));
  HttpRequest r = rest_request(client, "DELETE", format("/share_links?id=eq.{}", link_id), access_token);
  auto response = TRY(send_sharing_request(client, r));
  // The status is the whole success condition; the body is not read, so the caller is not told
  // whether a row matched.
  if (!is_success(response.status)) return fail("Failed to delete share link");
  return ok();
}

}  // namespace quenza::cloud::sharing
