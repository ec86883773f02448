// Work split into parts that may run at the same time.
//
// A few threads, started on first use and kept for the life of the process,
// take parts of a job while the calling thread takes parts too. The caller
// therefore never waits for a thread that is busy elsewhere: when every
// helper is taken (another job, a slow start), it does all the parts itself,
// in order. This is meant for CPU work of a few milliseconds on large
// inputs (a board of thousands of elements), not for blocking work.
#pragma once

#include <cstddef>
#include <functional>

namespace quenza {

// Calls `part(i)` once for every i in [0, parts), each on one thread; returns
// when all have returned. Parts must not depend on one another's order.
// An exception thrown by a part is rethrown here (the first one taken), after
// every part has ended.
void run_parts(std::size_t parts, const std::function<void(std::size_t)>& part);

// How many threads may work on one job at once, the caller included: the
// processors this process may use, at most 4, at least 1.
std::size_t parallel_width();

}  // namespace quenza
