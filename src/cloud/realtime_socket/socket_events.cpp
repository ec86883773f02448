/*
 * Turns one socket event into the JSON object sent to the page. The variant's active alternative
 * decides both the type name and the shape of the data, which is written for every kind, as null
 * for a close without details.
 */
#include "cloud/realtime_socket/socket_events.h"

#include "json/json.h"

namespace quenza::cloud::realtime {

std::string event_json(const RealtimeSocketEvent& event) {
  json::Writer w;
  w.begin_object();
  w.key("type");
  // The branches must be if constexpr, since each uses members that the other alternatives lack.
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, RealtimeSocketEvent::Text>) {
          w.string("Text");
          w.key("data");
          w.string(e.text);
        } else if constexpr (std::is_same_v<E, RealtimeSocketEvent::Binary>) {
          w.string("Binary");
          w.key("data");
          w.begin_array();
          for (auto b : e.bytes) w.uinteger(b);
          w.end_array();
        } else if constexpr (std::is_same_v<E, RealtimeSocketEvent::Close>) {
          w.string("Close");
          w.key("data");
          if (e.details) {
            w.begin_object();
            w.key("code");
            w.uinteger(e.details->code);
            w.key("reason");
            w.string(e.details->reason);
            w.end_object();
          } else {
            w.null();
          }
        } else {
          // Takes whatever is left, today only Error; a new alternative needs its own branch
          // above.
          w.string("Error");
          w.key("data");
          w.string(e.text);
        }
      },
      event.content);
  w.end_object();
  return w.take();
}

}  // namespace quenza::cloud::realtime
