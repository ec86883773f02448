/*
 * Checks the rules for user ids and the process-wide current user id that is set through them. The
 * first test runs a table of ids against the exact message expected; the second walks one sequence
 * of sets, a refusal and a clear.
 */
#include <string>

#include <gtest/gtest.h>

#include "data_roots/user_context.h"

namespace quenza::user_data {
namespace {

TEST(ValidateUserId, ReportsTheFirstFailingCheckInOrder) {
  struct Case {
    std::string id;
    const char* error;  // null: accepted
  };
  // Some rows break two rules to pin the order: 100 letters plus a NUL is 101 bytes long and
  // reports the length, not the null byte.
  const Case cases[] = {
      {"", "User ID cannot be empty"},
      {std::string(100, 'a'), nullptr},
      {std::string(101, 'a'), "User ID exceeds maximum length of 100 characters"},
      {std::string(100, 'a') + std::string(1, '\0'), "User ID exceeds maximum length of 100 characters"},
      {std::string("ab\0cd", 5), "User ID cannot contain null bytes"},
      {"user id", "User ID contains invalid characters"},
      {"usér", "User ID contains invalid characters"},
      {"../etc", "User ID contains invalid characters"},
      {"-_-", "User ID must contain at least one alphanumeric character"},
      {"_", "User ID must contain at least one alphanumeric character"},
      {"a-_", nullptr},
      {"3f2b1c9e-0000-4000-8000-000000000001", nullptr},
  };
  for (const auto& c : cases) {
    auto r = data_roots::validate_user_id(c.id);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.id;
      EXPECT_EQ(r.message(), c.error) << c.id;
    } else {
      EXPECT_TRUE(r.ok()) << c.id << ": " << r.message();
    }
  }
}

TEST(CurrentUserId, SetReplacesClearsAndRefusesWithoutChanging) {
  ASSERT_TRUE(data_roots::set_current_user_id(std::nullopt).ok());
  EXPECT_EQ(data_roots::current_user_id(), std::nullopt);
  ASSERT_TRUE(data_roots::set_current_user_id("alice").ok());
  EXPECT_EQ(data_roots::current_user_id(), "alice");
  // A refused id must leave the earlier one in force, not clear it.
  EXPECT_FALSE(data_roots::set_current_user_id("bad id").ok());
  EXPECT_EQ(data_roots::current_user_id(), "alice");
  // Also leaves no current user behind for later tests in the same process.
  ASSERT_TRUE(data_roots::set_current_user_id(std::nullopt).ok());
  EXPECT_EQ(data_roots::current_user_id(), std::nullopt);
}

}  // namespace
}  // namespace quenza::user_data
