// Argument reading as the front end sees it: each case dispatches a command
// and checks the one answer. The registry is empty, so every command answers
// "not available" -- but only after its arguments were read, so that answer
// means "the arguments were accepted".
#include <string>

#include <gtest/gtest.h>

#include "dispatch_fakes.h"
#include "lib/command_args.h"
#include "json/parse.h"
#include "json/writer.h"
#include "lib/handlers.h"

namespace quenza::lib {
namespace {

using testing::Call;
using testing::RecordedAnswer;

std::string json_string(std::string_view s) {
  json::Writer w;
  w.string(s);
  return w.take();
}

std::string not_available(std::string_view command) {
  return json_string("Command `" + std::string(command) + "` is not available yet");
}

bool dispatch(shell::CommandRequest& request) {
  static const auto no_handlers = std::make_shared<const HandlerRegistry>();
  return dispatch_command_with(request, no_handlers);
}

struct Case {
  const char* command;
  const char* args;   // JSON text of the payload
  const char* error;  // the expected error message
};

void expect_error(const Case& c) {
  Call call = Call::json(c.command, c.args);
  ASSERT_TRUE(dispatch(call.request)) << c.command;
  RecordedAnswer a = call.sink->wait();
  EXPECT_EQ(a.kind, RecordedAnswer::error) << c.command << " " << c.args;
  EXPECT_EQ(a.text, json_string(c.error)) << c.command << " " << c.args;
}

TEST(CommandArguments, RefusedValuesNameTheCommandTheKeyAndWhatWasWrong) {
  const Case cases[] = {
      {"get_board", "{}", "invalid args `boardId` for command `get_board`: missing required key `boardId`"},
      {"get_board", R"({"boardid":"b1"})",
       "invalid args `boardId` for command `get_board`: missing required key `boardId`"},
      {"get_board", R"({"boardId":5})",
       "invalid args `boardId` for command `get_board`: invalid type: integer `5`, expected a string"},
      {"get_board", R"({"boardId":null})",
       "invalid args `boardId` for command `get_board`: invalid type: null, expected a string"},
      {"get_board", "[\"b1\"]", "invalid args `boardId` for command `get_board`: missing required key `boardId`"},
      {"set_back_button_active", R"({"active":"true"})",
       "invalid args `active` for command `set_back_button_active`: invalid type: string \"true\", expected a "
       "boolean"},
      {"set_back_button_active", "{}",
       "invalid args `active` for command `set_back_button_active`: missing required key `active`"},
      {"cleanup_orphan_images", R"({"gcStartTimestamp":-1})",
       "invalid args `gcStartTimestamp` for command `cleanup_orphan_images`: invalid value: integer `-1`, "
       "expected u64"},
      {"cleanup_orphan_images", R"({"gcStartTimestamp":1.5})",
       "invalid args `gcStartTimestamp` for command `cleanup_orphan_images`: invalid type: floating point "
       "`1.5`, expected u64"},
      {"realtime_socket_disconnect", R"({"id":4294967296})",
       "invalid args `id` for command `realtime_socket_disconnect`: invalid value: integer `4294967296`, "
       "expected u32"},
      {"realtime_socket_disconnect", R"({"id":-4})",
       "invalid args `id` for command `realtime_socket_disconnect`: invalid value: integer `-4`, expected u32"},
      {"create_board", R"({"name":"x","isTemplate":"yes"})",
       "invalid args `isTemplate` for command `create_board`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"save_elements_patch", R"({"board":{"id":"b"},"changed":[],"removedIds":["a",3]})",
       "invalid args `board` for command `save_elements_patch`: missing field `name`"},
      {"save_board", R"({"boardData":5})", nullptr},
      {"realtime_socket_connect", R"({"url":"wss://x","onMessage":"callback:3"})",
       "invalid args `onMessage` for command `realtime_socket_connect`: invalid type: string \"callback:3\", "
       "expected a channel reference \"__CHANNEL__:{id}\""},
      {"realtime_socket_connect", R"({"url":"wss://x","onMessage":"__CHANNEL__:4294967296"})",
       "invalid args `onMessage` for command `realtime_socket_connect`: invalid type: string "
       "\"__CHANNEL__:4294967296\", expected a channel reference \"__CHANNEL__:{id}\""},
      {"realtime_socket_send", R"({"id":1,"seq":0,"message":{"type":"text","data":"hi"}})",
       "invalid args `message` for command `realtime_socket_send`: unknown variant `text`, expected one of "
       "`Text`, `Binary`"},
      {"realtime_socket_send", R"({"id":1,"seq":0,"message":{"type":"Binary","data":[1,256]}})",
       "invalid args `message` for command `realtime_socket_send`: invalid value: integer `256`, expected u8 "
       "at data[1]"},
      {"realtime_socket_send", R"({"id":1,"seq":0,"message":{"type":"Text"}})",
       "invalid args `message` for command `realtime_socket_send`: missing field `data`"},
      {"set_window_shape", R"({"rects":[{"x":1,"y":2,"width":3}]})",
       "invalid args `rects` for command `set_window_shape`: missing field `height` at [0]"},
      {"set_window_shape", R"({"rects":[[1,2,3,null]]})",
       "invalid args `rects` for command `set_window_shape`: invalid type: null, expected f64 at [0][3]"},
      {"set_click_through", R"({"bar":{"x":"1","y":2,"width":3,"height":4},"seq":1})",
       "invalid args `bar` for command `set_click_through`: invalid type: string \"1\", expected f64 at x"},
      {"create_share_link", R"({"request":{"boardId":"b","maxUses":1.5}})",
       "invalid args `request` for command `create_share_link`: invalid type: floating point `1.5`, expected "
       "i64 at maxUses"},
      {"create_board_share", R"({"request":{"boardId":"b"}})",
       "invalid args `request` for command `create_board_share`: missing field `email`"},
      {"backfill_cloud_thumbnails", R"({"boardId":"b","candidates":[{"id":"e1"}]})",
       "invalid args `candidates` for command `backfill_cloud_thumbnails`: missing field `src` at [0]"},
      {"set_board_placement", R"({"boardId":"b","sortKey":"a0","siblingKeys":[{"id":"c"}]})",
       "invalid args `siblingKeys` for command `set_board_placement`: missing field `sortKey` at [0]"},
  };
  for (const auto& c : cases) {
    if (!c.error) continue;
    expect_error(c);
  }
}

TEST(CommandArguments, ARecordOfTheBoardModelThatDoesNotReadFailsNamingTheKey) {
  Call call = Call::json("save_board", R"({"boardData":5})");
  ASSERT_TRUE(dispatch(call.request));
  RecordedAnswer a = call.sink->wait();
  EXPECT_EQ(a.kind, RecordedAnswer::error);
  EXPECT_TRUE(a.text.starts_with("\"invalid args `boardData` for command `save_board`: invalid type")) << a.text;
}

TEST(CommandArguments, RawBytesFailEveryKeyedArgumentButNotArgumentlessCommands) {
  Call keyed = Call::bytes("get_board", {1, 2, 3});
  ASSERT_TRUE(dispatch(keyed.request));
  EXPECT_EQ(keyed.sink->wait().text,
            json_string("invalid args `boardId` for command `get_board`: command was called with a raw bytes payload"));

  Call optional_only = Call::bytes("set_user_context", {1});
  ASSERT_TRUE(dispatch(optional_only.request));
  EXPECT_EQ(optional_only.sink->wait().text,
            json_string("invalid args `userId` for command `set_user_context`: command was called with a raw "
                        "bytes payload"));

  Call none = Call::bytes("list_boards", {1, 2, 3});
  ASSERT_TRUE(dispatch(none.request));
  EXPECT_EQ(none.sink->wait().text, not_available("list_boards"));
}

TEST(CommandArguments, AcceptedValuesReachTheHandlerStage) {
  const Case cases[] = {
      {"get_board", R"({"boardId":"b1","unused":[1,2]})", nullptr},
      {"cleanup_orphan_images", R"({"gcStartTimestamp":0})", nullptr},
      {"cleanup_orphan_images", R"({"gcStartTimestamp":18446744073709551615})", nullptr},
      {"realtime_socket_disconnect", R"({"id":4294967295})", nullptr},
      {"create_board", R"({"name":"x","isTemplate":null})", nullptr},
      {"create_board", R"({"name":"x"})", nullptr},
      {"realtime_socket_connect", R"({"url":"wss://x","onMessage":"__CHANNEL__:12"})", nullptr},
      {"set_board_placement", R"({"boardId":"b","sortKey":"a0","siblingKeys":null})", nullptr},
      {"set_board_placement", R"({"boardId":"b","sortKey":"a0","siblingKeys":[["c","a1"],{"id":"d","sort_key":"a2"}]})", nullptr},
      {"set_account_preferences", R"({"userId":"u","preferences":null})", nullptr},
      {"set_click_through", R"({"seq":3})", nullptr},
      {"create_share_link", R"({"request":{"boardId":"b","expiresInSeconds":-5,"password":null}})", nullptr},
  };
  for (const auto& c : cases) {
    Call call = Call::json(c.command, c.args);
    ASSERT_TRUE(dispatch(call.request)) << c.command;
    RecordedAnswer a = call.sink->wait();
    EXPECT_EQ(a.text, not_available(c.command)) << c.command << " " << c.args;
  }
}

// The reader itself, for the values handlers get.
shell::CommandRequest request_with(std::string_view args) {
  shell::CommandRequest r;
  r.payload = boost::json::parse(args);
  return r;
}

TEST(ReadCommandArgument, GivesHandlersTypedValues) {
  auto r = request_with(R"({"boardId":"first","boardId":"second"})");
  auto v = read_command_argument(r, "get_board", "boardId", ArgKind::string);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(std::get<std::string>(*v), "second");

  auto rects = read_command_argument(request_with(R"({"rects":[[1,2,3,4],{"height":8,"width":7,"y":6,"x":5.5}]})"),
                                     "set_window_shape", "rects", ArgKind::optional_shape_rect_list);
  ASSERT_TRUE(rects.ok()) << rects.message();
  auto& list = *std::get<std::optional<std::vector<window_shape::ShapeRect>>>(*rects);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (window_shape::ShapeRect{1, 2, 3, 4}));
  EXPECT_EQ(list[1], (window_shape::ShapeRect{5.5, 6, 7, 8}));

  auto msg = read_command_argument(request_with(R"({"message":["Binary",[0,255]]})"), "realtime_socket_send",
                                   "message", ArgKind::outgoing_message);
  ASSERT_TRUE(msg.ok()) << msg.message();
  const auto& content = std::get<OutgoingMessage>(*msg).content;
  EXPECT_EQ(std::get<OutgoingMessage::Binary>(content).bytes, (std::vector<std::uint8_t>{0, 255}));

  auto link = read_command_argument(request_with(R"({"request":{"boardId":"b","accessLevel":null,"maxUses":3}})"),
                                    "create_share_link", "request", ArgKind::share_link_request);
  ASSERT_TRUE(link.ok()) << link.message();
  EXPECT_EQ(std::get<CreateShareLinkRequest>(*link),
            (CreateShareLinkRequest{"b", std::nullopt, std::nullopt, std::nullopt, 3}));

  auto channel = read_command_argument(request_with(R"({"onMessage":"__CHANNEL__:9"})"), "realtime_socket_connect",
                                       "onMessage", ArgKind::channel);
  ASSERT_TRUE(channel.ok());
  EXPECT_EQ(std::get<shell::Channel>(*channel).id(), 9u);

  auto any = read_command_argument(request_with(R"({"data":{"k":[1,null]}})"), "offline_queue_operation", "data",
                                   ArgKind::json);
  ASSERT_TRUE(any.ok());
  EXPECT_EQ(std::get<boost::json::value>(*any), boost::json::parse(R"({"k":[1,null]})"));

  auto absent = read_command_argument(request_with("{}"), "offline_queue_operation", "data", ArgKind::json);
  EXPECT_FALSE(absent.ok());
}

// Arguments parsed from a body are read from the parser's tree; arguments
// made in code as boost values are read from the tree of that value. The two
// roads must not differ in any value or error, so each case reads the body
// both ways: parsed, and as the boost value that its strict parse turns into.
bool same_value(const ArgValue& a, const ArgValue& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b);
        if constexpr (std::is_same_v<T, shell::Channel>)
          return x.id() == y.id();
        else
          return x == y;
      },
      a);
}

