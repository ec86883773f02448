// The command registry: every command the page may call, declared by the
// subsystem that handles it, beside its handler, with the record its
// arguments read into (command_args/arguments.h):
//
//   struct GetBoardArgs {
//     std::string boardId;
//   };
//   BOOST_DESCRIBE_STRUCT(GetBoardArgs, (), (boardId))
//
//   void register_storage_commands(lib::HandlerRegistry& r) {
//     r.task<GetBoardArgs>("get_board", [](lib::CommandContext& c, GetBoardArgs a) -> Task<Result<Answer>> {
//       auto data = CO_TRY(co_await load_board(a.boardId));
//       co_return lib::Answer::record(data);
//     });
//     r.task("list_boards", list_boards_command);  // no arguments: (CommandContext&)
//   }
//
// `task` runs the handler as a coroutine on the runtime, `in_call` on the
// calling (GUI) thread; kBytesAnswer and kRawBody mark commands that answer
// raw bytes or read their own body. register_all_handlers
// (app/register_handlers.cpp) calls each subsystem's register function.
// The arguments are read and checked before a handler runs; a refusal is the
// call's answer. Handlers should not capture anything: they live in a
// registry shared by all calls. The argument records are read by
// command_args/, which the shell's own "plugin:" commands read theirs with too.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/json/fwd.hpp>

#include "core/result.h"
#include "command_args/arguments.h"
#include "command_args/declaration.h"
#include "logging/format.h"
#include "model/json_io.h"
#include "runtime/runtime.h"
#include "shell_api/app_handle.h"
#include "shell_api/command_request.h"

namespace quenza::lib {

// What a declaration says, in the registry's own terms.
using command_args::AnswerKind;
using command_args::ArgDeclaration;
using command_args::CommandDeclaration;
using command_args::CommandOptions;
using command_args::kBytesAnswer;
using command_args::kRawBody;
using command_args::NoArgs;
using command_args::read_arguments;
using command_args::RunMode;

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
  const CommandDeclaration& desc;
  shell::CommandRequest& request;

  // The application of the request (the shell always sets it).
  shell::AppHandle& app() const;

  // Shared state registered with the shell, or an error naming the state and
  // the command when start-up did not register it.
  template <class T>
  Result<std::shared_ptr<T>> state(std::string_view state_name) const {
    std::shared_ptr<T> value = request.app ? request.app->state().try_get<T>() : nullptr;
    if (!value)
      return Error::coded("STATE_NOT_REGISTERED",
                          format("Command `{}` needs the shared state `{}`, which is not registered", desc.name,
                                 state_name));
    return value;
  }
};

// A declared command. The runners read the arguments and then run the
// handler; both are empty for a command whose handler is not built yet.
struct Command {
  using InCall = std::function<Result<Answer>(CommandContext&)>;
  using Task = std::function<runtime::Task<Result<Answer>>(CommandContext&)>;
  using Check = Result<void> (*)(const shell::CommandRequest&, std::string_view command);

  CommandDeclaration declaration;
  Check check = nullptr;  // reads the arguments and drops them
  InCall in_call;
  Task task;

  bool has_handler() const { return in_call || task; }
};

namespace detail {

template <class Args>
Result<void> check_arguments(const shell::CommandRequest& request, std::string_view command) {
  auto args = read_arguments<Args>(request, command);
  if (!args.ok()) return std::move(args).error();
  return ok();
}

template <class Args, class F>
constexpr void check_handler() {
  if constexpr (std::is_same_v<Args, NoArgs>)
    static_assert(std::is_invocable_v<const F&, CommandContext&> || std::is_invocable_v<const F&, CommandContext&, Args>,
                  "a handler takes (CommandContext&) or (CommandContext&, Args)");
  else
    static_assert(std::is_invocable_v<const F&, CommandContext&, Args>,
                  "the handler of a command with arguments takes (CommandContext&, Args)");
}

template <class Args, class F>
decltype(auto) call_handler(const F& handler, CommandContext& c, Args&& args) {
  if constexpr (std::is_invocable_v<const F&, CommandContext&, Args>)
    return handler(c, std::move(args));
  else
    return handler(c);
}

template <class Args, class F>
runtime::Task<Result<Answer>> run_task(CommandContext& c, const F& handler) {
  auto args = read_arguments<Args>(c.request, c.desc.name);
  if (!args.ok()) co_return std::move(args).error();
  // A named task: g++ 12 destroys temporaries of a co_await expression twice.
  auto task = call_handler<Args>(handler, c, std::move(args).value());
  co_return co_await std::move(task);
}

}  // namespace detail

class HandlerRegistry {
 public:
  HandlerRegistry() = default;
  HandlerRegistry(const HandlerRegistry&) = delete;
  HandlerRegistry& operator=(const HandlerRegistry&) = delete;

  template <class Args = NoArgs, class F>
  void in_call(std::string_view name, F handler, CommandOptions options = {}) {
    detail::check_handler<Args, F>();
    if (Command* c = add<Args>(name, RunMode::in_call, options))
      c->in_call = [handler = std::move(handler)](CommandContext& ctx) -> Result<Answer> {
        auto args = read_arguments<Args>(ctx.request, ctx.desc.name);
        if (!args.ok()) return std::move(args).error();
        return detail::call_handler<Args>(handler, ctx, std::move(args).value());
      };
  }

  template <class Args = NoArgs, class F>
  void task(std::string_view name, F handler, CommandOptions options = {}) {
    detail::check_handler<Args, F>();
    if (Command* c = add<Args>(name, RunMode::task, options))
      c->task = [handler = std::move(handler)](CommandContext& ctx) {
        return detail::run_task<Args>(ctx, handler);
      };
  }

  // The same for a handler that reads its arguments itself, from the
  // lighter record `Args` (a value kept as the request's tree holds it):
  // the command is declared, and checked where it has no handler, as
  // `Declared` reads its arguments, and the handler refuses what `Declared`
  // refuses, in the same words.
  template <class Declared, class Args, class F>
  void task_reading(std::string_view name, F handler, CommandOptions options = {}) {
    detail::check_handler<Args, F>();
    if (Command* c = add<Declared>(name, RunMode::task, options))
      c->task = [handler = std::move(handler)](CommandContext& ctx) {
        return detail::run_task<Args>(ctx, handler);
      };
  }

  // A command the page knows whose handler is not built yet: it reads its
  // arguments and answers that it is not available yet.
  template <class Args = NoArgs>
  void declare(std::string_view name, RunMode run, CommandOptions options = {}) {
    add<Args>(name, run, options);
  }

  // Exact, case-sensitive, whole-name match; null when the name is no
  // command.
  const Command* find(std::string_view name) const;
  // In declaration order.
  const std::deque<Command>& commands() const { return commands_; }
  // The same declarations without any handler (every command reads its
  // arguments, then answers that it is not available yet).
  std::shared_ptr<HandlerRegistry> without_handlers() const;

  // A name declared twice (the second is ignored).
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  template <class Args>
  Command* add(std::string_view name, RunMode run, CommandOptions options) {
    return add_declaration(command_args::declaration<Args>(name, run, options), &detail::check_arguments<Args>);
  }
  Command* add_declaration(CommandDeclaration declaration, Command::Check check);

  std::deque<Command> commands_;  // a deque keeps the names the index points at in place
  std::unordered_map<std::string_view, const Command*> by_name_;
  std::size_t min_length_ = SIZE_MAX;
  std::size_t max_length_ = 0;
  std::vector<std::string> problems_;
};

}  // namespace quenza::lib
