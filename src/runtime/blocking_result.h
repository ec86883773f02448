// Running a function that returns a Result on the blocking pool, with a fault
// inside it (an exception) turned into that Result's error.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/result.h"
#include "runtime/runtime.h"

namespace quenza::runtime {

// co_await on_blocking_pool("save_board", work): the work's Result, or, when
// the work threw, the error "{what}{failed}{description}" ("save_board task
// failed: ..."). Image work words it " task failed to join: ".
template <class F>
Task<std::invoke_result_t<F>> on_blocking_pool(std::string_view what, F work,
                                               std::string_view failed = " task failed: ") {
  using R = std::invoke_result_t<F>;
  std::optional<R> result;
  std::string failure;
  try {
    result.emplace(co_await run_blocking(std::move(work)));
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown fault";
  }
  if (!result) co_return R(fail(std::string(what) + std::string(failed) + failure));
  co_return std::move(*result);
}

}  // namespace quenza::runtime
