/*
 * Turns the service's JSON answers into outcome and row structs, and turns those structs back into
 * JSON for the page. On the way in, a public reader picks the type, read_one or read_many hands
 * the text to the JSON library, and the matching read overload uses the code in a field table to
 * choose where a value goes. On the way out, the to_json overloads write the keys by hand. A new
 * field therefore has to be added to the enum, the table, the switch and the writer.
 */
#include "cloud/publications/publication_records.h"

#include "json/json.h"
#include "json/read_text.h"

namespace quenza::cloud::publications {
namespace {

using json::FieldSpec;
using json::Node;
using json::ReadContext;
using json::RecordSpec;

// The codes tie a table entry to a case in read_outcome. Both outcome tables share them, with
// kFlag standing for a different key in each.
enum OutcomeField : int { kSlug, kStatus, kFlag };

// The flag is not marked required, so an answer without it leaves the struct's default of false.
// Its entry lists a camelCase and a snake_case spelling, while to_json writes the camelCase one.
constexpr FieldSpec kPublishFields[] = {
    {"slug", true, kSlug}, {"status", true, kStatus}, {"oldAddressStillLive", false, kFlag, "old_address_still_live"}};
constexpr RecordSpec kPublishSpec{"struct PublishOutcome", kPublishFields, 2, "struct PublishOutcome with 3 elements"};

constexpr FieldSpec kRegenerateFields[] = {{"slug", true, kSlug}, {"status", true, kStatus}, {"unchanged", false, kFlag}};
constexpr RecordSpec kRegenerateSpec{"struct RegenerateOutcome", kRegenerateFields, 2,
                                     "struct RegenerateOutcome with 3 elements"};

enum RowField : int {
  kRBoardId, kRBoardName, kRPublisherName, kRPublisherEmail, kRTeamId, kRTeamName,
  kRSlug, kRStatus, kRPublishedAt, kRUpdatedAt,
};
constexpr FieldSpec kRowFields[] = {
    {"boardId", true, kRBoardId, "board_id"},
    {"boardName", false, kRBoardName, "board_name"},
    {"publisherName", false, kRPublisherName, "publisher_name"},
    {"publisherEmail", false, kRPublisherEmail, "publisher_email"},
    {"teamId", false, kRTeamId, "team_id"},
    {"teamName", false, kRTeamName, "team_name"},
    {"slug", true, kRSlug},
    {"status", true, kRStatus},
    {"publishedAt", true, kRPublishedAt, "published_at"},
    {"updatedAt", true, kRUpdatedAt, "updated_at"},
};
constexpr RecordSpec kRowSpec{"struct PublicationListRow", kRowFields, 10, "struct PublicationListRow with 10 elements"};

enum StateField : int { kSTeamId, kSTeamName, kSIsTeamAdmin, kSSlug, kSStatus, kSPublishedAt, kSUpdatedAt };
// No field is marked required here: keys that do not arrive leave the optionals empty and
// isTeamAdmin false.
constexpr FieldSpec kStateFields[] = {
    {"teamId", false, kSTeamId, "team_id"},
    {"teamName", false, kSTeamName, "team_name"},
    {"isTeamAdmin", false, kSIsTeamAdmin, "is_team_admin"},
    {"slug", false, kSSlug},
    {"status", false, kSStatus},
    {"publishedAt", false, kSPublishedAt, "published_at"},
    {"updatedAt", false, kSUpdatedAt, "updated_at"},
};
constexpr RecordSpec kStateSpec{"struct BoardPublishStateRow", kStateFields, 0,
                                "struct BoardPublishStateRow with 7 elements"};

// Both outcomes: the address, its state and the one flag `Flag`.
template <auto Flag, class T>
bool read_outcome(const Node& n, const RecordSpec& record, T& out, ReadContext& ctx) {
  // Flag is a pointer to member fixed at compile time, so one body fills either struct. The
  // default case takes kFlag, so a field added to a table without a case of its own would be read
  // as the boolean.
  return json::read_object(n, record, ctx, [&](const FieldSpec& f, const Node& v) {
    switch (f.code) {
      case kSlug: return json::read_string(v, out.slug, ctx);
      case kStatus: return json::read_string(v, out.status, ctx);
      default: return json::read_bool(v, out.*Flag, ctx);
    }
  });
}

bool read(const Node& n, PublishOutcome& out, ReadContext& ctx) {
  return read_outcome<&PublishOutcome::oldAddressStillLive>(n, kPublishSpec, out, ctx);
}

bool read(const Node& n, RegenerateOutcome& out, ReadContext& ctx) {
  return read_outcome<&RegenerateOutcome::unchanged>(n, kRegenerateSpec, out, ctx);
}

bool read(const Node& n, PublicationListRow& out, ReadContext& ctx) {
  // The optional columns use read_opt_string and the others read_string, in step with the required
  // marks in kRowFields. updatedAt is the default case, so a new code without a case would
  // overwrite it.
  return json::read_object(n, kRowSpec, ctx, [&](const FieldSpec& f, const Node& v) {
    switch (f.code) {
      case kRBoardId: return json::read_string(v, out.boardId, ctx);
      case kRBoardName: return json::read_opt_string(v, out.boardName, ctx);
      case kRPublisherName: return json::read_opt_string(v, out.publisherName, ctx);
      case kRPublisherEmail: return json::read_opt_string(v, out.publisherEmail, ctx);
      case kRTeamId: return json::read_opt_string(v, out.teamId, ctx);
      case kRTeamName: return json::read_opt_string(v, out.teamName, ctx);
      case kRSlug: return json::read_string(v, out.slug, ctx);
      case kRStatus: return json::read_string(v, out.status, ctx);
      case kRPublishedAt: return json::read_string(v, out.publishedAt, ctx);
      default: return json::read_string(v, out.updatedAt, ctx);
    }
  });
}

bool read(const Node& n, BoardPublishStateRow& out, ReadContext& ctx) {
  return json::read_object(n, kStateSpec, ctx, [&](const FieldSpec& f, const Node& v) {
    switch (f.code) {
      case kSTeamId: return json::read_opt_string(v, out.teamId, ctx);
      case kSTeamName: return json::read_opt_string(v, out.teamName, ctx);
      case kSIsTeamAdmin: return json::read_bool(v, out.isTeamAdmin, ctx);
      case kSSlug: return json::read_opt_string(v, out.slug, ctx);
      case kSStatus: return json::read_opt_string(v, out.status, ctx);
      case kSPublishedAt: return json::read_opt_string(v, out.publishedAt, ctx);
      default: return json::read_opt_string(v, out.updatedAt, ctx);
    }
  });
}

// The call to read is resolved by the type of out. The overloads sit in an unnamed namespace,
// where argument-dependent lookup does not find them, so a new one must be declared above this
// template.
template <class T>
Result<T> read_one(std::string_view text) {
  return json::read_text<T>(text, [](const Node& n, T& out, ReadContext& c) { return read(n, out, c); });
}

template <class T>
Result<std::vector<T>> read_many(std::string_view text) {
  return json::read_list_text<T>(text, [](const Node& n, T& row, ReadContext& c) { return read(n, row, c); });
}

// An absent value becomes null rather than a left-out key, so the page finds the same keys in each
// object.
void opt(json::Writer& w, std::string_view key, const std::optional<std::string>& v) {
  w.key(key);
  if (v) w.string(*v);
  else w.null();
}

// Writes into the caller's writer instead of returning text, so that the list version can put many
// rows into one array.
void write_row(json::Writer& w, const PublicationListRow& v) {
  w.begin_object();
  w.key("boardId");
  w.string(v.boardId);
  opt(w, "boardName", v.boardName);
  opt(w, "publisherName", v.publisherName);
  opt(w, "publisherEmail", v.publisherEmail);
  opt(w, "teamId", v.teamId);
  opt(w, "teamName", v.teamName);
  w.key("slug");
  w.string(v.slug);
  w.key("status");
  w.string(v.status);
  w.key("publishedAt");
  w.string(v.publishedAt);
  w.key("updatedAt");
  w.string(v.updatedAt);
  w.end_object();
}

// The flag's key is a parameter because it is what differs between the two outcomes. Slug a-b,
// status x and unchanged true give {"slug":"a-b","status":"x","unchanged":true}.
std::string outcome_json(std::string_view slug, std::string_view status, std::string_view flag_key, bool flag) {
  json::Writer w;
  w.begin_object();
  w.key("slug");
  w.string(slug);
  w.key("status");
  w.string(status);
  w.key(flag_key);
  w.boolean(flag);
  w.end_object();
  return w.take();
}

}  // namespace

Result<PublishOutcome> read_publish_outcome(std::string_view text) { return read_one<PublishOutcome>(text); }
Result<RegenerateOutcome> read_regenerate_outcome(std::string_view text) { return read_one<RegenerateOutcome>(text); }
Result<std::vector<PublicationListRow>> read_publication_rows(std::string_view text) {
  return read_many<PublicationListRow>(text);
}
Result<std::vector<BoardPublishStateRow>> read_publish_state_rows(std::string_view text) {
  return read_many<BoardPublishStateRow>(text);
}

std::string to_json(const PublishOutcome& v) {
  return outcome_json(v.slug, v.status, "oldAddressStillLive", v.oldAddressStillLive);
}

std::string to_json(const RegenerateOutcome& v) { return outcome_json(v.slug, v.status, "unchanged", v.unchanged); }

// An empty list gives [] and not null.
std::string to_json(const std::vector<PublicationListRow>& rows) {
  json::Writer w;
  w.begin_array();
  for (const auto& r : rows) write_row(w, r);
  w.end_array();
  return w.take();
}

// Takes one row although the reader returns a list, so the caller picks the row. A
// default-constructed row gives six nulls and isTeamAdmin false.
std::string to_json(const BoardPublishStateRow& v) {
  json::Writer w;
  w.begin_object();
  opt(w, "teamId", v.teamId);
  opt(w, "teamName", v.teamName);
  w.key("isTeamAdmin");
  w.boolean(v.isTeamAdmin);
  opt(w, "slug", v.slug);
  opt(w, "status", v.status);
  opt(w, "publishedAt", v.publishedAt);
  opt(w, "updatedAt", v.updatedAt);
  w.end_object();
  return w.take();
}

}  // namespace quenza::cloud::publications
