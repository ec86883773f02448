#include "shell_api/command_request.h"

#include <mutex>
#include <optional>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include "core/ascii.h"
#include "json/parse.h"

namespace quenza::shell {
namespace {

std::string json_string(std::string_view text) {
  return boost::json::serialize(boost::json::string(text));
}

}  // namespace

// One of the two forms is there from the start; the other is made from it
// once, when first asked for.
struct JsonPayload::State {
  // The text a parsed tree points into.
  Bytes body;
  std::string text;
  std::once_flag tree_once;
  std::optional<json::Document> tree;
  std::once_flag value_once;
  // Emplaced, never assigned: assigning a boost value copies it into the
  // target's storage, which would leave the arena unused.
  std::optional<boost::json::value> value;
};

JsonPayload::JsonPayload() = default;

JsonPayload::JsonPayload(boost::json::value value) : state_(std::make_shared<State>()) {
  state_->value.emplace(std::move(value));
  std::call_once(state_->value_once, [] {});
}
JsonPayload::JsonPayload(boost::json::object value) : JsonPayload(boost::json::value(std::move(value))) {}
JsonPayload::JsonPayload(boost::json::array value) : JsonPayload(boost::json::value(std::move(value))) {}

Result<JsonPayload> JsonPayload::parse(Bytes body, std::size_t max_depth) {
  JsonPayload p;
  p.state_ = std::make_shared<State>();
  p.state_->body = std::move(body);
  std::string_view text(reinterpret_cast<const char*>(p.state_->body.data()), p.state_->body.size());
  p.state_->tree.emplace(TRY(json::parse_value_tree(text, max_depth)));
  std::call_once(p.state_->tree_once, [] {});
  return p;
}

Result<JsonPayload> JsonPayload::parse(std::string text, std::size_t max_depth) {
  JsonPayload p;
  p.state_ = std::make_shared<State>();
  p.state_->text = std::move(text);
  p.state_->tree.emplace(TRY(json::parse_value_tree(p.state_->text, max_depth)));
  std::call_once(p.state_->tree_once, [] {});
  return p;
}

const json::Node& JsonPayload::tree() const {
  static const json::Node null_node;
  if (!state_) return null_node;
  std::call_once(state_->tree_once, [&] { state_->tree.emplace(json::Document::from_boost(*state_->value)); });
  return state_->tree->root();
}

const boost::json::value& JsonPayload::value() const {
  static const boost::json::value null_value;
  if (!state_) return null_value;
  std::call_once(state_->value_once, [&] {
    // Built once and dropped whole: one arena for all of its parts.
    auto arena = boost::json::make_shared_resource<boost::json::monotonic_resource>();
    state_->value.emplace(json::to_boost(state_->tree->root(), arena));
  });
  return *state_->value;
}

void Headers::set(std::string name, std::string value) {
  name = ascii_lower(name);
  for (auto& entry : entries_) {
    if (entry.first == name) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(name), std::move(value));
}

const std::string* Headers::find(std::string_view name) const {
  std::string key = ascii_lower(name);
  for (const auto& entry : entries_)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

struct CommandResponder::State {
  std::mutex mutex;
  std::shared_ptr<AnswerSink> sink;
};

CommandResponder::CommandResponder(std::shared_ptr<AnswerSink> sink) : state_(std::make_unique<State>()) {
  state_->sink = std::move(sink);
}

CommandResponder::~CommandResponder() {
  // A request that nobody answered (a task that ended early, a request
  // dropped on an error path) still settles the page's promise.
  if (auto sink = take()) sink->deliver_error(json_string("command ended without an answer"));
}

std::shared_ptr<AnswerSink> CommandResponder::take() {
  std::lock_guard lock(state_->mutex);
  return std::move(state_->sink);
}

void CommandResponder::answer_json(std::string json_text) {
  if (auto sink = take()) sink->deliver_json(std::move(json_text));
}

void CommandResponder::answer_bytes(Bytes bytes) {
  if (auto sink = take()) sink->deliver_bytes(std::move(bytes));
}

void CommandResponder::answer_error(std::string_view message, std::string_view code) {
  auto sink = take();
  if (!sink) return;
  std::string known = error_code_of(message, code);
  if (known.empty())
    sink->deliver_error(json_string(message));
  else
    sink->deliver_coded_error(json_string(message), std::move(known));
}

std::string error_code_of(std::string_view message, std::string_view code) {
  if (!code.empty()) return std::string(code);
  // An upper-case word of letters and digits joined by underscores (at least
  // one), then a colon or the end: the codes the front end already knows
  // from the text.
  std::size_t n = 0;
  bool underscore = false;
  while (n < message.size()) {
    char c = message[n];
    if (c >= 'A' && c <= 'Z') {
    } else if (c >= '0' && c <= '9' && n > 0) {
    } else if (c == '_' && n > 0 && message[n - 1] != '_') {
      underscore = true;
    } else {
      break;
    }
    ++n;
  }
  if (n == 0 || !underscore || message[n - 1] == '_') return {};
  if (n != message.size() && message[n] != ':') return {};
  return std::string(message.substr(0, n));
}

bool CommandResponder::answered() const {
  std::lock_guard lock(state_->mutex);
  return state_->sink == nullptr;
}

}  // namespace quenza::shell
