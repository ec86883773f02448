// A command whose answer is JSON text worked out on the blocking pool.
#pragma once

#include <utility>

#include "core/result.h"
#include "lib/handlers.h"
#include "runtime/runtime.h"

namespace quenza::lib {

// `work` returns Result<std::string> (compact JSON text); its error is the
// command's error. Capture by reference: the caller awaits the task.
template <class F>
runtime::Task<Result<Answer>> json_text_from_blocking(F work) {
  auto text = co_await runtime::run_blocking(std::move(work));
  if (!text) co_return std::move(text).error();
  co_return Answer::json_text(std::move(text).value());
}

}  // namespace quenza::lib
