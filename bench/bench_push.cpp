// The push against the local backend (started here on a free loopback
// port): a 10-element change of a 10,000-element board sent as a delta, the
// first full sync of 100 boards of 1,000 elements with 200 pictures, and a
// full sync with nothing to do. The backend logs each request with its
// duration; the share of a figure spent waiting on the server is the sum of
// those durations over the wall time (above 100% where requests overlap).
// Prints its figures; asserts nothing.
//
//   build/bench/bench_push            # all three
//   build/bench/bench_push --delta    # the delta push only
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string_view>
#include <vector>

#include "backend_fixture.h"
#include "bench_timing.h"
#include "cloud/sync/pull/pull_run.h"
#include "cloud/sync/pull/pull_state.h"
#include "cloud/sync/push/board_push.h"
#include "cloud/sync/push/full_sync.h"
#include "images_fixtures.h"
#include "push_world.h"
#include "runtime/runtime.h"
#include "storage/board_file.h"
#include "storage/board_sync_lock.h"
#include "storage/create_board.h"
#include "storage/save_board.h"
#include "storage/save_elements_patch.h"

using namespace quenza;
using bench::Clock;
using bench::median;
using bench::ms_since;
namespace fs = std::filesystem;

namespace {

// The backend's request log: "... POST /rest/v1/rpc/save_board_delta 200 12.3 ms".
class ServerClock {
 public:
  explicit ServerClock(fs::path log) : log_(std::move(log)) {}
  void mark() { offset_ = fs::exists(log_) ? fs::file_size(log_) : 0; }
  double ms_since_mark() {
    std::ifstream in(log_);
    in.seekg(static_cast<std::streamoff>(offset_));
    static const std::regex line(R"( (GET|POST|PATCH|PUT|DELETE) \S+ \d{3} ([0-9.]+) ms$)");
    double total = 0;
    std::string text;
    while (std::getline(in, text)) {
      std::smatch m;
      if (std::regex_search(text, m, line)) total += std::stod(m[2]);
    }
    return total;
  }

 private:
  fs::path log_;
  std::uintmax_t offset_ = 0;
};

model::Element note(const std::string& id, int i) {
  model::NoteElement n;
  n.id = id;
  n.title = "Note " + std::to_string(i);
  n.content = "A note of a moodboard, number " + std::to_string(i);
  n.x = i % 100 * 130;
  n.y = i / 100 * 90;
  n.width = 120;
  n.height = 80;
  n.zIndex = i;
  return n;
}

std::string make_board(const cloud::sync::PushEnvironment& env, const std::string& name, int n,
                       const std::vector<std::string>& pictures = {}) {
  auto made = storage::create_board(env.roots, {name});
  auto data = *storage::load_board(env.roots, made->id);
  for (int i = 0; i < n; ++i) data.elements.push_back(note(made->id + "-" + std::to_string(i), i));
  int z = n;
  for (const auto& file : pictures) {
    model::ImageElement p;
    p.id = made->id + "-" + file.substr(0, file.find('.'));
    p.src = file;
    p.originalWidth = p.width = 64;
    p.originalHeight = p.height = 48;
    p.zIndex = z++;
    data.elements.push_back(p);
  }
  if (auto saved = storage::save_board(env.roots, data); !saved) std::printf("save failed: %s\n", saved.message().c_str());
  return made->id;
}

void add_pull(cloud::sync::PushEnvironment& env, const cloud::testing::Backend& backend, const std::string& token) {
  cloud::sync::PullContext pull{env.roots, {}, [token]() -> Result<std::string> { return token; },
                                [&backend] { return cloud::make_cloud_client(backend.url(), backend.key()); }, {}};
  env.pull = [pull] { return cloud::sync::sync_download_task(pull); };
}

}  // namespace

