// Reading the backend's sharing answers: what the page gets from each shape
// of answer, and which answers are refused whole.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "cloud/sharing/board_shares.h"
#include "cloud/sharing/edge_answers.h"
#include "cloud/sharing/share_links.h"
#include "cloud/sharing/shared_with_me.h"
#include "json/parse.h"

namespace quenza::cloud::sharing {
namespace {

// Returns the exact JSON text, so comparisons with it also fix the order of the keys and how null
// is written.
std::string written(const BoardShare& s) {
  json::Writer w;
  write_board_share(w, s);
  return w.take();
}

// The code may be absent, null or a string, and unknown keys are ignored. A code of the wrong
// type, a repeated key or text after the object makes the whole body unusable, even when an error
// text could be read from it.
TEST(SharingAnswers, RefusalMessageIsTheServersErrorTextOnlyForAWellFormedBody) {
  struct Case {
    std::string body;
    std::string message;
  } cases[] = {
      {R"({"error":"Board not found","code":"BOARD_NOT_FOUND"})", "Board not found"},
      {R"(  {"error":"Too many shares created. Try again in a little while.","code":null} )",
       "Too many shares created. Try again in a little while."},
      {R"({"error":"x","extra":[1,2]})", "x"},
      {"", "fallback"},
      {"Internal Server Error", "fallback"},
      {"<html><body>502</body></html>", "fallback"},
      {R"({"message":"no error key"})", "fallback"},
      {R"({"error":42})", "fallback"},
      {R"({"error":"x","code":7})", "fallback"},
      {R"({"error":"x"} trailing)", "fallback"},
      {R"({"error":"first","error":"second"})", "fallback"},
      {R"(["error"])", "fallback"},
  };
  for (const auto& c : cases) EXPECT_EQ(edge_error_message(c.body, "fallback"), c.message) << c.body;
}

// The backend's snake_case keys come out in camelCase for the page.
TEST(SharingAnswers, BoardShareTakesDefaultsForWhatIsMissingOrMistyped) {
  auto doc = json::parse_strict(
      R"({"id":"s1","board_id":"b1","shared_with_id":"u2","shared_with_email":"b@example.com",)"
      R"("shared_with_name":"Bea","access_level":"edit","created_at":"2026-12-27T09:00:00+00:00"})");
  EXPECT_EQ(written(board_share_from_json(doc->root())),
            R"({"id":"s1","boardId":"b1","sharedWithId":"u2","sharedWithEmail":"b@example.com",)"
            R"("sharedWithName":"Bea","accessLevel":"edit","createdAt":"2026-12-27T09:00:00+00:00"})");
  // Both texts must give the same result: a number as access level and a missing one each become
  // "view", so an unreadable level never turns into "edit". A missing name is written as null,
  // other missing texts as "".
  for (const char* text : {R"({"id":"s1"})", R"({"id":"s1","access_level":3,"shared_with_name":null})"}) {
    auto partial = json::parse_strict(text);
    EXPECT_EQ(written(board_share_from_json(partial->root())),
              R"({"id":"s1","boardId":"","sharedWithId":"","sharedWithEmail":"","sharedWithName":null,)"
              R"("accessLevel":"view","createdAt":""})")
        << text;
  }
  // A root that is not an object gives a default share and no error.
  auto not_object = json::parse_strict("[1]");
  EXPECT_EQ(board_share_from_json(not_object->root()), BoardShare{});
}

// Addresses pasted from mail or chat bring blanks of every script with them.
TEST(SharingAnswers, ShareEmailLosesUnicodeBlanksAtEitherEndOnly) {
  // One typed address and what check_share_email should make of it.
  struct Case {
    std::string typed;
    std::string sent;  // empty: refused
  };
  // The literals are split because a \x escape takes in every hex digit that follows: "\xa0b"
  // would read the b of the address as part of the escape. The row ending in 0xc3 0xa9 guards
  // against trimming single bytes, as U+2029 also ends in 0xa9.
  const Case cases[] = {
      {"b@example.com", "b@example.com"},
      {" \t\r\nb@example.com\f\v ", "b@example.com"},
      {"\xc2\xa0" "b@example.com" "\xc2\x85", "b@example.com"},                      // NBSP, NEL
      {"\xe3\x80\x80\xe2\x80\x83" "b@example.com" "\xe2\x80\xa8\xe2\x80\xa9", "b@example.com"},  // U+3000 U+2003; U+2028 U+2029
      {"\xe1\x9a\x80 \xe2\x81\x9f" "b@example.com" "\xe2\x80\xaf\xe2\x80\x8a", "b@example.com"},
      {"b\xc2\xa0" "c@example.com", "b\xc2\xa0" "c@example.com"},                    // inside: kept
      {"\xe2\x80\x8b" "b@example.com", "\xe2\x80\x8b" "b@example.com"},              // zero-width space is no blank
      {"b@example.co\xc3\xa9", "b@example.co\xc3\xa9"},                              // a letter ending in 0xa9 stays
      {"\xc2\xa0\xe3\x80\x80 ", ""},
      {"no-at-sign.example.com ", ""},
  };
  for (const Case& c : cases) {
    auto sent = check_share_email(c.typed);
    if (c.sent.empty()) {
      EXPECT_FALSE(sent) << c.typed;
      // EXPECT_FALSE does not stop the test, so the message is read only if there really was a
      // refusal.
      if (!sent) { EXPECT_EQ(sent.message(), "Invalid email address"); }
    } else {
      // ASSERT leaves the test here, because *sent needs a value.
      ASSERT_TRUE(sent) << c.typed << ": " << sent.message();
      EXPECT_EQ(*sent, c.sent) << c.typed;
    }
  }
}

// Six rows give four boards in the same order: b2 has null for its board and b3 has none, so both
// are dropped without an error. The owner's email falls back to the user id, as with b4, which has
// no profile, and b5, whose email is null; a missing display name stays empty.
TEST(SharingAnswers, SharedWithMeRowsBecomeBoardsWithTheirOwner) {
  auto rows = read_shared_with_me_rows(R"([
    {"id":"1","board_id":"b1","access_level":"edit","created_at":"t3","extra":true,
     "boards":{"name":"One","user_id":"u1","user_profiles":{"display_name":"Ann","email":"ann@example.com"}}},
    {"id":"2","board_id":"b2","access_level":"view","created_at":"t2","boards":null},
    {"id":"3","board_id":"b3","access_level":"view","created_at":"t1"},
    {"id":"4","board_id":"b4","access_level":"comment","created_at":"t0",
     "boards":{"name":"Four","user_id":"u4","user_profiles":null}},
    {"id":"5","board_id":"b5","access_level":"view","created_at":"t0",
     "boards":{"name":"Five","user_id":"u5","user_profiles":{"display_name":"Fay","email":null}}},
    {"id":"6","board_id":"b6","access_level":"view","created_at":"t0",
     "boards":{"name":"Six","user_id":"u6","user_profiles":{"email":"six@example.com"}}}
  ])");
  ASSERT_TRUE(rows) << rows.message();
  std::vector<SharedWithMeBoard> expected = {
      {"b1", "One", "Ann", "ann@example.com", "edit", "t3"},
      {"b4", "Four", std::nullopt, "u4", "comment", "t0"},
      {"b5", "Five", "Fay", "u5", "view", "t0"},
      {"b6", "Six", std::nullopt, "six@example.com", "view", "t0"},
  };
  EXPECT_EQ(shared_boards_from_rows(*rows), expected);

