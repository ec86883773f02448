// Runs one pull into a data folder and exits, so a test can kill the process
// in the middle of it.
//   quenza_pull_child DATA_DIR USER_ID ACCESS_TOKEN BACKEND_URL PUBLISHABLE_KEY
#include <cstdio>
#include <filesystem>
#include <string>

#include "cloud/client/cloud_client.h"
#include "cloud/sync/pull/pull_run.h"

int main(int argc, char** argv) {
  using namespace quenza;
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s DATA_DIR USER_ID ACCESS_TOKEN BACKEND_URL KEY\n", argv[0]);
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::string user = argv[2], token = argv[3], url = argv[4], key = argv[5];
  cloud::sync::PullContext ctx{
      data_roots::DataRoots([dir]() -> Result<std::filesystem::path> { return dir; },
                           [user]() -> std::optional<std::string> { return user; }),
      {}, [token]() -> Result<std::string> { return token; },
      [url, key]() { return cloud::make_cloud_client(url, key); }, {}};
  auto r = cloud::sync::sync_download(ctx);
  std::printf("%s\n", r ? "pulled" : r.message().c_str());
  return r ? 0 : 1;
}