int main(int argc, char** argv) {
  const bool delta_only = argc > 1 && std::string_view(argv[1]) == "--delta";
  fs::path dir = fs::temp_directory_path() / ("quenza-bench-push-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path server_log = dir / "backend.log";
  // The backend inherits this stderr: its request log goes to the file.
  setenv("QUENZA_BACKEND_LOG_REQUESTS", "1", 1);
  int saved_stderr = dup(2);
  int log_fd = open(server_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(log_fd, 2);
  auto backend = std::make_unique<cloud::testing::Backend>();
  close(log_fd);
  // This program's own log lines would only slow it down.
  int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 2);
  close(null_fd);
  ServerClock server(server_log);

  // A 10-element change of a 10,000-element board, from the command's claim
  // to its answer.
  {
    auto account = backend->sign_up("bench-delta@example.com");
    auto env = cloud::testing::make_push_env(dir / "delta", backend->url(), backend->key(), account.access_token,
                                             account.user_id);
    std::string id = make_board(env, "Big", bench::sized(10'000, 100));
    auto first = runtime::block_on(cloud::sync::sync_board_to_cloud(env, id, 5));
    if (!first || first->itemsSynced != 1) return std::printf("first push failed\n"), 1;
    std::vector<double> walls, shares, servers, clients;
    for (int round = 0; round < 7; ++round) {
      auto data = *storage::load_board(env.roots, id);
      std::vector<model::Element> changed;
      for (int k = 0; k < 10; ++k) {
        int i = round * 10 + k;
        auto e = note(id + "-" + std::to_string(i), i);
        e.get_if<model::NoteElement>()->content = "changed in round " + std::to_string(round);
        changed.push_back(e);
      }
      if (!storage::save_elements_patch(env.roots, {data.board, changed, {}, {}})) return std::printf("patch failed\n"), 1;
      server.mark();
      auto start = Clock::now();
      auto claim = storage::try_lock_board_sync(id);
      auto pushed = runtime::block_on(cloud::sync::sync_board_to_cloud(env, id, 5));
      claim.reset();
      double wall = ms_since(start);
      if (!pushed || pushed->itemsSynced != 1) return std::printf("delta push failed\n"), 1;
      const double served = server.ms_since_mark();
      walls.push_back(wall);
      shares.push_back(served / wall);
      servers.push_back(served);
      clients.push_back(wall - served);
    }
    std::printf("delta push, 10 of 10,000 elements: median %.1f ms (7 pushes); waiting on the server %.0f%%\n",
                median(walls), 100 * median(shares));
    // The floor: the server's own handling of the same requests, as it
    // logs it; the rest of each push is this program's.
    std::printf("  this program's time: median %.1f ms; the server's own time for the same requests: median %.1f ms\n",
                median(clients), median(servers));
  }

  // The first full sync of 100 boards of 1,000 elements and 200 pictures.
  if (!delta_only) {
    auto account = backend->sign_up("bench-full@example.com");
    auto env = cloud::testing::make_push_env(dir / "full", backend->url(), backend->key(), account.access_token,
                                             account.user_id);
    add_pull(env, *backend, account.access_token);
    auto images = *env.roots.images_dir();
    for (int b = 0; b < bench::sized(100, 3); ++b) {
      std::vector<std::string> pictures;
      for (int p = 0; p < 2; ++p) {
        std::string file = "pic-" + std::to_string(b) + "-" + std::to_string(p) + ".png";
        auto png = images::testing::png_of(64 + b % 7, 48 + p);
        std::ofstream(images / file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
        pictures.push_back(file);
      }
      make_board(env, "Board " + std::to_string(b), bench::sized(1'000, 20), pictures);
    }
    server.mark();
    auto start = Clock::now();
    auto synced = runtime::block_on(cloud::sync::sync_all(env));
    double wall = ms_since(start);
    if (!synced) return std::printf("full sync failed: %s\n", synced.message().c_str()), 1;
    std::printf("first full sync, 100 boards x 1,000 elements, 200 pictures: %.0f ms; %llu boards synced, %zu errors; "
                "server time %.0f%% of the wall time (five boards at once)\n",
                wall, static_cast<unsigned long long>(synced->itemsSynced), synced->errors.size(),
                100 * server.ms_since_mark() / wall);

    // Nothing to do.
    std::vector<double> walls, shares;
    for (int round = 0; round < 7; ++round) {
      server.mark();
      auto s = Clock::now();
      auto idle = runtime::block_on(cloud::sync::sync_all(env));
      double w = ms_since(s);
      if (!idle) return std::printf("idle sync failed: %s\n", idle.message().c_str()), 1;
      walls.push_back(w);
      shares.push_back(server.ms_since_mark() / w);
    }
    std::printf("full sync with nothing to do: median %.1f ms (7 runs); waiting on the server %.0f%%\n", median(walls),
                100 * median(shares));
  }
  backend.reset();
  dup2(saved_stderr, 2);
  fs::remove_all(dir);
  return 0;
}
