// One command request of the front end, as the shell hands it to the
// application's dispatcher, and the one-time answer to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "core/result.h"
#include "json/node.h"

namespace quenza::shell {

class AppHandle;

using Bytes = std::vector<std::uint8_t>;

// Header names are stored lower-case; values exactly as sent.
class Headers {
 public:
  void set(std::string name, std::string value);
  // The value of the header `name` (any case), or null when absent.
  const std::string* find(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// The front end's JSON arguments: one value in which a key repeated in one
// object kept its last value. Parsed from a request body, they keep the
// parser's tree over the body, which the typed argument readers read as it
// is; the boost value is built from the tree only when some code asks for it
// (most arguments never need one, and for a large board building it costs
// several times the parse). Copies share the one value, which never changes.
class JsonPayload {
 public:
  // Null.
  JsonPayload();
  // Arguments made in code rather than parsed.
  JsonPayload(boost::json::value value);
  JsonPayload(boost::json::object value);
  JsonPayload(boost::json::array value);

  // The arguments reading of a request body (json::parse_value_tree), or the
  // parser's message.
  static Result<JsonPayload> parse(Bytes body, std::size_t max_depth);
  static Result<JsonPayload> parse(std::string text, std::size_t max_depth);

  // The tree; it lives as long as any copy of this payload.
  const json::Node& tree() const;
  // The boost form, built on first use (from any thread).
  const boost::json::value& value() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Exactly one of: the front end's arguments, or a raw byte body.
using CommandPayload = std::variant<JsonPayload, Bytes>;

// The page side of one answer. Implemented by the shell (and by fakes in
// tests). Called at most once per request, from any thread.
class AnswerSink {
 public:
  virtual ~AnswerSink() = default;
  // Success with a JSON text (already serialised, compact).
  virtual void deliver_json(std::string json_text) = 0;
  // Success with raw bytes, which the page receives as a byte buffer.
  virtual void deliver_bytes(Bytes bytes) = 0;
  // Failure with a JSON value's text (in this program always a string).
  virtual void deliver_error(std::string json_value_text) = 0;
  // The same with the error's stable code beside it; sinks that have no room
  // for the code deliver the text alone.
  virtual void deliver_coded_error(std::string json_value_text, std::string code) {
    (void)code;
    deliver_error(std::move(json_value_text));
  }
};

// The code an error is known by: its own, or else the upper-case code its
// message starts with ("OAUTH_CANCELLED", "REAUTH_REQUIRED: ..."); empty when
// it has neither.
std::string error_code_of(std::string_view message, std::string_view code);

// Answers one request exactly once. Later answers are ignored. When the last
// reference goes away unanswered, the request is answered with an error so
// the page's promise never hangs.
class CommandResponder {
 public:
  explicit CommandResponder(std::shared_ptr<AnswerSink> sink);
  ~CommandResponder();
  CommandResponder(const CommandResponder&) = delete;
  CommandResponder& operator=(const CommandResponder&) = delete;

  void answer_json(std::string json_text);
  void answer_bytes(Bytes bytes);
  // `message` is written as a JSON string; `code` (see error_code_of) goes
  // beside it when there is one.
  void answer_error(std::string_view message, std::string_view code = {});
  bool answered() const;

 private:
  std::shared_ptr<AnswerSink> take();
  struct State;
  std::unique_ptr<State> state_;
};

// Which webview sent a request. The program has one window, "main".
struct WebviewRef {
  std::string label;
  std::uint64_t id = 0;  // the shell's own handle for the webview
};

struct CommandRequest {
  std::string command;
  CommandPayload payload;
  Headers headers;
  WebviewRef webview;
  std::shared_ptr<AppHandle> app;
  std::shared_ptr<CommandResponder> responder;
};

}  // namespace quenza::shell
