/*
 * Builds JSON answers and keeps the registry's name index. Registration stores a declaration and
 * widens the range of known name lengths, which lookup tests before it hashes. Lookup hands out
 * pointers into the registry's own entries, so they hold only while the registry lives.
 */
#include "lib/handlers.h"

#include <algorithm>
#include <stdexcept>

#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

#include "json/writer.h"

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

Command* HandlerRegistry::add_declaration(CommandDeclaration declaration, Command::Check check) {
  // A repeated name is recorded and yields null, so the registering template installs no handler
  // and the first declaration keeps its own.
  if (by_name_.contains(declaration.name)) {
    problems_.push_back(format("second declaration of `{}`", declaration.name));
    return nullptr;
  }
  Command& c = commands_.emplace_back();
  c.declaration = std::move(declaration);
  c.check = check;
  // The key must view the name inside the stored entry, because the map does not own its text.
  by_name_.emplace(c.declaration.name, &c);
  min_length_ = std::min(min_length_, c.declaration.name.size());
  max_length_ = std::max(max_length_, c.declaration.name.size());
  return &c;
}

const Command* HandlerRegistry::find(std::string_view name) const {
  // Nothing outside the declared names' lengths can match; such names
  // (empty, huge) are refused without hashing them.
  if (name.size() < min_length_ || name.size() > max_length_) return nullptr;
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

std::shared_ptr<HandlerRegistry> HandlerRegistry::without_handlers() const {
  auto copy = std::make_shared<HandlerRegistry>();
  // Adding each declaration anew gives the copy an index that points at its own entries.
  for (const Command& c : commands_) copy->add_declaration(c.declaration, c.check);
  return copy;
}

}  // namespace quenza::lib
