/*
 * Maps event names to listener lists under one mutex, with ids from a running counter that
 * unlisten matches within the named event.
 */
#include "shell/event_listeners.h"

#include <algorithm>

namespace quenza::shell {

std::uint32_t EventListeners::listen(std::string event, std::uint32_t handler) {
  std::lock_guard lock(mutex_);
  std::uint32_t id = next_id_++;
  // After 4294967295 the counter wraps to 0, which is skipped.
  if (next_id_ == 0) next_id_ = 1;
  by_event_[std::move(event)].push_back({id, handler});
  return id;
}

void EventListeners::unlisten(std::string_view event, std::uint32_t event_id) {
  std::lock_guard lock(mutex_);
  auto it = by_event_.find(event);
  if (it == by_event_.end()) return;
  std::erase_if(it->second, [&](const EventListener& l) { return l.event_id == event_id; });
  if (it->second.empty()) by_event_.erase(it);
}

std::vector<EventListener> EventListeners::listeners_of(std::string_view event) const {
  std::lock_guard lock(mutex_);
  auto it = by_event_.find(event);
  if (it == by_event_.end()) return {};
  // A copy, so the caller can walk it without the lock while others listen or unlisten.
  return it->second;
}

void EventListeners::clear() {
  std::lock_guard lock(mutex_);
  // next_id_ keeps counting, so new listeners do not start again at the old page's ids.
  by_event_.clear();
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '/' || c == ':' || c == '_';
  });
}

}  // namespace quenza::shell
