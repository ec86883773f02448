// For the updater's tests: a throw-away minisign key that signs like
// minisign does, and a small HTTP server on 127.0.0.1 whose answers a test
// sets per path (whole, cut short, or stalling).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quenza::updater::testing {

inline std::string base64(const std::string& bytes) {
  // The encoded length counts the closing NUL, so 3 bytes ask for 5 characters, and the resize
  // below cuts the string back to the 4 that are text.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Each instance draws its own key pair and id, so a signature from one TestKey does not verify
// under another's public key.
class TestKey {
 public:
  TestKey() {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure and a process can make several keys.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_key_, secret_key_);
    randombytes_buf(key_id_, sizeof key_id_);
  }

  std::string key_id_hex() const {
    std::string out;
    char buf[3];
    // Prints the last byte first, as a little-endian number reads: bytes 01 02 03 04 05 06 07 08
    // give "0807060504030201".
    for (int i = 7; i >= 0; --i) {
      std::snprintf(buf, sizeof buf, "%02X", key_id_[i]);
      out += buf;
    }
    return out;
  }

  // The Base64 of the public-key file, as the build setting holds it.
  std::string public_key_setting() const {
    // Two tag bytes, eight id bytes and the 32-byte key make 42 raw bytes, stored in the id's own
    // byte order and not in that of the printed hex.
    std::string raw = "Ed" + std::string(reinterpret_cast<const char*>(key_id_), 8) +
                      std::string(reinterpret_cast<const char*>(public_key_), 32);
    return base64("untrusted comment: minisign public key: " + key_id_hex() + "\n" + base64(raw) + "\n");
  }

  struct SignOptions {
    // When true, the 64-byte hash of the bytes is signed and the signature is tagged "ED"; when
    // false, the bytes themselves are signed under "Ed".
    bool prehashed = true;
    // As a release is signed: the version beside the file name.
    std::string trusted_comment = "timestamp:1767225600\tfile:quenza-0.9.0\tversion:0.9.0";
    // The global signature still covers trusted_comment, so setting this gives a file whose data
    // signature holds while its comment signature does not.
    std::optional<std::string> comment_in_file{};  // a trusted comment other than the one signed
  };

  // The Base64 of the .sig file for `bytes`, as the manifest carries it.
  std::string sign(const std::string& bytes, const SignOptions& options) const {
    std::string message = bytes;
    if (options.prehashed) {
      unsigned char hash[crypto_generichash_BYTES_MAX];
      crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                         nullptr, 0);
      message.assign(reinterpret_cast<const char*>(hash), sizeof hash);
    }
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_key_);
    std::string sig_text(reinterpret_cast<const char*>(sig), sizeof sig);
    // The second signature covers the 64 raw signature bytes followed by the comment text alone,
    // without the "trusted comment: " label that the file puts before it.
    std::string global_message = sig_text + options.trusted_comment;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), secret_key_);
    std::string line = std::string(options.prehashed ? "ED" : "Ed") +
                       std::string(reinterpret_cast<const char*>(key_id_), 8) + sig_text;
    return base64("untrusted comment: signature from minisign secret key\n" + base64(line) +
                  "\ntrusted comment: " + options.comment_in_file.value_or(options.trusted_comment) + "\n" +
                  base64(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n");
  }
  std::string sign(const std::string& bytes) const { return sign(bytes, SignOptions{}); }

 private:
  unsigned char public_key_[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key_[crypto_sign_SECRETKEYBYTES];
  unsigned char key_id_[8];
};

struct Answer {
  int status = 200;
  std::string body;
  // Sends only this many bytes of the body, then: closes (cut short) or
  // holds the connection open without sending more (stalls).
  std::optional<std::size_t> send_only{};
  // Takes effect after the body bytes are sent, with or without send_only, and lasts until the
  // server is destroyed.
  bool stall = false;
};

// One thread accepts and each connection gets a thread of its own; mutex_ guards the answers, the
// counts, the stop flag and the growth of connections_.
class TestServer {
 public:
  TestServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // The bind asked for port 0, so the kernel picked a free one; it has to be read back before
    // url() can name it.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 16);
    thread_ = std::thread([this] { serve(); });
  }

  ~TestServer() {
    {
      // The flag is set under the lock so that a stalled handler cannot check it and then miss the
      // notification.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_cv_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // The accept thread is joined first; after that nothing appends to connections_, so the loop
    // below can walk it without the lock.
    thread_.join();
    for (auto& t : connections_) t.join();
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  void set(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }

  int requests(const std::string& path) {
    std::lock_guard lock(mutex_);
    // A path that was never requested reads as 0, because the lookup inserts a zero count.
    return counts_[path];
  }

 private:
  void serve() {
    while (true) {
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::lock_guard lock(mutex_);
      // A client accepted just as the server stops is closed here instead of getting a handler.
      if (stopping_) {
        ::close(client);
        return;
      }
      connections_.emplace_back([this, client] { handle(client); });
    }
  }

  void send_all(int client, std::string_view data) {
    while (!data.empty()) {
      // A send may take only part of the data, hence the loop; MSG_NOSIGNAL turns a client that
      // hung up into an error return instead of a SIGPIPE that would end the test process.
      ssize_t n = ::send(client, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(std::size_t(n));
    }
  }

  void handle(int client) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, std::size_t(n));
    }
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from 4,
    // "/a".
    auto sp1 = request.find(' ');
    auto sp2 = request.find(' ', sp1 + 1);
    std::string path = sp1 == std::string::npos ? "" : request.substr(sp1 + 1, sp2 - sp1 - 1);
    Answer answer{404, "not here"};
    {
      std::lock_guard lock(mutex_);
      // Counted before the lookup, so requests answered with 404 count too.
      ++counts_[path];
      // The answer is copied out, so the slow sending runs without the lock and a later set() does
      // not change a reply under way.
      if (auto it = answers_.find(path); it != answers_.end()) answer = it->second;
    }
    // Content-Length states the whole body even when send_only cuts it: with 10 bytes and
    // send_only 4 the client is promised 10 and gets 4.
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\nContent-Length: " +
                       std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    send_all(client, head);
    send_all(client, std::string_view(answer.body).substr(0, answer.send_only.value_or(answer.body.size())));
    if (answer.stall) {
      std::unique_lock lock(mutex_);
      stop_cv_.wait(lock, [this] { return stopping_; });
    }
    ::close(client);
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> counts_;
  std::vector<std::thread> connections_;
};

}  // namespace quenza::updater::testing
