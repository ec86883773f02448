/*
 * Turns the page's reference text into a numeric channel id and passes messages for that id to the
 * application handle. Copies of a Channel share one counter, so send and close draw their indexes
 * from a single sequence whichever copy is used.
 */
#include "shell_api/channel.h"

#include <charconv>

#include "shell_api/app_handle.h"

namespace quenza::shell {

namespace {
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
}

Channel::Channel(std::shared_ptr<AppHandle> app, std::uint64_t webview_id, std::uint32_t id)
    : app_(std::move(app)),
      webview_id_(webview_id),
      id_(id),
      next_index_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

std::optional<std::uint32_t> Channel::parse_reference(std::string_view text) {
  if (!text.starts_with(kChannelPrefix)) return std::nullopt;
  std::string_view digits = text.substr(kChannelPrefix.size());
  // Ten digits hold 4294967295, the largest 32-bit value, and cannot overflow the 64-bit parse;
  // 4294967296 has ten digits too, so only the range check below refuses it.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

void Channel::send(std::string message_json) {
  // A default-built channel has no counter either, so this test must precede the increment.
  if (!app_) return;
  std::uint64_t index = next_index_->fetch_add(1);
  app_->channel_send(webview_id_, id_, index, std::move(message_json), false);
}

void Channel::close() {
  if (!app_) return;
  // The end marker takes the next index, i.e. the number of messages sent,
  // so the page knows how many to wait for.
  std::uint64_t index = next_index_->fetch_add(1);
  app_->channel_send(webview_id_, id_, index, std::string(), true);
}

}  // namespace quenza::shell
