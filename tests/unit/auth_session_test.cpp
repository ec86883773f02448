// Reading the authentication server's token answers, and the expiry rule.
#include <gtest/gtest.h>

#include <chrono>

#include "cloud/auth/auth_session.h"
#include "cloud/auth/token_refresh.h"

namespace quenza::cloud::auth {
namespace {

// Feeds hand-written token answers to the parser, turns the result into a session and checks when
// that session counts as due for refresh. The path is JSON text, parsed response, AuthSession with
// its expiry as text, and then the refresh rule, which parses that text again. Further tests check
// the date format and the JSON made from a session. The tests share no state; most bodies come
// from answer(), which varies one part of a valid reply built around this user object.
constexpr std::string_view kUser = R"({"id":"u1","email":"a@b.co","created_at":"2026-01-01T00:00:00Z"})";

// expires_in is pasted in without quotes, so a case can pass a string or a malformed number. Text
// given as extra must bring its own leading comma.
std::string answer(std::string_view expires_in, std::string_view user = kUser, std::string_view extra = "") {
  return std::string(R"({"access_token":"a.b.c","refresh_token":"r1","expires_in":)") + std::string(expires_in) +
         R"(,"token_type":"bearer","user":)" + std::string(user) + std::string(extra) + "}";
}

TEST(AuthResponse, ReadsTheFiveFieldsAndSkipsUnknownOnes) {
  // The unknown field holds an object with an array inside, so skipping it means skipping nested
  // values. White space after the closing brace is allowed.
  auto r = parse_auth_response(answer("3600", kUser, R"(,"extra":{"x":[1,2.5,null]})") + " \n");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->access_token, "a.b.c");
  EXPECT_EQ(r->refresh_token, "r1");
  EXPECT_EQ(r->expires_in, 3600);
  EXPECT_EQ(r->user.id, "u1");
  EXPECT_EQ(r->user.email, "a@b.co");
}

TEST(AuthResponse, RefusesWhatIsNotExactlyATokenAnswer) {
  // The error is a part of the message to look for, and an empty one means only the refusal
  // counts. 3600.0 and 1e3 are whole in value but not written as integers, and 9223372036854775808
  // is one more than a signed 64-bit number can hold.
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {answer("3600.0"), "expires_in"},
      {answer("\"3600\""), "expires_in"},
      {answer("1e3"), "expires_in"},
      {answer("9223372036854775808"), "expires_in"},
      {R"({"access_token":"a","access_token":"b","refresh_token":"r","expires_in":1,"token_type":"t","user":)" +
           std::string(kUser) + "}",
       "duplicate field `access_token`"},
      {R"({"access_token":"a","refresh_token":"r","expires_in":1,"user":)" + std::string(kUser) + "}",
       "missing field `token_type`"},
      {R"({"access_token":"a","refresh_token":"r","expires_in":1,"token_type":"t"})", "missing field `user`"},
      {answer("1", R"({"email":"a@b.co","created_at":"x"})"), "missing field `id`"},
      {answer("1") + "x", ""},
  };
  for (const auto& c : cases) {
    auto r = parse_auth_response(c.body);
    EXPECT_FALSE(r.ok()) << c.body;
    if (!r.ok() && !c.error.empty()) {
      EXPECT_NE(r.message().find(c.error), std::string::npos) << r.message();
    }
  }
}

TEST(AuthSession, UsesTheFallbackEmailWhenTheUserHasNone) {
  // A null email and a missing one must be treated alike.
  for (std::string_view user : {std::string_view(R"({"id":"u","email":null,"created_at":"x"})"),
                                std::string_view(R"({"id":"u","created_at":"x"})")}) {
    auto r = parse_auth_response(answer("60", user));
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(session_from_token_response(*r, "typed@example.com")->user_email, "typed@example.com");
    // With no fallback either, the address is empty and the session is still made.
    EXPECT_EQ(session_from_token_response(*r, "")->user_email, "");
  }
}

