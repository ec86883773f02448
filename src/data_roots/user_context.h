// The current user id, which selects the data root of every data path:
// `local/` when none is set, else the user's folder under `users/`. Kept
// behind one process-wide lock; sign-in, session restore, sign-out and the
// `set_user_context` command change it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quenza::data_roots {

inline constexpr std::size_t kMaxUserIdLength = 100;

// A copy of the current user id, or none when nobody is signed in.
std::optional<std::string> current_user_id();

// Sets (or, with none, clears) the current user id. A present id must pass
// validate_user_id; when it does not, its message is returned and the
// current id stays as it was.
Result<void> set_current_user_id(std::optional<std::string> user_id);

// The first failing check, in this order: empty, too long, NUL byte,
// characters outside [a-zA-Z0-9_-], no letter or digit.
Result<void> validate_user_id(std::string_view user_id);

}  // namespace quenza::data_roots
