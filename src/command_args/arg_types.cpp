/*
 * Turns one JSON node into one typed argument, or fills an ArgFault that words the refusal for
 * both command families. The integer readers for u64 and u32 share one range check, and the
 * resource id reader builds on the u32 one and then rewrites the fault. Conversions are strict: a
 * string holding digits is not a number, and a float is not an integer. Callers should use `out`
 * only after a true return, since a failed read may leave it partly filled.
 */
#include "command_args/arg_types.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value.hpp>

#include "json/node.h"
#include "logging/format.h"

namespace quenza::command_args {
namespace {

namespace bj = boost::json;
using json::Kind;
using json::Node;

constexpr std::string_view kPluginU32 = "an unsigned 32-bit integer";

// An unsigned integer of at most `max`: only a JSON integer; a negative one or
// one beyond the range is a wrong value, a float a wrong type. The "plugin:"
// commands call a negative number a wrong type too.
bool read_unsigned(const Node& v, std::uint64_t max, std::string_view expected, std::string_view plugin_expected,
                   std::uint64_t& out, ArgFault& fault) {
  // A non-negative integer may arrive as either node kind, UInt here or Int below, and both must
  // be accepted.
  if (v.kind == Kind::UInt && v.u <= max) {
    out = v.u;
    return true;
  }
  if (v.kind == Kind::Int && v.i >= 0 && static_cast<std::uint64_t>(v.i) <= max) {
    out = static_cast<std::uint64_t>(v.i);
    return true;
  }
  // Non-negative but above `max`, such as 4294967296 for a u32. The plugin text is replaced to say
  // that the range was the trouble.
  if (v.kind == Kind::UInt || (v.kind == Kind::Int && v.i >= 0)) {
    fault = ArgFault::wrong_value(v, expected, plugin_expected);
    fault.plugin_text = format("out of range for {}", plugin_expected);
    return false;
  }
  fault = ArgFault::wrong_type(v, expected, plugin_expected);
  // For a negative integer the two families disagree: the app text becomes "invalid value", while
  // plugin_value stays false and so reports a type fault.
  if (v.kind == Kind::Int) fault.text = ArgFault::wrong_value(v, expected, plugin_expected).text;
  return false;
}

}  // namespace

ArgFault ArgFault::wrong_type(const Node& v, std::string_view expected, std::string_view plugin_expected) {
  return ArgFault{format("invalid type: {}, expected {}", json::describe(v), expected), false,
                  format("expected {}", plugin_expected)};
}

// The `true` sets plugin_value, which makes plugin_refused say "invalid value" where wrong_type
// leads to "invalid type".
ArgFault ArgFault::wrong_value(const Node& v, std::string_view expected, std::string_view plugin_expected) {
  return ArgFault{format("invalid value: {}, expected {}", json::describe(v), expected), true,
                  format("expected {}", plugin_expected)};
}

// plugin_text is left empty on purpose: plugin_refused then falls back to `text`.
ArgFault ArgFault::said(std::string text) { return ArgFault{std::move(text), false, {}}; }

bool ArgType<std::string>::read(const Node& v, const shell::CommandRequest&, std::string& out, ArgFault& fault) {
  // The comma expression stores the fault and then yields false as the return value; other readers
  // below use the same form.
  if (!v.is_string()) return fault = ArgFault::wrong_type(v, "a string", "a string"), false;
  out.assign(v.string());
  return true;
}

bool ArgType<bool>::read(const Node& v, const shell::CommandRequest&, bool& out, ArgFault& fault) {
  if (v.kind != Kind::Bool) return fault = ArgFault::wrong_type(v, "a boolean", "a boolean"), false;
  out = v.boolean;
  return true;
}

bool ArgType<std::uint64_t>::read(const Node& v, const shell::CommandRequest&, std::uint64_t& out,
                                  ArgFault& fault) {
  return read_unsigned(v, UINT64_MAX, "u64", "an unsigned 64-bit integer", out, fault);
}

bool ArgType<std::uint32_t>::read(const Node& v, const shell::CommandRequest&, std::uint32_t& out,
                                  ArgFault& fault) {
  // Read into 64 bits first, so that the range is checked before narrowing and the cast below
  // cannot lose bits.
  std::uint64_t n = 0;
  if (!read_unsigned(v, UINT32_MAX, "u32", kPluginU32, n, fault)) return false;
  out = static_cast<std::uint32_t>(n);
  return true;
}

bool ArgType<std::int64_t>::read(const Node& v, const shell::CommandRequest&, std::int64_t& out, ArgFault& fault) {
  if (v.kind == Kind::Int) {
    out = v.i;
    return true;
  }
  if (v.kind == Kind::UInt) {
    // The cast below is exact only up to INT64_MAX; 9223372036854775808, one more, is refused as a
    // wrong value.
    if (v.u > static_cast<std::uint64_t>(INT64_MAX))
      return fault = ArgFault::wrong_value(v, "i64", "a signed 64-bit integer"), false;
    out = static_cast<std::int64_t>(v.u);
    return true;
  }
  fault = ArgFault::wrong_type(v, "i64", "a signed 64-bit integer");
  return false;
}

bool ArgType<ResourceId>::read(const Node& v, const shell::CommandRequest& request, ResourceId& out,
                               ArgFault& fault) {
  if (ArgType<std::uint32_t>::read(v, request, out.value, fault)) return true;
  // The shell's resources have always refused any id that is not one as a
  // wrong value.
  fault.plugin_value = true;
  // Also overwrites the "out of range for" text that read_unsigned sets for a number that is too
  // large, so a string and 4294967296 get the same plugin wording. The app text keeps the
  // distinction.
  fault.plugin_text = format("expected {}", kPluginU32);
  return false;
}

// Has no refusal path, which is why the fault parameter is unnamed.
bool ArgType<bj::value>::read(const Node& v, const shell::CommandRequest&, bj::value& out, ArgFault&) {
  // The one type that hands its handler a boost value: built for this
  // argument alone, in an arena of its own.
  out = json::to_boost(v, bj::make_shared_resource<bj::monotonic_resource>());
  return true;
}

bool ArgType<std::vector<std::string>>::read(const Node& v, const shell::CommandRequest&,
                                             std::vector<std::string>& out, ArgFault& fault) {
  if (!v.is_array()) return fault = ArgFault::wrong_type(v, "a sequence", "an array of strings"), false;
  out.clear();
  out.reserve(v.size);
  for (std::size_t i = 0; i < v.size; ++i) {
    const Node& item = v.array()[i];
    if (!item.is_string()) {
      // The fault describes the item, not the array, and gives its zero-based index: ["a", 5]
      // fails with "expected a string at [1]", leaving "a" in `out`.
      fault = ArgFault::wrong_type(item, format("a string at [{}]", i), format("a string at [{}]", i));
      return false;
    }
    out.emplace_back(item.string());
  }
  return true;
}

bool ArgType<shell::Channel>::read(const Node& v, const shell::CommandRequest& request, shell::Channel& out,
                                   ArgFault& fault) {
  std::optional<std::uint32_t> id;
  if (v.is_string()) id = shell::Channel::parse_reference(v.string());
  // `id` is empty both for a value that is no string and for a string that does not parse, so the
  // two share one refusal. Its app text says "invalid type", while plugin commands report a wrong
  // value.
  if (!id) {
    fault = ArgFault::wrong_type(v, "a channel reference \"__CHANNEL__:{id}\"", "a channel");
    fault.plugin_value = true;
    return false;
  }
  out = shell::Channel(request.app, request.webview.id, *id);
  return true;
}

}  // namespace quenza::command_args
