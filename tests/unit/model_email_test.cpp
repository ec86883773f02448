/*
 * Runs a table of addresses through validate_email and compares either success or the exact error
 * message. An empty address has its own message, while a single space already counts as a format
 * error. The domain needs a dot that is neither its first nor its last character, yet "a@b..c" and
 * a second @ pass.
 */
#include <gtest/gtest.h>

#include "model/email.h"

namespace quenza::model {
namespace {

TEST(ValidateEmail, AppliesItsStepsInOrder) {
  // "@b.com" takes 6 bytes, so 248 letters reach the limit exactly and one more exceeds it.
  const std::string local(254 - 6, 'a');  // local part of a 254-byte address
  struct Case {
    std::string email;
    std::string error;  // empty when the address passes
  } cases[] = {
      {"", "Email cannot be empty"},
      {" ", "Invalid email format"},
      {local + "@b.com", ""},
      {local + "a@b.com", "Email exceeds maximum length of 254 characters"},
      {std::string(250, 'a') + "@b.c\xc3\xa9", "Email exceeds maximum length of 254 characters"},
      {"a@b.c", ""},
      {"@b.c", "Invalid email format"},
      {"a@", "Invalid email format"},
      {"a@bc", "Invalid email format"},
      {"a@.bc", "Invalid email format"},
      {"a@b.c.", "Invalid email format"},
      {"a.b@c", "Invalid email format"},
      {"a@b@c.d", ""},
      {" a@b.c", ""},
      {"a@b..c", ""},
      {"\xc3\xa9@\xc3\xa9.fr", ""},
      {"plain", "Invalid email format"},
  };
  for (const auto& c : cases) {
    auto r = validate_email(c.email);
    if (c.error.empty()) EXPECT_TRUE(r.ok()) << c.email << ": " << (r ? "" : r.message());
    else {
      ASSERT_FALSE(r.ok()) << c.email;
      EXPECT_EQ(r.message(), c.error) << c.email;
    }
  }
}

}  // namespace
}  // namespace quenza::model