  // An empty list is a valid answer, not a refusal.
  auto empty = read_shared_with_me_rows("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// One bad row is enough to refuse the answer. Unlike a null or absent "boards", which only drops
// its row, a "boards" object without a name is an error. Repeated keys are refused at every depth
// tried here, down to the profile.
TEST(SharingAnswers, SharedWithMeAnswerWithABadRowIsRefusedWhole) {
  for (const char* text : {
           R"([{"id":"1","board_id":"b1","access_level":"view"}])",
           R"([{"id":"1","board_id":null,"access_level":"view","created_at":"t"}])",
           R"([{"id":1,"board_id":"b1","access_level":"view","created_at":"t"}])",
           R"([{"id":"1","board_id":"b1","board_id":"b2","access_level":"view","created_at":"t"}])",
           R"([{"id":"1","board_id":"b1","access_level":"view","created_at":"t","boards":{"user_id":"u"}}])",
           R"([{"id":"1","board_id":"b1","access_level":"view","created_at":"t",
                "boards":{"name":"n","user_id":"u","user_profiles":{"email":"a","email":"b"}}}])",
           R"({"id":"1"})",
       })
    EXPECT_FALSE(read_shared_with_me_rows(text)) << text;
}

// The hash in the first row must come out as the fixed text "password-set", and a row without one
// gets null. The second row uses camelCase keys, which the reader accepts as well as snake_case.
TEST(SharingAnswers, ShareLinkListingKeepsOnlyWhetherAPasswordIsSet) {
  auto rows = read_share_link_rows(R"([
    {"id":"l1","board_id":"b1","token":"tok1","access_level":"view","expires_at":"e1",
     "password_hash":"$2a$10$abcdefghijklmnopqrstuuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ012",
     "max_uses":3,"use_count":1,"created_by":"u1","created_at":"c1","revoked_at":null},
    {"id":"l2","boardId":"b1","token":"tok2","accessLevel":"view","expiresAt":"e2",
     "useCount":0,"createdBy":"u1","createdAt":"c2"}
  ])");
  ASSERT_TRUE(rows) << rows.message();
  json::Writer w;
  w.begin_array();
  for (const auto& r : *rows) write_share_link(w, r);
  w.end_array();
  std::string text = w.take();
  // Searches the raw text for the start of a bcrypt hash, so a leak under any key would show.
  EXPECT_EQ(text.find("$2a$"), std::string::npos);
  // Comparing parsed values leaves the order of keys out of it.
  EXPECT_EQ(boost::json::parse(text), boost::json::parse(R"([
    {"id":"l1","boardId":"b1","token":"tok1","accessLevel":"view","expiresAt":"e1","passwordHash":"password-set",
     "maxUses":3,"useCount":1,"createdBy":"u1","createdAt":"c1"},
    {"id":"l2","boardId":"b1","token":"tok2","accessLevel":"view","expiresAt":"e2","passwordHash":null,
     "maxUses":null,"useCount":0,"createdBy":"u1","createdAt":"c2"}])"));

  // A row with just enough to be accepted. The check below proves that first, so each later
  // refusal can only come from the one change made to it.
  const char* row = R"({"id":"l","board_id":"b","token":"t","access_level":"view","expires_at":"e","use_count":0,"created_by":"u","created_at":"c"})";
  ASSERT_TRUE(read_share_link_rows(std::string("[") + row + "]"));
  // Each required member is tried twice, once removed and once set to null.
  for (std::string bad : {std::string(R"("expires_at":"e")"), std::string(R"("use_count":0)")}) {
    std::string without = row;
    std::string with_null = row;
    // One position serves both copies, as they are still equal at this point.
    auto at = without.find(bad);
    // The extra character is the comma after the member, so a member listed above must not be the
    // last in the row. For "use_count":0 that is 13 characters plus one.
    without.erase(at, bad.size() + 1);
    // Keeps the key up to its colon and puts null in place of the value, as in "expires_at":null.
    with_null.replace(at, bad.size(), bad.substr(0, bad.find(':') + 1) + "null");
    EXPECT_FALSE(read_share_link_rows("[" + without + "]")) << without;
    EXPECT_FALSE(read_share_link_rows("[" + with_null + "]")) << with_null;
  }
  // A use count has to be a whole number.
  EXPECT_FALSE(read_share_link_rows(R"([{"id":"l","board_id":"b","token":"t","access_level":"view","expires_at":"e",)"
                                    R"("use_count":1.5,"created_by":"u","created_at":"c"}])"));
}

