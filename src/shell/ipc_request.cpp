/*
 * Turns a raw request from the page into an IpcCommand, or into an IpcFailure at the first check
 * that does not pass. Both request parsers match the method, then strip the path's prefix and
 * decode the rest through one shared helper. The command parser goes on to sort the headers,
 * compare the invoke key and bound the body, and only then reads the body by its media type. No
 * state is kept between calls.
 */
#include "shell/ipc_request.h"

#include "core/ascii.h"
#include "shell/app_origin.h"

#include <glib.h>

#include <boost/json/object.hpp>


#include <algorithm>
#include <optional>

namespace quenza::shell {
namespace {

// The media type of a Content-Type value, without parameters, lower-cased.
std::string media_type(std::string_view value) {
  // Without a semicolon, find gives npos and substr takes the whole value. "Application/JSON ;
  // charset=utf-8" is cut to "Application/JSON ", trimmed, then lowered to "application/json".
  auto semi = value.find(';');
  auto type = value.substr(0, semi);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  return ascii_lower(type);
}

// Compares without an early exit, so the time taken says nothing about how
// much of a guessed key was right.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Gathers the differing bits of each byte pair, so it stays 0 only when all pairs match.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The name below `prefix` in `path`, percent-decoded and checked; `what`
// names it in the failures.
std::variant<std::string, IpcFailure> name_from_path(std::string_view path, std::string_view prefix,
                                                     const std::string& what) {
  // Callers must have checked that the path starts with the prefix: substr throws when the prefix
  // is longer than the path.
  auto encoded = path.substr(prefix.size());
  std::string name;
  name.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '%') {
      // An escape cut short by the end counts as bad: for "a%4", hi is 4 but lo is -1, which gives
      // a 400. A full "%2F" gives 2 * 16 + 15 = 47, a slash, which stays part of the name.
      int hi = i + 1 < encoded.size() ? hex_digit_value(encoded[i + 1]) : -1;
      int lo = i + 2 < encoded.size() ? hex_digit_value(encoded[i + 2]) : -1;
      if (hi < 0 || lo < 0) return IpcFailure{400, what + " has a bad percent escape"};
      name += char(hi * 16 + lo);
      i += 2;
    } else {
      name += c;
    }
  }
  // These checks look at the decoded bytes, so a NUL sent as "%00" is caught like a literal one.
  if (name.empty()) return IpcFailure{400, what + " missing"};
  if (name.find('\0') != std::string::npos) return IpcFailure{400, what + " holds a NUL"};
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
    return IpcFailure{400, what + " is not UTF-8"};
  return name;
}

}  // namespace

std::variant<std::string, IpcFailure> command_name_from_path(std::string_view path) {
  if (!path.starts_with(kIpcPathPrefix)) return IpcFailure{400, "not a command path"};
  return name_from_path(path, kIpcPathPrefix, "command name");
}

IpcParseResult parse_image_request(std::string_view method, std::string_view path) {
  if (method != "GET") return IpcFailure{405, "pictures are read with GET"};
  if (!path.starts_with(kImagesPathPrefix)) return IpcFailure{400, "not a picture path"};
  auto name = name_from_path(path, kImagesPathPrefix, "picture name");
  if (auto* failure = std::get_if<IpcFailure>(&name)) return std::move(*failure);
  IpcCommand out;
  // The picture is asked for as a load_image command whose one argument is the decoded name.
  out.command = "load_image";
  boost::json::object args;
  args["imagePath"] = std::get<std::string>(name);
  out.payload = JsonPayload(std::move(args));
  return out;
}

const char* image_content_type(std::string_view name) {
  auto dot = name.rfind('.');
  // Only what follows the last dot counts, in either letter case: "a.b.PNG" gives image/png. A
  // name without a dot has an empty extension, which matches no entry.
  std::string ext = ascii_lower(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1));
  static constexpr std::pair<std::string_view, const char*> kTypes[] = {
      {"png", "image/png"},   {"jpg", "image/jpeg"},    {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
      {"webp", "image/webp"}, {"svg", "image/svg+xml"}, {"bmp", "image/bmp"},
  };
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

IpcParseResult parse_ipc_request(RawIpcRequest request, std::string_view invoke_key) {
  if (request.method != "POST") return IpcFailure{400, "commands must be sent with POST"};
  auto name = command_name_from_path(request.path);
  if (auto* failure = std::get_if<IpcFailure>(&name)) return std::move(*failure);

  IpcCommand out;
  out.command = std::move(std::get<std::string>(name));
  const std::string key_header = ascii_lower(kInvokeKeyHeader);
  std::optional<std::string> content_type, key;
  // A repeated key or Content-Type header keeps its last value, and neither reaches out.headers.
  // The others can be moved because request was passed by value.
  for (auto& [header, value] : request.headers) {
    std::string h = ascii_lower(header);
    if (h == key_header) {
      key = value;
    } else if (h == "content-type") {
      content_type = value;
    } else {
      out.headers.set(std::move(header), std::move(value));
    }
  }
  if (!key) return IpcFailure{400, std::string("missing ") + std::string(kInvokeKeyHeader) + " header"};
  // The key is compared before the body is parsed, so a request with a wrong key costs no JSON
  // work.
  if (!same_key(*key, invoke_key)) return IpcFailure{403, "invoke key refused"};
  if (request.body.size() > kMaxIpcBodyBytes) return IpcFailure{400, "request body is too large"};

  std::string type = content_type ? media_type(*content_type) : std::string();
  if (type == "application/json") {
    // Our own parse: it keeps the last of repeated keys as the arguments
    // reading expects, reads every number to the nearest double and refuses
    // numbers no double can hold.
    // The payload keeps the body, which the parsed tree points into.
    auto value = JsonPayload::parse(std::move(request.body), 256);
    if (!value) return IpcFailure{400, "arguments are not valid JSON: " + value.message()};
    out.payload = std::move(*value);
  } else if (type == "application/octet-stream") {
    out.payload = std::move(request.body);
  } else {
    return IpcFailure{400, content_type ? "payload is neither JSON nor bytes (Content-Type " +
                                              *content_type + ")"
                                        : "payload is neither JSON nor bytes (no Content-Type)"};
  }
  return out;
}

}  // namespace quenza::shell
