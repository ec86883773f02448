// A callback channel that the page opened and passed as a command argument in
// the form "__CHANNEL__:{id}". Messages reach the page in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quenza::shell {

class AppHandle;

class Channel {
 public:
  // A channel bound to no page: what it is sent is dropped. Argument records
  // start from it before the page's reference is read into them.
  Channel() : webview_id_(0), id_(0) {}
  Channel(std::shared_ptr<AppHandle> app, std::uint64_t webview_id, std::uint32_t id);

  // Parses "__CHANNEL__:{id}" (id a decimal unsigned 32-bit number).
  static std::optional<std::uint32_t> parse_reference(std::string_view text);

  std::uint32_t id() const { return id_; }
  // Sends one message (a JSON text). Thread-safe; indexes are consecutive.
  void send(std::string message_json);
  // Closes the channel after every message sent so far.
  void close();

 private:
  std::shared_ptr<AppHandle> app_;
  std::uint64_t webview_id_;
  std::uint32_t id_;
  std::shared_ptr<std::atomic<std::uint64_t>> next_index_;
};

}  // namespace quenza::shell