TEST(AuthSession, ExpiryIsNowPlusLifetimeInUtcAndDueWithin300Seconds) {
  using namespace std::chrono;
  auto r = parse_auth_response(answer("3600"));
  // Taken before the session is made; a second clock reading afterwards gives the upper bound, so
  // the test does not depend on how long the call takes.
  auto before = system_clock::now();
  auto s = session_from_token_response(*r, "");
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->expires_at.ends_with("+00:00")) << s->expires_at;
  auto when = parse_rfc3339(s->expires_at);
  ASSERT_TRUE(when);
  // The millisecond of slack covers clock digits finer than the text form keeps.
  EXPECT_GE(*when, before + seconds(3600) - milliseconds(1));
  EXPECT_LE(*when, system_clock::now() + seconds(3600));
  EXPECT_FALSE(token_needs_refresh(s->expires_at));

  // By the time the rule is checked slightly less than 300 seconds remain, so this is due. The
  // next line uses 302 so that a short delay cannot push it under the limit.
  EXPECT_TRUE(token_needs_refresh(format_rfc3339_utc(system_clock::now() + seconds(300))));
  EXPECT_FALSE(token_needs_refresh(format_rfc3339_utc(system_clock::now() + seconds(302))));
  // An expiry that is missing or cannot be read counts as due, so the token is renewed rather than
  // used on a guess.
  EXPECT_TRUE(token_needs_refresh(std::nullopt));
  EXPECT_TRUE(token_needs_refresh(std::string("tomorrow")));
  // A negative lifetime is accepted by the parser and gives an expiry a minute in the past, which
  // is due at once.
  auto negative = parse_auth_response(answer("-60"));
  EXPECT_TRUE(token_needs_refresh(session_from_token_response(*negative, "")->expires_at));
  // The largest 64-bit number parses, but adding that many seconds to the present gives no usable
  // date, so making the session fails.
  EXPECT_FALSE(session_from_token_response(*parse_auth_response(answer("9223372036854775807")), "").ok());
}

TEST(AuthSession, Rfc3339FormAndOffsets) {
  using namespace std::chrono;
  auto t = sys_days(year(2031) / 5 / 4) + hours(9) + minutes(8) + seconds(7);
  // A fraction of zero is left out altogether; the next two lines show three digits for
  // milliseconds and six for microseconds.
  EXPECT_EQ(format_rfc3339_utc(t), "2031-05-04T09:08:07+00:00");
  EXPECT_EQ(format_rfc3339_utc(t + milliseconds(250)), "2031-05-04T09:08:07.250+00:00");
  EXPECT_EQ(format_rfc3339_utc(t + microseconds(1)), "2031-05-04T09:08:07.000001+00:00");
  // 11:08 at two hours ahead of UTC is 09:08 UTC, so the offset is subtracted.
  EXPECT_EQ(parse_rfc3339("2031-05-04T11:08:07.250+02:00"), t + milliseconds(250));
  EXPECT_EQ(parse_rfc3339("2031-05-04T09:08:07Z"), t);
  // The form is right but February has no 30th day, so the calendar is checked as well.
  EXPECT_FALSE(parse_rfc3339("2031-02-30T09:08:07Z"));
  EXPECT_FALSE(parse_rfc3339("2031-05-04 09:08"));
}

TEST(AuthSession, TokenShapeNeverShowsTheToken) {
  // The length counts the dots: 7 + 1 + 1 + 1 + 1 = 11. Parts are the dots plus one, so an empty
  // text still has one part.
  EXPECT_EQ(describe_token_shape("eyJhbGc.x.y"), "len=11, parts=3");
  EXPECT_EQ(describe_token_shape(""), "len=0, parts=1");
  EXPECT_EQ(describe_token_shape("secret"), "len=6, parts=1");
}

TEST(AuthSession, PageFormHoldsNoToken) {
  AuthSession s{"acc.ess.tok", "refresh", "u1", "e@x.io", "2031-05-04T09:08:07+00:00"};
  // The whole text is compared, so a token field added to this form would fail the test.
  EXPECT_EQ(session_frontend_json(s), R"({"userId":"u1","expiresAt":"2031-05-04T09:08:07+00:00","email":"e@x.io"})");
}

TEST(AuthSession, SignUpAnswersToTheByte) {
  // The quote and the backslash in these values must come out escaped, or the JSON would be
  // broken.
  AuthSession s{"acc.ess.tok", "refresh", "u\"1", "e\\@x.io", "2031-05-04T09:08:07+00:00"};
  EXPECT_EQ(signed_up_json(s),
            R"({"status":"signedIn","session":{"userId":"u\"1","expiresAt":"2031-05-04T09:08:07+00:00","email":"e\\@x.io"}})");
  // The real line break in the address must appear as a backslash and the letter n, since JSON
  // strings may not hold raw control characters.
  EXPECT_EQ(confirmation_required_json("new\n@x.io"), R"({"status":"confirmationRequired","email":"new\n@x.io"})");
}

}  // namespace
}  // namespace quenza::cloud::auth
