// The local backend and the helper processes the cloud client tests start:
// all on 127.0.0.1, all stopped when the tests end.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>

#include "cloud/client/cloud_client.h"

namespace quenza::cloud::testing {

// A child process with a pipe on its standard input (closing it stops the
// helpers) and its first line of standard output.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}, bool read_line = false) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      dup2(in[0], 0);
      if (read_line) dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      for (const auto& e : env) putenv(strdup(e.c_str()));
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    if (read_line) {
      char c;
      while (read(out[0], &c, 1) == 1 && c != '\n') line_ += c;
    }
    close(out[0]);
  }
  ~Child() { stop(); }
  const std::string& line() const { return line_; }
  void stop() {
    if (pid_ <= 0) return;
    close(stdin_);
    kill(-pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string line_;
};

struct Account {
  std::string user_id;
  std::string access_token;
};

class Backend {
 public:
  Backend() {
    dir_ = std::filesystem::temp_directory_path() / ("quenza-cloud-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    auto env_file = dir_ / "backend.env";
    secret_ = "sb_secret_TestSecretKeyForTheCloudTests01";
    child_ = std::make_unique<Child>(
        std::vector<std::string>{"bash", std::string(QUENZA_SOURCE_DIR) + "/scripts/backend.sh", "--port", "0",
                                 "--env-file", env_file.string(), "--data-dir",
                                 (dir_ / "data").string()},
        // Every test of this binary signs up accounts of its own on one backend:
        // the server's per-hour limits are for people, not for a test run
        // (rate limiting itself is tested through the fault seam).
        std::vector<std::string>{"QUENZA_BACKEND_TEST_HOOKS=1", "QUENZA_BACKEND_SECRET_KEY=" + secret_,
                                 "QUENZA_BACKEND_SIGNUPS_PER_HOUR=100000",
                                 "QUENZA_BACKEND_TOKEN_REQUESTS_PER_5MIN=100000"});
    for (int i = 0; i < 1200 && !std::filesystem::exists(env_file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream in(env_file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.starts_with("QUENZA_SUPABASE_URL=")) url_ = line.substr(20);
      if (line.starts_with("QUENZA_SUPABASE_ANON_KEY=")) key_ = line.substr(25);
    }
    if (url_.empty()) throw std::runtime_error("the local backend did not start");
  }
  ~Backend() {
    child_.reset();
    std::filesystem::remove_all(dir_);
  }
  const std::string& url() const { return url_; }
  // Where the object store keeps multipart uploads until they are completed
  // or aborted: one folder per upload.
  std::filesystem::path uploads_dir() const { return dir_ / "data" / "storage" / "uploads"; }
  const std::string& key() const { return key_; }

  CloudClient client(std::string url = {}) const {
    auto c = make_cloud_client(url.empty() ? url_ : url, key_);
    if (!c) throw std::runtime_error(c.message());
    return std::move(*c);
  }

  // A new account, signed in.
  Account sign_up(const std::string& email) const {
    auto c = client();
    HttpRequest r;
    r.method = "POST";
    r.url = url_ + "/auth/v1/signup";
    add_apikey_header(r, key_);
    set_json_body(r, boost::json::serialize(boost::json::object{{"email", email}, {"password", "Correct-Horse-42-battery"}}));
    auto sent = c.http.send(r);
    if (!sent || sent->response.status != 200) throw std::runtime_error("sign-up failed: " + (sent ? sent->response.body : sent.message()));
    auto v = boost::json::parse(sent->response.body).as_object();
    return {std::string(v["user"].as_object()["id"].as_string()), std::string(v["access_token"].as_string())};
  }

  // A team made as the project's operator does (the app cannot make one),
  // owned by the account of that address; its id.
  std::string create_team(const std::string& name, const std::string& owner_email) const {
    auto c = client();
    HttpRequest r;
    r.method = "POST";
    r.url = url_ + "/rest/v1/rpc/create_team";
    r.headers.emplace_back("apikey", secret_);
    set_json_body(r, boost::json::serialize(boost::json::object{{"p_name", name}, {"p_owner_email", owner_email}}));
    auto sent = c.http.send(r);
    if (!sent || sent->response.status != 200)
      throw std::runtime_error("could not make a team: " + (sent ? sent->response.body : sent.message()));
    return std::string(boost::json::parse(sent->response.body).as_object().at("id").as_string());
  }

  // A REST request as the project's operator (the secret key: row-level
  // security does not apply), for what no app can do, such as making a team.
  HttpResponse as_operator(const std::string& method, const std::string& path, const std::string& body = {},
                           const std::string& prefer = {}) const {
    auto c = client();
    HttpRequest r;
    r.method = method;
    r.url = url_ + "/rest/v1" + path;
    r.headers.emplace_back("apikey", secret_);
    if (!body.empty()) set_json_body(r, body);
    if (!prefer.empty()) r.headers.emplace_back("Prefer", prefer);
    auto sent = c.http.send(r);
    if (!sent) throw std::runtime_error("operator request failed: " + sent.message());
    if (sent->response.status >= 300)
      throw std::runtime_error(method + " " + path + ": " + std::to_string(sent->response.status) + " " +
                               sent->response.body);
    return sent->response;
  }

  // Fault rules of the backend's own test seam ([] clears them).
  void set_faults(const boost::json::array& rules) const {
    auto c = client();
    HttpRequest r;
    r.method = "PUT";
    r.url = url_ + "/__test/faults";
    r.headers.emplace_back("apikey", secret_);
    set_json_body(r, boost::json::serialize(rules));
    auto sent = c.http.send(r);
    if (!sent || sent->response.status != 204) throw std::runtime_error("could not set faults");
  }

 private:
  std::filesystem::path dir_;
  std::string secret_, url_, key_;
  std::unique_ptr<Child> child_;
};

// Started once for all tests of the binary.
Backend& backend();

}  // namespace quenza::cloud::testing
