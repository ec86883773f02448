// Shared state of the application, one value per type, looked up by type by
// hooks and command handlers. Registration happens while the application is
// built (a second value of a type is refused) and, for a few values, in the
// setup hook (which leaves an already registered value in place).
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace quenza::shell {

class StateRegistry {
 public:
  // Registers `value` under its type. Returns false, and keeps the old value,
  // when a value of that type is already registered.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The registered value of type T, or null when none is registered.
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace quenza::shell
