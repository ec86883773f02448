// What a realtime socket reports to the page, and its JSON form on the
// page's channel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quenza::cloud::realtime {

struct CloseDetails {
  std::uint16_t code = 0;
  std::string reason;
};

struct RealtimeSocketEvent {
  struct Text {
    std::string text;
  };
  struct Binary {
    std::vector<std::uint8_t> bytes;
  };
  struct Close {
    std::optional<CloseDetails> details;
  };
  struct Error {
    std::string text;
  };
  std::variant<Text, Binary, Close, Error> content;
};

// {"type":"Text","data":"..."}, {"type":"Binary","data":[1,2]},
// {"type":"Close","data":{"code":1000,"reason":""}} or {"type":"Close","data":null},
// {"type":"Error","data":"..."}.
std::string event_json(const RealtimeSocketEvent& event);

}  // namespace quenza::cloud::realtime
