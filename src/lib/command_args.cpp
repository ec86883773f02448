/*
 * Turns the JSON payload of a request into the typed arguments its handler asks for.
 * read_command_arguments goes through the command's entry in order and calls read_command_argument
 * for each key, which looks the key up in the payload tree, settles empty optionals through
 * absent() and leaves the rest to convert(), where the kind picks a reader. Failures are built by
 * arg_error, so they name both key and command. The kind also decides the ArgValue alternative,
 * and CommandArgs::get later demands exactly that one, so convert(), absent() and is_optional must
 * agree.
 */
#include "lib/command_args.h"

#include <boost/json/monotonic_resource.hpp>

#include "json/node.h"
#include "json/read.h"
#include "logging/format.h"
#include "model/json_io.h"

namespace quenza::lib {
namespace {

namespace bj = boost::json;
using json::Kind;
using json::Node;

// The parameters run command, then key, but the text names the key first: "invalid args `seq` for
// command `set_click_through`: missing required key `seq`".
Error arg_error(std::string_view command, std::string_view key, std::string_view what) {
  return Error(format("invalid args `{}` for command `{}`: {}", key, command, what));
}

Error wrong_type(std::string_view command, std::string_view key, const Node& v, std::string_view expected) {
  return arg_error(command, key, format("invalid type: {}, expected {}", json::describe(v), expected));
}

Error wrong_value(std::string_view command, std::string_view key, const Node& v, std::string_view expected) {
  return arg_error(command, key, format("invalid value: {}, expected {}", json::describe(v), expected));
}

// An unsigned integer of at most `max`: only a JSON integer; a negative one or
// one beyond the range is a wrong value, a float a wrong type.
Result<std::uint64_t> read_unsigned(std::string_view command, std::string_view key, const Node& v,
                                    std::uint64_t max, std::string_view expected) {
  if (v.kind == Kind::UInt) {
    if (v.u > max) return wrong_value(command, key, v, expected);
    return v.u;
  }
  if (v.kind == Kind::Int) {
    // The sign is tested before the cast: -1 cast to 64 bits is 18446744073709551615, which would
    // pass a `max` of UINT64_MAX.
    if (v.i < 0 || static_cast<std::uint64_t>(v.i) > max) return wrong_value(command, key, v, expected);
    return static_cast<std::uint64_t>(v.i);
  }
  return wrong_type(command, key, v, expected);
}

// Records of the board data model, through its reader.
template <class T>
Result<T> read_model(std::string_view command, std::string_view key, const Node& v) {
  auto r = model::from_tree<T>(v);
  if (!r.ok()) return arg_error(command, key, r.message());
  return std::move(r).value();
}

// Records of this folder and of window shapes, through the typed tree reader.
template <class T, class F>
Result<T> read_tree(std::string_view command, std::string_view key, const Node& v, F&& read) {
  json::ReadContext ctx;
  // A reader that fails may have filled `out` in part; it is dropped then, and only the message
  // from the context goes on.
  T out{};
  if (!read(v, out, ctx)) return arg_error(command, key, ctx.error().message);
  return out;
}

// ShapeRect has a reader under a name of its own; other item types go to read_record. The branch
// not taken is discarded when compiled, so T needs only one of the two.
template <class T>
bool read_list_of(const Node& n, std::vector<T>& out, json::ReadContext& ctx) {
  return json::read_list(n, out, ctx, [](const Node& item, T& dest, json::ReadContext& c) {
    if constexpr (std::is_same_v<T, window_shape::ShapeRect>)
      return window_shape::read_shape_rect(item, dest, c);
    else
      return read_record(item, dest, c);
  });
}

// For an optional kind the caller has already dealt with a missing key or null, so null gets here
// only for required kinds: K::string refuses it as a wrong type, K::json makes no such check. An
// optional kind must yield the optional itself, since get<std::optional<std::string>> throws on a
// plain std::string.
Result<ArgValue> convert(const shell::CommandRequest& request, std::string_view command, std::string_view key,
                         ArgKind kind, const Node& v) {
  switch (kind) {
    case ArgKind::string:
      if (!v.is_string()) return wrong_type(command, key, v, expected_text(kind));
      return ArgValue(std::string(v.string()));
    case ArgKind::optional_string:
      if (!v.is_string()) return wrong_type(command, key, v, expected_text(kind));
      return ArgValue(std::optional<std::string>(std::string(v.string())));
    case ArgKind::boolean:
      if (v.kind != Kind::Bool) return wrong_type(command, key, v, expected_text(kind));
      return ArgValue(v.boolean);
    case ArgKind::optional_boolean:
      if (v.kind != Kind::Bool) return wrong_type(command, key, v, expected_text(kind));
      return ArgValue(std::optional<bool>(v.boolean));
    case ArgKind::u64: {
      auto n = read_unsigned(command, key, v, UINT64_MAX, "u64");
      if (!n.ok()) return std::move(n).error();
      return ArgValue(*n);
    }
    case ArgKind::u32: {
      // 4294967295 passes and 4294967296 is refused, so the cast below loses nothing. The cast
      // also chooses the alternative: without it the uint64_t one would be stored, and
      // get<std::uint32_t> would throw.
      auto n = read_unsigned(command, key, v, UINT32_MAX, "u32");
      if (!n.ok()) return std::move(n).error();
      return ArgValue(static_cast<std::uint32_t>(*n));
    }
    case ArgKind::json:
      // The one kind that hands its handler a boost value: built for this
      // argument alone, in an arena of its own.
      return ArgValue(json::to_boost(v, bj::make_shared_resource<bj::monotonic_resource>()));
    case ArgKind::string_list: {
      if (!v.is_array()) return wrong_type(command, key, v, "a sequence");
      std::vector<std::string> out;
      out.reserve(v.size);
      for (std::size_t i = 0; i < v.size; ++i) {
        const Node& item = v.array()[i];
        // One wrong item fails the whole argument, and its place is counted from zero: for ["a",
        // 5] the message ends in "expected a string at [1]".
        if (!item.is_string())
          return arg_error(command, key,
                           format("invalid type: {}, expected a string at [{}]", json::describe(item), i));
        out.emplace_back(item.string());
      }
      return ArgValue(std::move(out));
    }
    case ArgKind::channel: {
      std::optional<std::uint32_t> id;
      // A value that is no string and a string without a readable id both leave `id` empty, and
      // both are reported as a wrong type.
      if (v.is_string()) id = shell::Channel::parse_reference(v.string());
      if (!id) return wrong_type(command, key, v, expected_text(kind));
      return ArgValue(shell::Channel(request.app, request.webview.id, *id));
    }
    case ArgKind::board: {
      auto r = read_model<model::Board>(command, key, v);
      if (!r.ok()) return std::move(r).error();
      return ArgValue(std::move(r).value());
    }
    case ArgKind::board_data: {
      auto r = read_model<model::BoardData>(command, key, v);
      if (!r.ok()) return std::move(r).error();
      return ArgValue(std::move(r).value());
    }
    case ArgKind::optional_viewport: {
      auto r = read_model<model::ViewportState>(command, key, v);
      if (!r.ok()) return std::move(r).error();
      return ArgValue(std::optional<model::ViewportState>(std::move(r).value()));
    }
    case ArgKind::element_list: {
      auto r = read_model<std::vector<model::Element>>(command, key, v);
      if (!r.ok()) return std::move(r).error();
      return ArgValue(std::move(r).value());
    }
    case ArgKind::optional_shape_rect: {
      auto r = read_tree<window_shape::ShapeRect>(command, key, v, window_shape::read_shape_rect);
      if (!r.ok()) return std::move(r).error();
      return ArgValue(std::optional<window_shape::ShapeRect>(*r));
    }
    case ArgKind::optional_shape_rect_list: {
      auto r = read_tree<std::vector<window_shape::ShapeRect>>(command, key, v,
                                                               read_list_of<window_shape::ShapeRect>);
      if (!r.ok()) return std::move(r).error();
      return ArgValue(std::optional<std::vector<window_shape::ShapeRect>>(std::move(r).value()));
    }
    case ArgKind::share_link_request: {
      // read_record serves several record types, so its bare name would not tell read_tree's F
      // which one is meant; inside the lambda the argument types settle it.
      auto r = read_tree<CreateShareLinkRequest>(
          command, key, v, [](const json::Node& n, CreateShareLinkRequest& o, json::ReadContext& c) {
            return read_record(n, o, c);
          });
      if (!r.ok()) return std::move(r).error();
      return ArgValue(std::move(r).value());
    }
    case ArgKind::board_share_request: {
      auto r = read_tree<CreateBoardShareRequest>(
          command, key, v, [](const json::Node& n, CreateBoardShareRequest& o, json::ReadContext& c) {
            return read_record(n, o, c);
          });
      if (!r.ok()) return std::move(r).error();
      return ArgValue(std::move(r).value());
    }
    case ArgKind::outgoing_message: {
      auto r = read_tree<OutgoingMessage>(command, key, v,
                                          [](const json::Node& n, OutgoingMessage& o, json::ReadContext& c) {
                                            return read_record(n, o, c);
                                          });
      if (!r.ok()) return std::move(r).error();
      return ArgValue(std::move(r).value());
    }
    case ArgKind::thumbnail_candidates: {
      auto r = read_tree<std::vector<ThumbnailCandidate>>(command, key, v, read_list_of<ThumbnailCandidate>);
      if (!r.ok()) return std::move(r).error();
      return ArgValue(std::move(r).value());
    }
    case ArgKind::optional_sort_key_items: {
      auto r = read_tree<std::vector<SortKeyItem>>(command, key, v, read_list_of<SortKeyItem>);
      if (!r.ok()) return std::move(r).error();
      return ArgValue(std::optional<std::vector<SortKeyItem>>(std::move(r).value()));
    }
  }
  return arg_error(command, key, "unknown argument kind");
}

// Gives the same alternative that convert() would fill for this kind, but empty. A kind added to
// is_optional needs a line here too: the default would store an empty optional<string>, and get
// with the proper type would then throw std::logic_error.
ArgValue absent(ArgKind kind) {
  switch (kind) {
    case ArgKind::optional_string: return std::optional<std::string>();
    case ArgKind::optional_boolean: return std::optional<bool>();
    case ArgKind::optional_viewport: return std::optional<model::ViewportState>();
    case ArgKind::optional_shape_rect: return std::optional<window_shape::ShapeRect>();
    case ArgKind::optional_shape_rect_list: return std::optional<std::vector<window_shape::ShapeRect>>();
    case ArgKind::optional_sort_key_items: return std::optional<std::vector<SortKeyItem>>();
    default: return std::optional<std::string>();  // not reached: only optional kinds are absent
  }
}

}  // namespace

Result<ArgValue> read_command_argument(const shell::CommandRequest& request, std::string_view command,
                                       std::string_view key, ArgKind kind) {
  // A variant loses its value when an exception cuts short a change of alternative. This has to be
  // caught before the std::get below, which would throw bad_variant_access.
  if (request.payload.valueless_by_exception())
    return arg_error(command, key, "command was called with an unreadable payload");
  if (std::holds_alternative<shell::Bytes>(request.payload))
    return arg_error(command, key, "command was called with a raw bytes payload");
  const Node& payload = std::get<shell::JsonPayload>(request.payload).tree();
  // A payload that is JSON but not an object has no keys at all. The tree
  // holds each key of an object once (the last of repeated ones).
  const Node* found = nullptr;
  if (payload.is_object())
    for (const json::Member& m : payload.object())
      if (m.key == key) found = &m.value;
  // An optional key that is missing or null becomes an empty optional, and a required one that is
  // missing is an error. A required key holding null goes on to convert(), so {"boardId": null}
  // for `get_board` fails with an invalid type, not with a missing key.
  if (!found || (is_optional(kind) && found->is_null())) {
    if (is_optional(kind)) return absent(kind);
    if (!found) return arg_error(command, key, format("missing required key `{}`", key));
  }
  return convert(request, command, key, kind, *found);
}

// Payload keys that the command does not declare are never looked at. A command without arguments,
// such as `save_image`, skips the loop, so the refusal of raw bytes in read_command_argument does
// not touch it.
Result<CommandArgs> read_command_arguments(const shell::CommandRequest& request, const CommandSpec& desc) {
  CommandArgs args;
  for (const ArgSpec& arg : desc.args) {
    auto value = read_command_argument(request, desc.name, arg.key, arg.kind);
    if (!value.ok()) return std::move(value).error();
    // CommandArgs keeps the key as a string_view, so `desc` must outlive the result; entries of
    // the command table do, as that table is never destroyed.
    args.add(arg.key, std::move(value).value());
  }
  return args;
}

}  // namespace quenza::lib
