#include "lib/dispatch.h"

#include <exception>

#include "lib/handlers.h"
#include "logging/log.h"

namespace quenza::lib {
namespace {

constexpr const char* kTarget = "app_lib::dispatch";

void answer(const shell::CommandRequest& request, Result<Answer> result) {
  if (!request.responder) {
    log::error(kTarget, "Command `{}` has no responder; its answer is dropped", request.command);
    return;
  }
  if (!result.ok()) {
    request.responder->answer_error(result.message());
  } else if (result->is_bytes) {
    request.responder->answer_bytes(std::move(result->bytes));
  } else {
    request.responder->answer_json(std::move(result->json));
  }
}

Error not_available(const CommandSpec& desc) {
  return Error(format("Command `{}` is not available yet", desc.name));
}

// A handler that throws ends only its own call: the exception becomes the
// call's error answer.
Error thrown(const CommandSpec& desc, std::exception_ptr e) {
  std::string what;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    what = ex.what();
  } catch (...) {
    what = "unknown exception";
  }
  log::error(kTarget, "Command `{}` failed with an exception: {}", desc.name, what);
  return Error(format("Command `{}` failed: {}", desc.name, what));
}

void run_in_call(shell::CommandRequest& request, const CommandSpec& desc, const HandlerRegistry& handlers) {
  Result<Answer> result = Error();
  try {
    auto args = read_command_arguments(request, desc);
    if (!args.ok()) {
      result = std::move(args).error();
    } else {
      CommandContext ctx{desc, request, std::move(args).value()};
      const auto& slot = handlers.slot(desc);
      result = slot.in_call ? slot.in_call(ctx) : Result<Answer>(not_available(desc));
    }
  } catch (...) {
    result = thrown(desc, std::current_exception());
  }
  answer(request, std::move(result));
}

runtime::Task<void> run_command_task(shell::CommandRequest request, const CommandSpec* desc,
                                     std::shared_ptr<const HandlerRegistry> handlers) {
  Result<Answer> result = Error();
  std::exception_ptr failure;
  try {
    auto args = read_command_arguments(request, *desc);
    if (!args.ok()) {
      result = std::move(args).error();
    } else {
      CommandContext ctx{*desc, request, std::move(args).value()};
      const auto& slot = handlers->slot(*desc);
      if (slot.task)
        result = co_await slot.task(ctx);
      else
        result = not_available(*desc);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) result = thrown(*desc, failure);
  answer(request, std::move(result));
}

}  // namespace

std::string command_not_found_message(std::string_view command) {
  return format("Command {} not found", command);
}

void spawn_command_task(shell::CommandRequest request, const CommandSpec& command,
                        std::shared_ptr<const HandlerRegistry> handlers) {
  std::string what = format("Command `{}`", command.name);
  runtime::spawn_detached(run_command_task(std::move(request), &command, std::move(handlers)), std::move(what));
}

bool dispatch_command_with(shell::CommandRequest& request, std::shared_ptr<const HandlerRegistry> handlers) {
  const CommandSpec* desc = find_command(request.command);
  if (!desc) return false;
  if (desc->run == RunMode::in_call) {
    run_in_call(request, *desc, *handlers);
  } else {
    // The request (and with it the responder) moves into the task; the
    // arguments are read there, off the GUI thread.
    spawn_command_task(std::move(request), *desc, std::move(handlers));
  }
  return true;
}

}  // namespace quenza::lib
