#include "lib/arguments.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value.hpp>

#include "json/node.h"
#include "logging/format.h"

namespace quenza::lib {
namespace {

namespace bj = boost::json;
using json::Kind;
using json::Node;

bool wrong_type(const Node& v, std::string_view expected, std::string& what) {
  what = format("invalid type: {}, expected {}", json::describe(v), expected);
  return false;
}

bool wrong_value(const Node& v, std::string_view expected, std::string& what) {
  what = format("invalid value: {}, expected {}", json::describe(v), expected);
  return false;
}

// An unsigned integer of at most `max`: only a JSON integer; a negative one or
// one beyond the range is a wrong value, a float a wrong type.
bool read_unsigned(const Node& v, std::uint64_t max, std::string_view expected, std::uint64_t& out,
                   std::string& what) {
  if (v.kind == Kind::UInt) {
    if (v.u > max) return wrong_value(v, expected, what);
    out = v.u;
    return true;
  }
  if (v.kind == Kind::Int) {
    if (v.i < 0 || static_cast<std::uint64_t>(v.i) > max) return wrong_value(v, expected, what);
    out = static_cast<std::uint64_t>(v.i);
    return true;
  }
  return wrong_type(v, expected, what);
}

}  // namespace

bool ArgType<std::string>::read(const Node& v, const shell::CommandRequest&, std::string& out, std::string& what) {
  if (!v.is_string()) return wrong_type(v, "a string", what);
  out.assign(v.string());
  return true;
}

bool ArgType<bool>::read(const Node& v, const shell::CommandRequest&, bool& out, std::string& what) {
  if (v.kind != Kind::Bool) return wrong_type(v, "a boolean", what);
  out = v.boolean;
  return true;
}

bool ArgType<std::uint64_t>::read(const Node& v, const shell::CommandRequest&, std::uint64_t& out,
                                  std::string& what) {
  return read_unsigned(v, UINT64_MAX, "u64", out, what);
}

bool ArgType<std::uint32_t>::read(const Node& v, const shell::CommandRequest&, std::uint32_t& out,
                                  std::string& what) {
  std::uint64_t n = 0;
  if (!read_unsigned(v, UINT32_MAX, "u32", n, what)) return false;
  out = static_cast<std::uint32_t>(n);
  return true;
}

bool ArgType<bj::value>::read(const Node& v, const shell::CommandRequest&, bj::value& out, std::string&) {
  // The one type that hands its handler a boost value: built for this
  // argument alone, in an arena of its own.
  out = json::to_boost(v, bj::make_shared_resource<bj::monotonic_resource>());
  return true;
}

bool ArgType<std::vector<std::string>>::read(const Node& v, const shell::CommandRequest&,
                                             std::vector<std::string>& out, std::string& what) {
  if (!v.is_array()) return wrong_type(v, "a sequence", what);
  out.clear();
  out.reserve(v.size);
  for (std::size_t i = 0; i < v.size; ++i) {
    const Node& item = v.array()[i];
    if (!item.is_string()) {
      what = format("invalid type: {}, expected a string at [{}]", json::describe(item), i);
      return false;
    }
    out.emplace_back(item.string());
  }
  return true;
}

bool ArgType<shell::Channel>::read(const Node& v, const shell::CommandRequest& request, shell::Channel& out,
                                   std::string& what) {
  std::optional<std::uint32_t> id;
  if (v.is_string()) id = shell::Channel::parse_reference(v.string());
  if (!id) return wrong_type(v, "a channel reference \"__CHANNEL__:{id}\"", what);
  out = shell::Channel(request.app, request.webview.id, *id);
  return true;
}

namespace detail {

Error arg_error(std::string_view command, std::string_view key, std::string_view what) {
  return Error::coded("INVALID_ARGS", format("invalid args `{}` for command `{}`: {}", key, command, what));
}

Result<const Node*> keyed_payload(const shell::CommandRequest& request, std::string_view command,
                                  std::string_view first_key) {
  if (request.payload.valueless_by_exception())
    return arg_error(command, first_key, "command was called with an unreadable payload");
  if (std::holds_alternative<shell::Bytes>(request.payload))
    return arg_error(command, first_key, "command was called with a raw bytes payload");
  const Node& payload = std::get<shell::JsonPayload>(request.payload).tree();
  // A payload that is JSON but not an object has no keys at all.
  return payload.is_object() ? &payload : nullptr;
}

const Node* find_key(const Node* object, std::string_view key) {
  if (!object) return nullptr;
  // The tree keeps every member in text order; of repeated keys the last one
  // counts.
  const Node* found = nullptr;
  for (const json::Member& m : object->object())
    if (m.key == key) found = &m.value;
  return found;
}

}  // namespace detail
}  // namespace quenza::lib
