/*
 * Finds the object that a command's keys are looked up in and words the refusals for both command
 * families. App errors carry the INVALID_ARGS code, plugin errors are plain text. keyed_payload
 * runs once per command, then find_key once per member, and a null object means that no key is
 * present.
 */
#include "command_args/arguments.h"

#include "json/node.h"
#include "logging/format.h"

namespace quenza::command_args {

using json::Node;

namespace detail {

Error app_missing(std::string_view command, std::string_view key) {
  return Error::coded("INVALID_ARGS", format("invalid args `{}` for command `{}`: missing required key `{}`", key,
                                             command, key));
}

Error app_refused(std::string_view command, std::string_view key, const ArgFault& fault) {
  return Error::coded("INVALID_ARGS", format("invalid args `{}` for command `{}`: {}", key, command, fault.text));
}

// Blames the first key, since the payload as a whole could not be read.
Error app_no_keys(std::string_view command, std::string_view first_key, std::string_view why) {
  return app_refused(command, first_key, ArgFault::said(std::string(why)));
}

Error plugin_missing(std::string_view command, std::string_view key) {
  return fail(format("command {} missing required key {}", command, key));
}

Error plugin_refused(std::string_view command, std::string_view key, const ArgFault& fault) {
  return fail(format("invalid {} for key {} of command {}: {}", fault.plugin_value ? "value" : "type", key, command,
                     fault.plugin_text.empty() ? fault.text : fault.plugin_text));
}

Result<const Node*> keyed_payload(const shell::CommandRequest& request, std::string_view command,
                                  std::string_view first_key, const RefusalWording& wording) {
  const char* why = nullptr;
  // Must come before std::get below, which throws on a valueless variant.
  if (request.payload.valueless_by_exception())
    why = "command was called with an unreadable payload";
  else if (std::holds_alternative<shell::Bytes>(request.payload))
    why = "command was called with a raw bytes payload";
  if (why) {
    // Without this wording the payload counts as having no keys: optional members read as absent
    // and the first required one is reported missing.
    if (!wording.no_keys) return static_cast<const Node*>(nullptr);
    return wording.no_keys(command, first_key, why);
  }
  // The caller gets a borrowed pointer into the request's payload, so the request must outlive it.
  const Node& payload = std::get<shell::JsonPayload>(request.payload).tree();
  // A payload that is JSON but not an object has no keys at all.
  return payload.is_object() ? &payload : nullptr;
}

// Accepting null lets read_member treat a payload without keys like a missing key.
const Node* find_key(const Node* object, std::string_view key) {
  return object ? object->find(key) : nullptr;
}

}  // namespace detail
}  // namespace quenza::command_args
