/*
 * Finds the placeholder access token in an outgoing frame and writes the real one in its place.
 * Both public functions go through parse_with_placeholder, which answers nothing for text that is
 * not JSON or has no placeholder in the expected spot.
 */
#include "cloud/realtime_socket/token_swap.h"

#include <boost/json/value.hpp>

#include "json/json.h"

namespace quenza::cloud::realtime {
namespace {

// Accepts both Phoenix frame forms: an object with named fields, or a five-element array with the
// event at index 3 and the payload at index 4.
boost::json::value* frame_payload(boost::json::value& frame) {
  auto is_token_event = [](const boost::json::value& e) {
    return e.is_string() && (e.get_string() == "phx_join" || e.get_string() == "access_token");
  };
  if (auto* obj = frame.if_object()) {
    auto* event = obj->if_contains("event");
    if (!event || !is_token_event(*event)) return nullptr;
    return obj->if_contains("payload");
  }
  if (auto* arr = frame.if_array()) {
    if (arr->size() != 5 || !is_token_event((*arr)[3])) return nullptr;
    return &(*arr)[4];
  }
  return nullptr;
}

// The pointer leads into frame itself, so assigning through it changes the frame.
boost::json::string* placeholder_in(boost::json::value& frame) {
  auto* payload = frame_payload(frame);
  if (!payload || !payload->is_object()) return nullptr;
  auto* token = payload->get_object().if_contains("access_token");
  if (!token || !token->is_string()) return nullptr;
  std::string_view text = token->get_string();
  if (text.size() < kPlaceholderTokenPrefix.size() || !text.starts_with(kPlaceholderTokenPrefix)) return nullptr;
  return &token->get_string();
}

std::optional<boost::json::value> parse_with_placeholder(std::string_view frame) {
  // A cheap text search that spares frames without the key a full parse.
  if (frame.find("\"access_token\"") == std::string_view::npos) return std::nullopt;
  auto parsed = json::parse_value(frame);
  if (!parsed) return std::nullopt;
  if (!placeholder_in(*parsed)) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

bool carries_token_placeholder(std::string_view frame) { return parse_with_placeholder(frame).has_value(); }

// Looks the placeholder up again because the parsed value has been moved since the first search.
// Nothing is answered when there is nothing to replace.
std::optional<std::string> with_token(std::string_view frame, std::string_view token) {
  auto parsed = parse_with_placeholder(frame);
  if (!parsed) return std::nullopt;
  *placeholder_in(*parsed) = token;
  json::Writer w(false, frame.size() + token.size());
  w.value(*parsed);
  return w.take();
}

}  // namespace quenza::cloud::realtime
