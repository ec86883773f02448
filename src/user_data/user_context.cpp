/*
 * Holds the ID of the process's current user, or none, behind one mutex. A new ID goes through the
 * validation before the lock is taken, so a rejected one leaves the earlier value in place.
 * Readers get their own copy, which a later change does not touch.
 */
#include "user_data/user_context.h"

#include <algorithm>
#include <mutex>

#include "logging/format.h"

namespace quenza::user_data {
namespace {

// The process-wide user context. Never destroyed, so that a task still
// running at exit can read it.
struct UserContext {
  std::mutex mutex;
  std::optional<std::string> user_id;
};

UserContext& context() {
  static UserContext* c = new UserContext();
  return *c;
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::optional<std::string> current_user_id() {
  UserContext& c = context();
  std::lock_guard lock(c.mutex);
  return c.user_id;
}

Result<void> validate_user_id(std::string_view id) {
  if (id.empty()) return fail("User ID cannot be empty");
  if (id.size() > kMaxUserIdLength)
    return fail(format("User ID exceeds maximum length of {} characters", kMaxUserIdLength));
  // The character test below would refuse a null byte too; testing for it first gives it a message
  // of its own.
  if (id.find('\0') != std::string_view::npos) return fail("User ID cannot contain null bytes");
  if (!std::all_of(id.begin(), id.end(), [](char c) { return is_ascii_alnum(c) || c == '_' || c == '-'; }))
    return fail("User ID contains invalid characters");
  // An ID made only of punctuation, such as "--" or "_", passes the character test and is stopped
  // here.
  if (std::none_of(id.begin(), id.end(), is_ascii_alnum))
    return fail("User ID must contain at least one alphanumeric character");
  return ok();
}

Result<void> set_current_user_id(std::optional<std::string> user_id) {
  // None skips the checks and clears the current user.
  if (user_id) TRY(validate_user_id(*user_id));
  UserContext& c = context();
  std::lock_guard lock(c.mutex);
  c.user_id = std::move(user_id);
  return ok();
}

}  // namespace quenza::user_data
