// Turning one request of the app scheme's "/ipc/" path into a command: the
// name, the payload (JSON arguments or raw bytes) and the headers. Everything
// the page can get wrong is answered here with an error status, before any
// handler sees the request.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shell_api/command_request.h"

namespace quenza::shell {

inline constexpr std::string_view kInvokeKeyHeader = "Quenza-Invoke-Key";
// Larger bodies are refused: nothing the front end sends comes near it, and
// it bounds what a misbehaving page can make the shell hold in memory.
inline constexpr std::size_t kMaxIpcBodyBytes = std::size_t{512} * 1024 * 1024;

struct RawIpcRequest {
  std::string method;
  std::string path;  // as sent, percent-encoded, without the query
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
};

struct IpcCommand {
  std::string command;
  CommandPayload payload;
  Headers headers;
};

struct IpcFailure {
  unsigned status;      // 400 malformed, 403 refused
  std::string message;  // plain text; the transport writes it as a JSON string
};

using IpcParseResult = std::variant<IpcCommand, IpcFailure>;

// `invoke_key` is the key this process injected into the bridge.
IpcParseResult parse_ipc_request(RawIpcRequest request, std::string_view invoke_key);

// The command name from a path below "/ipc/", percent-decoded; fails for an
// empty name, a bad escape, a NUL or text that is not UTF-8.
std::variant<std::string, IpcFailure> command_name_from_path(std::string_view path);

// A GET of "/images/{name}" (percent-encoded): the page's image elements
// read the pictures of the images folder through it, as `load_image` reads
// them, so a picture's bytes go straight to the element that decodes it
// rather than through the page's script and a blob. Only the name is read
// here; the command checks it as it checks every name. Fails for another
// method (405), and for an empty name, a bad escape, a NUL or text that is
// not UTF-8 (400).
inline constexpr std::string_view kImagesPathPrefix = "/images/";
IpcParseResult parse_image_request(std::string_view method, std::string_view path);

// The type an image file is answered with, by its name's extension
// ("application/octet-stream" for one the page does not know).
const char* image_content_type(std::string_view name);

}  // namespace quenza::shell
