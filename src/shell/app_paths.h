// Where the application keeps its data and its log: the XDG data folder
// ($XDG_DATA_HOME, or ~/.local/share) followed by the identifier.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.h"

namespace quenza::shell {

using EnvLookup = std::function<const char*(const char*)>;

// Does not touch the disk. An XDG_DATA_HOME that is not absolute is ignored,
// as the XDG rules say.
Result<std::filesystem::path> resolve_app_data_dir(std::string_view identifier,
                                                   const EnvLookup& env);
Result<std::filesystem::path> resolve_app_log_dir(std::string_view identifier,
                                                  const EnvLookup& env);

// Resolves and creates the folder.
Result<std::filesystem::path> ensure_dir(Result<std::filesystem::path> dir);

}  // namespace quenza::shell
