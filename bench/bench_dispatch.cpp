// Dispatcher overhead: an in-call command, a task command's round trip
// through the runtime, and argument reading of a large rectangle list.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include <boost/json/value.hpp>

#include "app/register_handlers.h"
#include "command_args/arguments.h"
#include "lib/shape_rect.h"
#include "lib/dispatch.h"
#include "lib/handlers.h"
#include "shell_api/command_request.h"

namespace {

using namespace quenza;

// The describe line below gives the argument reader the field names, so a field added here has to
// be listed there as well.
struct SetWindowShapeArgs {
  std::optional<std::vector<window_shape::ShapeRect>> rects;
};
BOOST_DESCRIBE_STRUCT(SetWindowShapeArgs, (), (rects))

struct GetBoardArgs {
  std::string boardId;
};
BOOST_DESCRIBE_STRUCT(GetBoardArgs, (), (boardId))

class WaitingSink : public shell::AnswerSink {
 public:
  // All three kinds of answer release the waiter, errors included. The round-trip benchmark needs
  // that, as its command has no handler to produce a result.
  void deliver_json(std::string) override { done(); }
  void deliver_bytes(shell::Bytes) override { done(); }
  void deliver_error(std::string) override { done(); }
  void wait() {
    std::unique_lock lock(m_);
    // Waits on the flag and not just on the signal, so an answer that arrives before this call is
    // not lost and a spurious wake-up does not end the wait.
    cv_.wait(lock, [&] { return answered_; });
  }

 private:
  void done() {
    std::lock_guard lock(m_);
    answered_ = true;
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  bool answered_ = false;
};

// The responder takes over the pointer passed in; a caller that wants to wait keeps its own copy
// of the shared sink.
shell::CommandRequest make_request(const char* name, boost::json::value args, std::shared_ptr<WaitingSink> sink) {
  shell::CommandRequest r;
  r.command = name;
  r.payload = std::move(args);
  r.responder = std::make_shared<shell::CommandResponder>(std::move(sink));
  return r;
}

// Does not wait on the sink, since the command is handled within the call. Making the sink and the
// request is part of the measured time.
void BM_InCallCommand(benchmark::State& state) {
  for (auto _ : state) {
    auto sink = std::make_shared<WaitingSink>();
    auto r = make_request("get_user_context", boost::json::object(), sink);
    app::dispatch_command(r);
  }
}
BENCHMARK(BM_InCallCommand);

void BM_TaskCommandRoundTrip(benchmark::State& state) {
  // get_board's declaration without a handler: the road through the runtime
  // and the argument reading, without the disk.
  auto registry = std::make_shared<lib::HandlerRegistry>();
  registry->declare<GetBoardArgs>("get_board", lib::RunMode::task);
  std::shared_ptr<const lib::HandlerRegistry> handlers = registry;
  boost::json::object args;
  args["boardId"] = "b1";
  for (auto _ : state) {
    auto sink = std::make_shared<WaitingSink>();
    auto r = make_request("get_board", args, sink);
    lib::dispatch_command_with(r, handlers);
    sink->wait();
  }
}
// The benchmark thread sleeps while the runtime works, so its CPU time would miss most of the
// round trip; real time counts it.
BENCHMARK(BM_TaskCommandRoundTrip)->UseRealTime();

void BM_ReadShapeRects(benchmark::State& state) {
  boost::json::array rects;
  // Mixes fractions (x, width) with whole numbers (y, height), so the reader meets both JSON
  // number kinds.
  for (int i = 0; i < state.range(0); ++i) {
    boost::json::object o;
    o["x"] = i * 1.5;
    o["y"] = 2;
    o["width"] = 30.25;
    o["height"] = 40;
    rects.push_back(std::move(o));
  }
  shell::CommandRequest r;
  r.payload = boost::json::value(boost::json::object{{"rects", rects}});
  for (auto _ : state) {
    auto v = lib::read_arguments<SetWindowShapeArgs>(r, "set_window_shape");
    benchmark::DoNotOptimize(v);
  }
  // Counts rectangles, not calls, so the runs with 16 and 4,096 can be compared per rectangle.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadShapeRects)->Arg(16)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
