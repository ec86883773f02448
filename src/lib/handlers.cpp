#include "lib/handlers.h"

#include <stdexcept>

#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

#include "json/writer.h"
#include "logging/log.h"

namespace quenza::lib {

Answer Answer::string(std::string_view s) {
  json::Writer w;
  w.string(s);
  return json_text(w.take());
}

Answer Answer::value(const boost::json::value& v) { return json_text(json::to_compact_text(v)); }

shell::AppHandle& CommandContext::app() const {
  if (!request.app) throw std::logic_error("the request carries no application handle");
  return *request.app;
}

HandlerRegistry::HandlerRegistry() : slots_(command_table().size()) {}

HandlerRegistry::Slot* HandlerRegistry::claim(std::string_view name, RunMode mode) {
  const CommandSpec* desc = find_command(name);
  if (!desc) {
    problems_.push_back(format("handler for unknown command `{}`", name));
    return nullptr;
  }
  if (desc->run != mode) {
    problems_.push_back(format("handler for `{}` registered with the wrong run mode", name));
    return nullptr;
  }
  Slot& slot = slots_[command_index(*desc)];
  if (!slot.empty()) {
    problems_.push_back(format("second handler for `{}`", name));
    return nullptr;
  }
  return &slot;
}

void HandlerRegistry::in_call(std::string_view name, InCallHandler handler) {
  if (Slot* s = claim(name, RunMode::in_call)) s->in_call = std::move(handler);
}

void HandlerRegistry::task(std::string_view name, TaskHandler handler) {
  if (Slot* s = claim(name, RunMode::task)) s->task = std::move(handler);
}

const HandlerRegistry::Slot& HandlerRegistry::slot(const CommandSpec& desc) const {
  return slots_[command_index(desc)];
}

}  // namespace quenza::lib
