// The types a command's argument record may hold, and how each is read from
// the page's JSON. A member of a type with no reader here fails to compile.
//
//   std::string, bool               a JSON string, a JSON boolean
//   std::uint64_t, std::uint32_t    a JSON integer in range
//   std::int64_t                    a JSON integer in range
//   ResourceId                      a resource id the shell handed out (u32)
//   boost::json::value              any JSON value, null included
//   std::vector<std::string>        an array of strings
//   shell::Channel                  "__CHANNEL__:{id}", bound to the calling page
//   std::optional<T>                T, or absent, or null (both read as absent)
//   Loose<T>                        T when the value has its type; anything
//                                   else reads as absent, never refused
//   a record R with a               read by the record's own codec, found by
//   read_record(node, R&, ctx)      argument-dependent lookup; and a
//                                   std::vector of such records
//   the board model's records       lib/model_args.h
//
// Each reader fills `out`, or says in `fault` why the value does not fit, in
// the words of each family of commands (wording.h).
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/fwd.hpp>

#include "json/read.h"
#include "shell_api/channel.h"
#include "shell_api/command_request.h"

namespace quenza::command_args {

// Why a value does not fit its member.
struct ArgFault {
  // The app commands' words: "invalid type: integer `5`, expected a string".
  std::string text;
  // The "plugin:" commands' words: whether the value has the wrong type or a
  // wrong value of the right type, and what was expected ("expected a
  // string"); an empty `plugin_text` takes `text`.
  bool plugin_value = false;
  std::string plugin_text;

  // A value of the wrong type: "invalid type: {found}, expected {expected}",
  // and for the "plugin:" commands "expected {plugin_expected}".
  static ArgFault wrong_type(const json::Node& v, std::string_view expected, std::string_view plugin_expected);
  // A value of the right type that is out of its range.
  static ArgFault wrong_value(const json::Node& v, std::string_view expected, std::string_view plugin_expected);
  // A fault its reader words whole (a record's own codec).
  static ArgFault said(std::string text);
};

// No primary definition: only the types below are arguments.
template <class T>
struct ArgType;

template <>
struct ArgType<std::string> {
  static constexpr std::string_view ts = "string";
  static bool read(const json::Node& v, const shell::CommandRequest&, std::string& out, ArgFault& fault);
};

template <>
struct ArgType<bool> {
  static constexpr std::string_view ts = "boolean";
  static bool read(const json::Node& v, const shell::CommandRequest&, bool& out, ArgFault& fault);
};

template <>
struct ArgType<std::uint64_t> {
  static constexpr std::string_view ts = "number";
  static bool read(const json::Node& v, const shell::CommandRequest&, std::uint64_t& out, ArgFault& fault);
};

template <>
struct ArgType<std::uint32_t> {
  static constexpr std::string_view ts = "number";
  static bool read(const json::Node& v, const shell::CommandRequest&, std::uint32_t& out, ArgFault& fault);
};

template <>
struct ArgType<std::int64_t> {
  static constexpr std::string_view ts = "number";
  static bool read(const json::Node& v, const shell::CommandRequest&, std::int64_t& out, ArgFault& fault);
};

// The id of a resource the shell handed the page (an image, an update).
struct ResourceId {
  std::uint32_t value = 0;
};

template <>
struct ArgType<ResourceId> {
  static constexpr std::string_view ts = "number";
  static bool read(const json::Node& v, const shell::CommandRequest&, ResourceId& out, ArgFault& fault);
};

template <>
struct ArgType<boost::json::value> {
  static constexpr std::string_view ts = "unknown";
  static bool read(const json::Node& v, const shell::CommandRequest&, boost::json::value& out, ArgFault& fault);
};

template <>
struct ArgType<std::vector<std::string>> {
  static constexpr std::string_view ts = "string[]";
  static bool read(const json::Node& v, const shell::CommandRequest&, std::vector<std::string>& out,
                   ArgFault& fault);
};

template <>
struct ArgType<shell::Channel> {
  static constexpr std::string_view ts = "Channel";
  static bool read(const json::Node& v, const shell::CommandRequest& request, shell::Channel& out,
                   ArgFault& fault);
};

// Records that bring their own reader, as the record codec writes them.
template <class T>
concept CodecRecord = requires(const json::Node& n, T& out, json::ReadContext& ctx) {
  { read_record(n, out, ctx) } -> std::same_as<bool>;
};

// The page-side name of a record type, for the page's command map; each
// record names itself by specialising this beside its reader.
template <class T>
inline constexpr std::string_view kRecordTs = "unknown";

template <CodecRecord T>
struct ArgType<T> {
  static constexpr std::string_view ts = kRecordTs<T>;
  static bool read(const json::Node& v, const shell::CommandRequest&, T& out, ArgFault& fault) {
    json::ReadContext ctx;
    if (read_record(v, out, ctx)) return true;
    fault = ArgFault::said(ctx.error().message);
    return false;
  }
};

namespace detail {
// "Name[]" for a record named "Name", made at compile time.
template <class T>
struct ListTs {
  static constexpr std::size_t size = kRecordTs<T>.size() + 2;
  static constexpr std::array<char, size> chars = [] {
    std::array<char, size> out{};
    for (std::size_t i = 0; i < kRecordTs<T>.size(); ++i) out[i] = kRecordTs<T>[i];
    out[size - 2] = '[';
    out[size - 1] = ']';
    return out;
  }();
  static constexpr std::string_view value{chars.data(), size};
};
}  // namespace detail

template <CodecRecord T>
struct ArgType<std::vector<T>> {
  static constexpr std::string_view ts = detail::ListTs<T>::value;
  static bool read(const json::Node& v, const shell::CommandRequest&, std::vector<T>& out, ArgFault& fault) {
    json::ReadContext ctx;
    if (json::read_list(v, out, ctx, [](const json::Node& item, T& dest, json::ReadContext& c) {
          return read_record(item, dest, c);
        }))
      return true;
    fault = ArgFault::said(ctx.error().message);
    return false;
  }
};

// A member a command reads only when the page passed it with T's type; a
// value of another type reads as absent, as null and a missing key do.
template <class T>
struct Loose {
  std::optional<T> value;
};

template <class T>
inline constexpr bool kIsOptionalArg = false;
template <class T>
inline constexpr bool kIsOptionalArg<std::optional<T>> = true;
template <class T>
inline constexpr bool kIsOptionalArg<Loose<T>> = true;

// The reader of a member's type: that of T for std::optional<T> and Loose<T>.
template <class T>
struct ArgReader {
  using type = ArgType<T>;
};
template <class T>
struct ArgReader<std::optional<T>> {
  using type = ArgType<T>;
};
template <class T>
struct ArgReader<Loose<T>> {
  using type = ArgType<T>;
};

}  // namespace quenza::command_args
