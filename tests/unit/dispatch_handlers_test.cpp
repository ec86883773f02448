// Running handlers: answers, errors, exceptions and the order of argument
// reading, with a registry of test handlers.
#include <atomic>
#include <stdexcept>

#include <gtest/gtest.h>

#include "dispatch_fakes.h"
#include "json/writer.h"
#include "app/register_handlers.h"
#include "lib/handlers.h"

namespace quenza::lib {
namespace {

using testing::Call;
using testing::RecordedAnswer;

// Error answers arrive as JSON text, so an expected message has to be quoted and escaped before it
// is compared: gone becomes "gone" with its quotes.
std::string json_string(std::string_view s) {
  json::Writer w;
  w.string(s);
  return w.take();
}

// Bumped by the bodies of get_board and sign_in below. It is not reset between tests, so a test
// reads it first and compares against that value. It is atomic because a task handler need not run
// on the thread of the test that reads it.
std::atomic<int> g_handler_runs{0};

struct IdArgs {
  std::uint32_t id = 0;
};
// The described member names serve as the JSON keys, so renaming a field changes what the page
// must send.
BOOST_DESCRIBE_STRUCT(IdArgs, (), (id))

struct BoardIdArgs {
  std::string boardId;
};
BOOST_DESCRIBE_STRUCT(BoardIdArgs, (), (boardId))

struct SignInArgs {
  std::string email;
  std::string password;
};
// The order of members here is the order of reading. With both values wrong, email is the one
// reported.
BOOST_DESCRIBE_STRUCT(SignInArgs, (), (email, password))

struct ImagePathArgs {
  std::string imagePath;
};
BOOST_DESCRIBE_STRUCT(ImagePathArgs, (), (imagePath))

struct ConnectArgs {
  std::string url;
  shell::Channel onMessage;
};
// onMessage arrives from the page as text such as __CHANNEL__:5 and reaches the handler as a ready
// channel.
BOOST_DESCRIBE_STRUCT(ConnectArgs, (), (url, onMessage))

std::shared_ptr<const HandlerRegistry> test_handlers() {
  // A fresh registry is built on each call and handed out as pointer to const, so a test cannot
  // add to it afterwards. in_call handlers return their Result directly, while task handlers are
  // coroutines that return a Task; the struct in angle brackets is what the arguments are read
  // into.
  auto r = std::make_shared<HandlerRegistry>();
  r->in_call("get_window_pin_support", [](CommandContext&) -> Result<Answer> {
    // An exception derived from std::exception carries a text, which ends up after "failed:" in
    // the answer.
    throw std::runtime_error("pin support probe crashed");
  });
  // An int has no what(), so this reaches the catch-all path and is answered as "unknown
  // exception".
  r->in_call("cancel_oauth_sign_in", [](CommandContext&) -> Result<Answer> { throw 42; });
  r->in_call<IdArgs>("realtime_socket_disconnect", [](CommandContext&, IdArgs a) -> Result<Answer> {
    // This is an ordinary failure returned as a value. Its text goes out as it is, without the
    // "Command ... failed:" prefix that thrown exceptions get.
    return fail(format("unknown realtime socket {}", a.id));
  });
  r->task<BoardIdArgs>("get_board", [](CommandContext&, BoardIdArgs a) -> runtime::Task<Result<Answer>> {
    ++g_handler_runs;
    co_return Answer::string(a.boardId);
  });
  r->task("list_boards", [](CommandContext&) -> runtime::Task<Result<Answer>> {
    // With an await before the throw, the exception leaves the coroutine's body past an await
    // point rather than out of a plain function call, which is a different path from the two
    // in-call handlers above.
    co_await runtime::sleep_for(std::chrono::milliseconds(0));
    throw std::runtime_error("boards folder vanished");
  });
  r->task<ImagePathArgs>("load_image", [](CommandContext&, ImagePathArgs) -> runtime::Task<Result<Answer>> {
    // The bytes come out of a blocking job and are moved into a raw answer, so they reach the sink
    // as bytes and not as JSON text.
    auto bytes = co_await runtime::run_blocking([] { return shell::Bytes{0x89, 'P', 'N', 'G'}; });
    co_return Answer::raw_bytes(std::move(bytes));
  });
  r->task<SignInArgs>("sign_in", [](CommandContext&, SignInArgs) -> runtime::Task<Result<Answer>> {
    // The argument test relies on this bump: if the handler ran in spite of a bad argument, the
    // counter would show it.
    ++g_handler_runs;
    co_return Answer::null();
  });
  r->task<ConnectArgs>("realtime_socket_connect", [](CommandContext&, ConnectArgs a) -> runtime::Task<Result<Answer>> {
    auto& channel = a.onMessage;
    // Both the message and the end marker go out before the answer is returned, so a test that has
    // waited for the answer finds them already recorded.
    channel.send(R"({"type":"Text","data":"hello"})");
    channel.close();
    // json_text takes finished JSON, so the page gets the number 7 and not a quoted string.
    co_return Answer::json_text("7");
  });
  return r;
}

// A true result from the dispatcher means only that the command was found; success or failure is
// read from the answer that wait returns. The call is taken by non-const reference because
// dispatching a task moves the request out of it, so use a new Call for each run.
RecordedAnswer run(Call& call, const std::shared_ptr<const HandlerRegistry>& handlers) {
  EXPECT_TRUE(dispatch_command_with(call.request, handlers));
  return call.sink->wait();
}

TEST(CommandHandlers, AnswersAreWrittenAsJsonBytesOrErrors) {
  auto handlers = test_handlers();
  struct Case {
    const char* command;
    const char* args;
    RecordedAnswer::Kind kind;
    const char* text;
  };
  // The first case goes through both directions of escaping: the argument is parsed to b"1 and
  // written back as "b\"1". The second uses 4294967295, the largest value a 32-bit id can hold.
  // The third repeats a key, and the later value wins.
  const Case cases[] = {
      {"get_board", R"({"boardId":"b\"1"})", RecordedAnswer::json, R"("b\"1")"},
      {"realtime_socket_disconnect", R"({"id":4294967295})", RecordedAnswer::error,
       R"("unknown realtime socket 4294967295")"},
      {"get_board", R"({"boardId":"a","boardId":"second"})", RecordedAnswer::json, R"("second")"},
  };
  for (const auto& c : cases) {
    Call call = Call::json(c.command, c.args);
    RecordedAnswer a = run(call, handlers);
    EXPECT_EQ(a.kind, c.kind) << c.command;
    EXPECT_EQ(a.text, c.text) << c.command;
  }
  Call bytes = Call::json("load_image", R"({"imagePath":"a.png"})");
  RecordedAnswer a = run(bytes, handlers);
  EXPECT_EQ(a.kind, RecordedAnswer::raw);
  // The extra parentheses keep the commas inside the braces from being taken as separators of
  // macro arguments.
  EXPECT_EQ(a.bytes, (shell::Bytes{0x89, 'P', 'N', 'G'}));
}

// Covers three ways out of a handler: a standard exception, a thrown int, and an exception from
// inside a coroutine. Each must become an error answer naming the command.
TEST(CommandHandlers, AHandlerThatThrowsAnswersItsErrorAndTheProgramGoesOn) {
  auto handlers = test_handlers();
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"get_window_pin_support", "{}", "Command `get_window_pin_support` failed: pin support probe crashed"},
      {"cancel_oauth_sign_in", "{}", "Command `cancel_oauth_sign_in` failed: unknown exception"},
      {"list_boards", "{}", "Command `list_boards` failed: boards folder vanished"},
  };
  // The second round uses the same registry, so a handler that has thrown once must still be found
  // and give the same answer again.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      Call call = Call::json(c.command, c.args);
      RecordedAnswer a = run(call, handlers);
      EXPECT_EQ(a.kind, RecordedAnswer::error) << c.command;
      EXPECT_EQ(a.text, json_string(c.error)) << c.command;
      // The responder also answers by itself when dropped unanswered, so a count of one shows that
      // the error was not followed by a second answer.
      EXPECT_EQ(call.sink->count(), 1u);
    }
  }
  // Still serving afterwards.
  Call after = Call::json("get_board", R"({"boardId":"x"})");
  EXPECT_EQ(run(after, handlers).text, R"("x")");
}

