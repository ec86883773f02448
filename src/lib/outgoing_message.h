// One frame the page hands over for a realtime socket: text or bytes (a
// request record of the realtime socket commands).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace quenza::cloud::realtime {

struct OutgoingMessage {
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Binary {
    std::vector<std::uint8_t> bytes;
    bool operator==(const Binary&) const = default;
  };
  std::variant<Text, Binary> content;
  // Bytes of the frame (a text's UTF-8 length).
  std::size_t size() const {
    if (const auto* t = std::get_if<Text>(&content)) return t->text.size();
    return std::get<Binary>(content).bytes.size();
  }
  bool operator==(const OutgoingMessage&) const = default;
};

inline constexpr std::size_t kMaxFrameBytes = 1048576;

}  // namespace quenza::cloud::realtime