// The values follow the order board, access level, lifetime, password, maximum uses.
TEST(SharingAnswers, NewShareLinkSendsItsDefaultsAndValuesUnchanged) {
  // With nothing chosen, the link allows viewing and lasts 604800 seconds, which is 7 * 24 * 3600
  // or seven days. Password and maximum uses are sent as null, not left out.
  EXPECT_EQ(boost::json::parse(share_link_request_body({"b1", std::nullopt, std::nullopt, std::nullopt, std::nullopt})),
            boost::json::parse(R"({"board_id":"b1","access_level":"view","expires_in_seconds":604800,)"
                               R"("password":null,"max_uses":null})"));
  // A negative lifetime, an empty password and zero uses go out as they are. An empty password
  // stays "" and must not become null, and 0 must not be taken for "not set".
  EXPECT_EQ(boost::json::parse(share_link_request_body({"b1", "view", -5, "", 0})),
            boost::json::parse(R"({"board_id":"b1","access_level":"view","expires_in_seconds":-5,)"
                               R"("password":"","max_uses":0})"));

  // The answer has no max_uses, which is allowed; the page still gets the key, with null.
  auto made = read_created_share_link(R"({"id":"l","token":"t","url":"https://w/shared/t","access_level":"view",)"
                                      R"("expires_at":"e","created_at":"c"})");
  ASSERT_TRUE(made) << made.message();
  json::Writer w;
  write_created_share_link(w, *made);
  EXPECT_EQ(w.take(), R"({"id":"l","token":"t","url":"https://w/shared/t","accessLevel":"view","expiresAt":"e",)"
                      R"("maxUses":null,"createdAt":"c"})");
  // The same answer without its url is refused.
  EXPECT_FALSE(read_created_share_link(R"({"id":"l","token":"t","access_level":"view","expires_at":"e","created_at":"c"})"));
}

}  // namespace
}  // namespace quenza::cloud::sharing
