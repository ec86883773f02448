#include "data_roots/user_context.h"

#include <mutex>

#include "security/security.h"

namespace quenza::data_roots {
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

}  // namespace

std::optional<std::string> current_user_id() {
  UserContext& c = context();
  std::lock_guard lock(c.mutex);
  return c.user_id;
}

// One rule for user ids everywhere: the security checks own it.
Result<void> validate_user_id(std::string_view id) { return security::validate_user_id(id); }

Result<void> set_current_user_id(std::optional<std::string> user_id) {
  if (user_id) TRY(validate_user_id(*user_id));
  UserContext& c = context();
  std::lock_guard lock(c.mutex);
  c.user_id = std::move(user_id);
  return ok();
}

}  // namespace quenza::data_roots
