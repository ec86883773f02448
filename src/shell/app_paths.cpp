/*
 * Works out the data folder from the environment, derives the log folder from it and passes
 * failures along as results, so ensure_dir can wrap either lookup directly.
 */
#include "shell/app_paths.h"

#include <system_error>

namespace quenza::shell {

Result<std::filesystem::path> resolve_app_data_dir(std::string_view identifier,
                                                   const EnvLookup& env) {
  std::filesystem::path base;
  // An empty or relative value falls through to HOME: XDG_DATA_HOME=data with HOME=/home/u gives
  // /home/u/.local/share as the base.
  if (const char* xdg = env("XDG_DATA_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else if (const char* home = env("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return fail("cannot find the data folder: neither XDG_DATA_HOME nor HOME is set");
  }
  return base / std::string(identifier);
}

Result<std::filesystem::path> resolve_app_log_dir(std::string_view identifier,
                                                  const EnvLookup& env) {
  return TRY(resolve_app_data_dir(identifier, env)) / "logs";
}

Result<std::filesystem::path> ensure_dir(Result<std::filesystem::path> dir) {
  if (!dir.ok()) return dir;
  std::error_code ec;
  // Makes missing parents too; a folder that already exists is no error.
  std::filesystem::create_directories(*dir, ec);
  if (ec) return fail("cannot create " + dir->string() + ": " + ec.message());
  return dir;
}

}  // namespace quenza::shell
