// What a command handler is and how it is plugged into the table.
//
// A subsystem writes its handlers in its own folder and registers them in
// one function, e.g.
//
//   void register_storage_commands(lib::HandlerRegistry& r) {
//     r.task("get_board", [](lib::CommandContext& c) -> runtime::Task<Result<lib::Answer>> {
//       auto data = CO_TRY(co_await load_board(c.args.get<std::string>("boardId")));
//       co_return lib::Answer::record(data);
//     });
//   }
//
// and adds one line calling it to register_all_handlers (app/register_handlers.cpp).
// The arguments are already read and checked when a handler runs. Handlers
// should not capture anything: they live in a registry shared by all calls.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/fwd.hpp>

#include "core/result.h"
#include "lib/command_args.h"
#include "lib/command_table.h"
#include "logging/format.h"
#include "model/json_io.h"
#include "runtime/runtime.h"
#include "shell_api/app_handle.h"
#include "shell_api/command_request.h"

namespace quenza::lib {

// A success answer: a compact JSON text, or raw bytes.
struct Answer {
  bool is_bytes = false;
  std::string json;
  shell::Bytes bytes;

  static Answer null() { return json_text("null"); }
  static Answer json_text(std::string compact) {
    Answer a;
    a.json = std::move(compact);
    return a;
  }
  static Answer raw_bytes(shell::Bytes b) {
    Answer a;
    a.is_bytes = true;
    a.bytes = std::move(b);
    return a;
  }
  static Answer boolean(bool b) { return json_text(b ? "true" : "false"); }
  static Answer string(std::string_view s);
  // A record of the board data model in its compact form.
  template <class T>
  static Answer record(const T& r) {
    return json_text(model::to_compact(r));
  }
  // A generic value; the compact writer puts object keys in byte order, so
  // records whose key order matters are written with json::Writer or the
  // model's to_compact instead.
  static Answer value(const boost::json::value& v);
};

struct CommandContext {
  const CommandSpec& desc;
  shell::CommandRequest& request;
  CommandArgs args;

  // The application of the request (the shell always sets it).
  shell::AppHandle& app() const;

  // Shared state registered with the shell, or an error naming the state and
  // the command when start-up did not register it.
  template <class T>
  Result<std::shared_ptr<T>> state(std::string_view state_name) const {
    std::shared_ptr<T> value = request.app ? request.app->state().try_get<T>() : nullptr;
    if (!value)
      return Error(format("Command `{}` needs the shared state `{}`, which is not registered", desc.name,
                          state_name));
    return value;
  }
};

using InCallHandler = std::function<Result<Answer>(CommandContext&)>;
using TaskHandler = std::function<runtime::Task<Result<Answer>>(CommandContext&)>;

class HandlerRegistry {
 public:
  struct Slot {
    InCallHandler in_call;
    TaskHandler task;
    bool empty() const { return !in_call && !task; }
  };

  HandlerRegistry();

  // Plug in the handler of `name`. A name that is not in the table, a run
  // mode that differs from the table's or a second handler for one command
  // is recorded in problems() and ignored.
  void in_call(std::string_view name, InCallHandler handler);
  void task(std::string_view name, TaskHandler handler);

  const Slot& slot(const CommandSpec& desc) const;
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  Slot* claim(std::string_view name, RunMode mode);
  std::vector<Slot> slots_;
  std::vector<std::string> problems_;
};

}  // namespace quenza::lib
