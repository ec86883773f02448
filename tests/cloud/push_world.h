// A signed-in computer for the push tests: its own data folder, the account's
// token and user, and the local backend as its cloud.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cloud/client/cloud_client.h"
#include "cloud/sync/push/push_environment.h"
#include "data_roots/data_roots.h"

namespace quenza::cloud::testing {

inline runtime::Task<Result<std::string>> fixed_token(std::string token) { co_return token; }

inline sync::PushEnvironment make_push_env(const std::filesystem::path& app_dir, const std::string& url,
                                           const std::string& key, const std::string& token,
                                           const std::string& user_id) {
  sync::PushEnvironment env(data_roots::DataRoots([app_dir]() -> Result<std::filesystem::path> { return app_dir; },
                                                 [user_id]() -> std::optional<std::string> { return user_id; }));
  env.access_token = [token] { return fixed_token(token); };
  env.make_client = [url, key]() { return make_cloud_client(url, key); };
  env.session_user_id = [user_id]() -> std::optional<std::string> { return user_id; };
  env.upload_images = sync::board_image_uploader(env.roots);
  env.download_images = sync::board_image_downloader(env.roots);
  return env;
}

}  // namespace quenza::cloud::testing
