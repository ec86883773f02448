// The scripts the shell evaluates in the page to deliver to its callbacks.
// Payloads are JSON texts made by the native side; JSON is valid JavaScript,
// so they are inserted as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quenza::shell {

// window.__QUENZA__.runCallback(id, payload)
std::string run_callback_script(std::uint64_t callback_id, std::string_view payload_json);

// {"event":..., "id":..., "payload":...}
std::string event_delivery_json(std::string_view event, std::uint32_t event_id,
                                std::string_view payload_json);

// {"index":n,"message":...} or, for the end, {"index":n,"end":true}
std::string channel_delivery_json(std::uint64_t index, std::string_view message_json, bool end);

}  // namespace quenza::shell
