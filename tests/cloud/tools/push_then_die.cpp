// Pushes one board and is killed (SIGKILL) right after the cloud accepted it,
// before the board file learns the new version: the state a crash between
// the cloud's save and the write-back leaves behind.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "../push_world.h"
#include "cloud/sync/push/board_push.h"
#include "runtime/runtime.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: push_then_die DATA_DIR URL KEY TOKEN USER BOARD\n");
    return 2;
  }
  auto env = quenza::cloud::testing::make_push_env(argv[1], argv[2], argv[3], argv[4], argv[5]);
  env.after_cloud_save = [](std::string_view) { kill(getpid(), SIGKILL); };
  auto result = quenza::runtime::block_on(quenza::cloud::sync::sync_board_to_cloud(env, argv[6], 1));
  std::fprintf(stderr, "the push ended without being killed: %s\n", result ? "ok" : result.message().c_str());
  return 1;
}