TEST(ReadCommandArgument, ReadsAParsedBodyExactlyAsTheBoostValueOfIt) {
  constexpr const char* kBoard = R"({"id":"b","name":"n","createdAt":"t","updatedAt":"t"})";
  const std::string note_head = R"({"type":"note","id":"e","y":2,"width":3,"height":4,"zIndex":1,)";
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  struct ReadCase {
    std::string_view key;
    ArgKind kind;
    std::string args;
    const char* error;  // null: read
  };
  const ReadCase cases[] = {
      // A repeated key keeps its last value, also when the first would not read.
      {"boardData", ArgKind::board_data, std::string(R"({"boardData":{"board":5,"elements":[],"board":)") + kBoard + "}}",
       nullptr},
      {"boardData", ArgKind::board_data,
       std::string(R"({"boardData":{"board":)") + kBoard + R"(,"elements":[],"board":5}})",
       "invalid args `boardData` for command `c`: invalid type: integer `5`, expected struct Board at board"},
      {"boardData", ArgKind::board_data, std::string(R"({"boardData":7,"boardData":{"board":)") + kBoard +
       R"(,"elements":[],"viewport":{"zoom":"z","panX":1,"panY":2,"zoom":2}}})", nullptr},
      {"changed", ArgKind::element_list,
       R"({"changed":[)" + note_head + R"("x":"bad","title":"t","content":"c","x":1}]})", nullptr},
      {"changed", ArgKind::element_list,
       R"({"changed":[)" + note_head + R"("x":"bad","title":"t","content":"c","x":1}]})", nullptr},
      {"changed", ArgKind::element_list,
       R"({"changed":[)" + note_head + R"("x":1,"title":"t","content":"c","type":"swatch"}]})",
       "invalid args `changed` for command `c`: missing field `color` at [0]"},
      // Integers beyond 64 bits are floats to the readers; within them, integers.
      {"changed", ArgKind::element_list,
       R"({"changed":[)" + note_head + R"("x":1,"title":"t","content":"c","zIndex":99999999999999999999}]})",
       "invalid args `changed` for command `c`: invalid type: floating point `1e20`, expected i32 at "
       "[0].zIndex"},
      {"changed", ArgKind::element_list,
       R"({"changed":[)" + note_head + R"("x":1,"title":"t","content":"c","zIndex":18446744073709551615}]})",
       "invalid args `changed` for command `c`: invalid value: integer `18446744073709551615`, expected i32 at "
       "[0].zIndex"},
      {"gcStartTimestamp", ArgKind::u64, R"({"gcStartTimestamp":18446744073709551616})",
       "invalid args `gcStartTimestamp` for command `c`: invalid type: floating point "
       "`1.8446744073709552e19`, expected u64"},
      {"gcStartTimestamp", ArgKind::u64, R"({"gcStartTimestamp":-9223372036854775809})",
       "invalid args `gcStartTimestamp` for command `c`: invalid type: floating point "
       "`-9.223372036854776e18`, expected u64"},
      {"id", ArgKind::u32, R"({"id":1,"id":4294967295})", nullptr},
      // Wrong kinds, at the top and inside records.
      {"board", ArgKind::board, R"({"board":"b"})",
       "invalid args `board` for command `c`: invalid type: string \"b\", expected struct Board"},
      {"changed", ArgKind::element_list, R"({"changed":{"0":1}})",
       "invalid args `changed` for command `c`: invalid type: map, expected a sequence"},
      {"viewport", ArgKind::optional_viewport, R"({"viewport":[1,2]})",
       "invalid args `viewport` for command `c`: invalid length 2, expected struct ViewportState with 3 elements"},
      {"viewport", ArgKind::optional_viewport, R"({"viewport":{"zoom":1},"viewport":null})", nullptr},
      {"removedIds", ArgKind::string_list, R"({"removedIds":[1],"removedIds":["a","b"]})", nullptr},
      {"removedIds", ArgKind::string_list, R"({"removedIds":["a",true]})",
       "invalid args `removedIds` for command `c`: invalid type: boolean `true`, expected a string at [1]"},
      {"boardId", ArgKind::string, R"(["boardId"])",
       "invalid args `boardId` for command `c`: missing required key `boardId`"},
      {"onMessage", ArgKind::channel, R"({"onMessage":"__CHANNEL__:1","onMessage":"__CHANNEL__:2"})", nullptr},
      {"rects", ArgKind::optional_shape_rect_list, R"({"rects":[{"x":1,"y":2,"width":3,"height":4,"x":"5"}]})",
       "invalid args `rects` for command `c`: invalid type: string \"5\", expected f64 at [0].x"},
      // Deep nesting under a key nobody reads, and as a value handed on whole.
      {"boardData", ArgKind::board_data,
       std::string(R"({"boardData":{"board":)") + kBoard + R"(,"unread":)" + deep + R"(,"elements":[]}})", nullptr},
      {"data", ArgKind::json, R"({"data":)" + deep + "}", nullptr},
      {"data", ArgKind::json, R"({"data":{"a":1,"b":{"c":2,"c":[3,{"d":4,"d":5}]},"a":1e300,"u":18446744073709551615}})",
       nullptr},
  };
  for (const ReadCase& c : cases) {
    auto parsed = shell::JsonPayload::parse(c.args, 256);
    ASSERT_TRUE(parsed.ok()) << c.args << ": " << parsed.message();
    shell::CommandRequest from_text;
    from_text.payload = std::move(parsed).value();
    auto strict = json::parse_strict(c.args, 256);
    ASSERT_TRUE(strict.ok()) << c.args;
    shell::CommandRequest from_value;
    from_value.payload = json::to_boost(strict->root());

    auto a = read_command_argument(from_text, "c", c.key, c.kind);
    auto b = read_command_argument(from_value, "c", c.key, c.kind);
    if (c.error) {
      ASSERT_FALSE(a.ok()) << c.args;
      EXPECT_EQ(a.message(), c.error) << c.args;
      ASSERT_FALSE(b.ok()) << c.args;
      EXPECT_EQ(b.message(), a.message()) << c.args;
    } else {
      ASSERT_TRUE(a.ok()) << c.args << ": " << a.message();
      ASSERT_TRUE(b.ok()) << c.args << ": " << b.message();
      EXPECT_TRUE(same_value(*a, *b)) << c.args;
    }
  }
}

