/*
 * Collects what the program registers and returns the builder from each step so that calls chain;
 * page hooks, services and window listeners add up, while a second setup or invoke_handler
 * replaces the first.
 */
#include "shell_api/app_builder.h"

#include <cxxabi.h>

#include <cstdlib>

namespace quenza::shell {

AppBuilder& AppBuilder::on_page_load(PageLoadHook hook) {
  page_load_hooks_.push_back(std::move(hook));
  return *this;
}

AppBuilder& AppBuilder::plugin(PlatformService service) {
  // The first error is kept and the duplicate is still added, so only error() tells of it.
  for (const auto& s : services_)
    if (s.name == service.name && !error_) error_ = "platform service '" + s.name + "' registered twice";
  services_.push_back(std::move(service));
  return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventListener listener) {
  window_listeners_.push_back(std::move(listener));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler, NotFoundMessage not_found) {
  handler_ = std::move(handler);
  not_found_ = std::move(not_found);
  return *this;
}

std::string AppBuilder::type_name(const std::type_info& type) {
  int status = 0;
  // The result is allocated with malloc, hence the free() below. If demangling fails, the raw name
  // is used.
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : type.name();
  std::free(name);
  return out;
}

}  // namespace quenza::shell
