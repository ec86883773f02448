// The page's event subscriptions: which callback of the page hears which
// event. Thread-safe; emitting reads it from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quenza::shell {

struct EventListener {
  std::uint32_t event_id;
  std::uint32_t handler;  // the page's callback id
};

class EventListeners {
 public:
  // Adds a listener and answers its event id (never 0).
  std::uint32_t listen(std::string event, std::uint32_t handler);
  // Removes the listener; an id that is already gone is no error.
  void unlisten(std::string_view event, std::uint32_t event_id);
  std::vector<EventListener> listeners_of(std::string_view event) const;
  // A new page starts without subscriptions: its callbacks are new.
  void clear();

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_id_ = 1;
  std::map<std::string, std::vector<EventListener>, std::less<>> by_event_;
};

// While the page listens to this event, a request to close the main window
// is handed to it instead of closing the window: a page with changes not yet
// on disk writes them (or asks the user) and then ends the program itself.
inline constexpr std::string_view kCloseRequestedEvent = "quenza://close-requested";

// Event names as the page may use them: non-empty, letters, digits and
// "-", "/", ":", "_" only.
bool valid_event_name(std::string_view name);

}  // namespace quenza::shell