// Handlers that read the payload themselves get the boost form, the same value
// the readers saw.
TEST(JsonPayload, GivesTheBoostValueOfAParsedBodyAndTheTreeOfAValueMadeInCode) {
  auto parsed = shell::JsonPayload::parse(std::string(R"({"a":1,"b":{"c":true,"c":false},"a":[2.5]})"), 256);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->value(), boost::json::parse(R"({"a":[2.5],"b":{"c":false}})"));
  const shell::JsonPayload copy = *parsed;
  EXPECT_EQ(&copy.value(), &parsed->value());

  shell::JsonPayload made(boost::json::object{{"k", "v"}});
  ASSERT_TRUE(made.tree().is_object());
  ASSERT_EQ(made.tree().size, 1u);
  EXPECT_EQ(made.tree().object()[0].key, "k");
  EXPECT_EQ(made.tree().object()[0].value.string(), "v");

  EXPECT_TRUE(shell::JsonPayload().tree().is_null());
  EXPECT_TRUE(shell::JsonPayload().value().is_null());
  EXPECT_FALSE(shell::JsonPayload::parse(std::string("{\"a\":1e400}"), 256).ok());
  EXPECT_FALSE(shell::JsonPayload::parse(shell::Bytes{'{'}, 256).ok());
}

}  // namespace
}  // namespace quenza::lib
