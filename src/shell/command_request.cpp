/*
 * Keeps request headers under lowercased names, and sees that a command is answered once. The
 * answer methods and the destructor all get the sink through take, which empties the slot under
 * the mutex. Whoever comes first delivers; later answers are dropped silently.
 */
#include "shell/command_request.h"

#include <mutex>

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

namespace quenza::shell {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string json_string(std::string_view text) {
  return boost::json::serialize(boost::json::string(text));
}

}  // namespace

void Headers::set(std::string name, std::string value) {
  name = lower(name);
  for (auto& entry : entries_) {
    // Names match in any ASCII case: setting Content-Type to a, then content-type to b, leaves one
    // entry holding b.
    if (entry.first == name) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(name), std::move(value));
}

const std::string* Headers::find(std::string_view name) const {
  std::string key = lower(name);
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
  // The move leaves state_->sink null, which is what answered tests; the lock ends on return, so
  // delivery runs outside it.
  return std::move(state_->sink);
}

void CommandResponder::answer_json(std::string json_text) {
  if (auto sink = take()) sink->deliver_json(std::move(json_text));
}

void CommandResponder::answer_bytes(Bytes bytes) {
  if (auto sink = take()) sink->deliver_bytes(std::move(bytes));
}

void CommandResponder::answer_error(std::string_view message) {
  // The message is plain text and becomes a quoted JSON string here, whereas answer_json passes
  // its text on unchanged.
  if (auto sink = take()) sink->deliver_error(json_string(message));
}

bool CommandResponder::answered() const {
  std::lock_guard lock(state_->mutex);
  return state_->sink == nullptr;
}

}  // namespace quenza::shell