TEST(CommandHandlers, ATaskWhoseArgumentFailsNeverRunsItsHandler) {
  auto handlers = test_handlers();
  // Other tests in the same process may have raised the counter already, so only the difference
  // counts.
  int before = g_handler_runs.load();
  Call bad = Call::json("sign_in", R"({"email":"a@b.c"})");
  RecordedAnswer a = run(bad, handlers);
  EXPECT_EQ(a.text, json_string("invalid args `password` for command `sign_in`: missing required key `password`"));
  // Both values have the wrong type here, and the answer names email alone: reading stops at the
  // first argument that fails.
  Call bad_first = Call::json("sign_in", R"({"email":1,"password":2})");
  EXPECT_EQ(run(bad_first, handlers).text,
            json_string("invalid args `email` for command `sign_in`: invalid type: integer `1`, expected a string"));
  // Both answers have been waited for by now, so neither request is still under way when the
  // counter is read.
  EXPECT_EQ(g_handler_runs.load(), before);
}

TEST(CommandHandlers, ATaskCommandReturnsAtOnceAndAnswersFromItsTask) {
  auto handlers = test_handlers();
  Call call = Call::json("get_board", R"({"boardId":"b"})");
  EXPECT_TRUE(dispatch_command_with(call.request, handlers));
  // The request moved into the task: the caller's copy no longer holds the
  // responder.
  EXPECT_EQ(call.request.responder, nullptr);
  EXPECT_EQ(call.sink->wait().text, R"("b")");
}

