// The local backend (backend/local) started for a test on a free loopback
// port, with its test hooks, and stopped at the end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <boost/json.hpp>

extern char** environ;

namespace quenza::testing {

class LocalBackend {
 public:
  bool start() {
    namespace fs = std::filesystem;
    // Going up two levels from the test data folder gives the repository root, where
    // scripts/backend.sh is looked up: /r/tests/data becomes /r.
    fs::path repo = fs::path(QUENZA_TEST_DATA_DIR).parent_path().parent_path();
    char tmpl[] = "/tmp/quenza-backend-test.XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    dir_ = tmpl;
    // The database runs as the postgres user, which must reach its folder.
    std::filesystem::permissions(dir_, std::filesystem::perms(0755));
    std::string env_file = (dir_ / "env").string();
    std::string script = (repo / "scripts" / "backend.sh").string();
    std::string data = (dir_ / "data").string();
    const char* argv[] = {"bash", script.c_str(), "--data-dir", data.c_str(), "--port", "0", "--env-file",
                          env_file.c_str(), nullptr};
    // Set before the spawn because the child is handed this process's environ as it is at that
    // moment.
    setenv("QUENZA_BACKEND_TEST_HOOKS", "1", 1);
    std::string log = (dir_ / "log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int rc = posix_spawnp(&pid_, "bash", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // The script was given port 0, so the real address is known only once it appears in the env
    // file. That file is read again from its start every 100 ms, for at most 1200 rounds or about
    // two minutes, until both values are there. A child that exits first ends the wait with false.
    for (int i = 0; i < 1200; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::ifstream in(env_file);
      std::string line;
      while (std::getline(in, line)) {
        // 20 is the length of "QUENZA_SUPABASE_URL=" and 25 that of the key's prefix below; a
        // renamed variable needs its number changed too.
        if (line.starts_with("QUENZA_SUPABASE_URL=")) url_ = line.substr(20);
        if (line.starts_with("QUENZA_SUPABASE_ANON_KEY=")) key_ = line.substr(25);
      }
      if (!url_.empty() && !key_.empty()) break;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        // waitpid has already reaped the child, so its pid may be reused; zero keeps stop() from
        // signalling it.
        pid_ = 0;
        return false;
      }
    }
    std::ifstream keys(dir_ / "data" / "keys.json");
    std::stringstream text;
    text << keys.rdbuf();
    auto parsed = boost::json::parse(text.str());
    secret_ = std::string(parsed.at("secretKey").as_string());
    // From here on, code in this process that reads the environment finds this backend. The
    // variables stay set after stop().
    setenv("QUENZA_SUPABASE_URL", url_.c_str(), 1);
    setenv("QUENZA_SUPABASE_ANON_KEY", key_.c_str(), 1);
    return !url_.empty();
  }

  // May be called more than once, and the destructor calls it again. The child is waited for
  // before its folder is removed, so it does not write into a folder that is being deleted. The
  // error_code overload keeps a failed removal from throwing out of the destructor.
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = 0;
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  ~LocalBackend() { stop(); }

  const std::string& url() const { return url_; }
  const std::string& key() const { return key_; }
  const std::string& secret() const { return secret_; }
  std::string log() const {
    std::ifstream in(dir_ / "log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  pid_t pid_ = 0;
  std::filesystem::path dir_;
  std::string url_, key_, secret_;
};

}  // namespace quenza::testing
