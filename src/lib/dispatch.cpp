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
    request.responder->answer_error(result.message(), result.error().code);
  } else if (result->is_bytes) {
    request.responder->answer_bytes(std::move(result->bytes));
  } else {
    request.responder->answer_json(std::move(result->json));
  }
}

// A command whose handler is not built yet still reads its arguments, so the
// page learns of a wrong call before it learns that the command is missing.
Result<Answer> not_available(const shell::CommandRequest& request, const Command& command) {
  TRY(command.check(request, command.declaration.name));
  return Error::coded("COMMAND_NOT_AVAILABLE", format("Command `{}` is not available yet", command.declaration.name));
}

// A handler that throws ends only its own call: the exception becomes the
// call's error answer.
Error thrown(const CommandDeclaration& desc, std::exception_ptr e) {
  std::string what;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    what = ex.what();
  } catch (...) {
    what = "unknown exception";
  }
  log::error(kTarget, "Command `{}` failed with an exception: {}", desc.name, what);
  return Error::coded("COMMAND_FAILED", format("Command `{}` failed: {}", desc.name, what));
}

void run_in_call(shell::CommandRequest& request, const Command& command) {
  Result<Answer> result = Error();
  try {
    CommandContext ctx{command.declaration, request};
    result = command.in_call ? command.in_call(ctx) : not_available(request, command);
  } catch (...) {
    result = thrown(command.declaration, std::current_exception());
  }
  answer(request, std::move(result));
}

// `handlers` keeps the registry, and with it `command`, alive while the task
// runs.
runtime::Task<void> run_command_task(shell::CommandRequest request, const Command* command,
                                     std::shared_ptr<const HandlerRegistry> handlers) {
  Result<Answer> result = Error();
  std::exception_ptr failure;
  try {
    CommandContext ctx{command->declaration, request};
    if (command->task)
      result = co_await command->task(ctx);
    else
      result = not_available(request, *command);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) result = thrown(command->declaration, failure);
  answer(request, std::move(result));
}

}  // namespace

std::string command_not_found_message(std::string_view command) {
  return format("Command {} not found", command);
}

void spawn_command_task(shell::CommandRequest request, const Command& command,
                        std::shared_ptr<const HandlerRegistry> handlers) {
  std::string what = format("Command `{}`", command.declaration.name);
  runtime::spawn_detached(run_command_task(std::move(request), &command, std::move(handlers)), std::move(what));
}

bool dispatch_command_with(shell::CommandRequest& request, std::shared_ptr<const HandlerRegistry> handlers) {
  const Command* command = handlers->find(request.command);
  if (!command) return false;
  if (command->declaration.run == RunMode::in_call) {
    run_in_call(request, *command);
  } else {
    // The request (and with it the responder) moves into the task; the
    // arguments are read there, off the GUI thread.
    spawn_command_task(std::move(request), *command, std::move(handlers));
  }
  return true;
}

}  // namespace quenza::lib