TEST(CommandHandlers, AChannelArgumentSendsToThePageThroughTheApp) {
  auto handlers = test_handlers();
  Call call = Call::json("realtime_socket_connect", R"({"url":"wss://x","onMessage":"__CHANNEL__:5"})");
  // Set before dispatching, because the channel takes its target from the request; 77 has to come
  // back in the recorded message below.
  call.request.webview.id = 77;
  EXPECT_EQ(run(call, handlers).text, "7");
  // The handler's task fills this list, so it is read under the fake app's lock.
  std::lock_guard lock(call.app->mutex_);
  // ASSERT ends the test here if the count is wrong, which keeps the indexing below within range.
  ASSERT_EQ(call.app->channel_messages.size(), 2u);
  EXPECT_EQ(call.app->channel_messages[0].webview, 77u);
  EXPECT_EQ(call.app->channel_messages[0].channel, 5u);
  EXPECT_EQ(call.app->channel_messages[0].index, 0u);
  EXPECT_FALSE(call.app->channel_messages[0].end);
  EXPECT_EQ(call.app->channel_messages[1].index, 1u);  // the end marker: one message was sent
  EXPECT_TRUE(call.app->channel_messages[1].end);
}

TEST(CommandHandlers, UnbuiltCommandsSayNotAvailableAfterTheirArguments) {
  // The declarations stay while the handlers go, so names are still found and arguments still
  // checked. That is why the missing slug is reported first, and "not available yet" comes only
  // once the arguments are good.
  auto handlers = app::default_handlers()->without_handlers();
  Call missing = Call::json("publish_board", R"({"boardId":"b"})");
  EXPECT_EQ(run(missing, handlers).text,
            json_string("invalid args `slug` for command `publish_board`: missing required key `slug`"));
  Call fine = Call::json("publish_board", R"({"boardId":"b","slug":"my-board"})");
  EXPECT_EQ(run(fine, handlers).text, json_string("Command `publish_board` is not available yet"));
  Call in_call = Call::json("get_window_see_through_mode", "{}");
  EXPECT_EQ(run(in_call, handlers).text, json_string("Command `get_window_see_through_mode` is not available yet"));
  // save_image reads its own body, so there are no declared arguments to fail and the two bytes
  // lead straight to the "not available" answer.
  Call raw = Call::bytes("save_image", {1, 2});
  EXPECT_EQ(run(raw, handlers).text, json_string("Command `save_image` is not available yet"));
}

TEST(CommandHandlers, MissingSharedStateIsAnErrorNamingItAndTheCommand) {
  // The lookup goes by type, and the name passed beside it appears in the error text. A local type
  // is enough to stand for the state.
  struct RealtimeSocketsStandIn {};
  auto r = std::make_shared<HandlerRegistry>();
  r->in_call("realtime_socket_disconnect", [](CommandContext& c) -> Result<Answer> {
    // TRY returns the error from the lambda when the state is absent, so the line after it runs
    // only when the state was found.
    auto sockets = TRY(c.state<RealtimeSocketsStandIn>("RealtimeSockets"));
    return Answer::null();
  });
  Call call = Call::json("realtime_socket_disconnect", R"({"id":1})");
  EXPECT_EQ(run(call, r).text,
            json_string("Command `realtime_socket_disconnect` needs the shared state `RealtimeSockets`, which is "
                        "not registered"));
  Call with = Call::json("realtime_socket_disconnect", R"({"id":1})");
  // The registry is the same as in the first call; only the state held by the app differs. It has
  // to be in place before the run.
  with.app->state().manage(std::make_shared<RealtimeSocketsStandIn>());
  EXPECT_EQ(run(with, r).text, "null");
}

// The page tells errors apart by the code beside their text; the text stays
// what it was.
TEST(CommandHandlers, ErrorsReachThePageWithAStableCodeBesideTheirText) {
  auto r = std::make_shared<HandlerRegistry>();
  r->task<BoardIdArgs>("get_board", [](CommandContext&, BoardIdArgs) -> runtime::Task<Result<Answer>> {
    co_return fail("REAUTH_REQUIRED: Please sign in again");
  });
  r->in_call("list_boards", [](CommandContext&) -> Result<Answer> { return fail("Board not found"); });
  r->in_call("sign_out", [](CommandContext&) -> Result<Answer> {
    return Error::coded("NOT_AUTHENTICATED", "Not authenticated. Please sign in.");
  });
  r->in_call("get_auth_status", [](CommandContext&) -> Result<Answer> { throw std::runtime_error("gone"); });
  r->in_call("get_sync_state", [](CommandContext& c) -> Result<Answer> {
    struct Missing {};
    TRY(c.state<Missing>("Missing"));
    return Answer::null();
  });
  // Declared with arguments but without a handler: good arguments lead to COMMAND_NOT_AVAILABLE,
  // while bad ones would be reported before that.
  r->declare<BoardIdArgs>("delete_board", RunMode::task);
  struct Case {
    const char* command;
    const char* args;
    const char* text;
    const char* code;
  };
  // The code has several sources: the dispatcher's own errors bring one, Error::coded gives one
  // explicitly, and REAUTH_REQUIRED is taken from the start of the text, which keeps its prefix.
  // "Board not found" has none of these, so its code is empty.
  const Case cases[] = {
      {"get_board", "{}", "invalid args `boardId` for command `get_board`: missing required key `boardId`",
       "INVALID_ARGS"},
      {"get_board", R"({"boardId":"b"})", "REAUTH_REQUIRED: Please sign in again", "REAUTH_REQUIRED"},
      {"list_boards", "{}", "Board not found", ""},
      {"sign_out", "{}", "Not authenticated. Please sign in.", "NOT_AUTHENTICATED"},
      {"get_auth_status", "{}", "Command `get_auth_status` failed: gone", "COMMAND_FAILED"},
      {"get_sync_state", "{}", "Command `get_sync_state` needs the shared state `Missing`, which is not registered",
       "STATE_NOT_REGISTERED"},
      {"delete_board", R"({"boardId":"b"})", "Command `delete_board` is not available yet", "COMMAND_NOT_AVAILABLE"},
  };
  for (const auto& c : cases) {
    Call call = Call::json(c.command, c.args);
    RecordedAnswer a = run(call, r);
    EXPECT_EQ(a.kind, RecordedAnswer::error) << c.command;
    EXPECT_EQ(a.text, json_string(c.text)) << c.command;
    EXPECT_EQ(a.code, c.code) << c.command;
  }
}

TEST(ErrorCodeOf, TheErrorsOwnCodeOrTheUpperCaseCodeItsTextStartsWith) {
  struct Case {
    const char* message;
    const char* code;
    const char* expected;
  };
  // A code given explicitly wins whatever the message says. Otherwise the text must begin with
  // upper-case parts joined by single underscores: OAUTH__X, _OAUTH and OAUTH_ each contain an
  // empty part and yield nothing. Digits may appear inside, as in HTTP2_FAILED, but not at the
  // start, as in 2FA_NEEDED.
  const Case cases[] = {
      {"anything", "INVALID_ARGS", "INVALID_ARGS"},
      {"OAUTH_CANCELLED", "", "OAUTH_CANCELLED"},
      {"REAUTH_REQUIRED: Please sign in again", "", "REAUTH_REQUIRED"},
      {"PLATFORM_KEYRING_UNAVAILABLE: Keyring read timed out after 5s.", "", "PLATFORM_KEYRING_UNAVAILABLE"},
      {"OAUTH_PROVIDER_ERROR:access_denied:unknown", "", "OAUTH_PROVIDER_ERROR"},
      {"HTTP2_FAILED: x", "", "HTTP2_FAILED"},
      {"Board not found", "", ""},
      {"NOTFOUND: x", "", ""},           // a code has an underscore
      {"OAUTH_CANCELLED by the user", "", ""},  // a code ends at a colon or the text's end
      {"OAUTH__X: y", "", ""},
      {"_OAUTH: y", "", ""},
      {"OAUTH_: y", "", ""},
      {"2FA_NEEDED: y", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::error_code_of(c.message, c.code), c.expected) << c.message;
}

TEST(CommandHandlers, ARequestWithoutResponderIsDroppedWithoutCrashing) {
  auto handlers = test_handlers();
  Call call = Call::json("get_window_pin_support", "{}");
  // Dropping the responder settles the page's promise by itself.
  call.request.responder.reset();
  // No wait is needed before counting: the responder answers in its destructor, on this thread, as
  // reset releases it.
  ASSERT_EQ(call.sink->count(), 1u);
  EXPECT_EQ(call.sink->wait().text, json_string("command ended without an answer"));
  // Still true, since the name is known. The null responder must be coped with on the way, and
  // this handler throws, so the error path is covered as well.
  EXPECT_TRUE(dispatch_command_with(call.request, handlers));
  EXPECT_EQ(call.sink->count(), 1u);
}

}  // namespace
}  // namespace quenza::lib
