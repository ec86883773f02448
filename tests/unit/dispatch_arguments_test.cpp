// Argument reading as the front end sees it: each case dispatches a command
// and checks the one answer. The registry holds the program's declarations
// without their handlers, so every command answers "not available" -- but
// only after its arguments were read, so that answer means "the arguments
// were accepted".
#include <string>

#include <gtest/gtest.h>

#include "app/register_handlers.h"
#include "dispatch_fakes.h"
#include "json/parse.h"
#include "json/writer.h"
#include "command_args/arguments.h"
#include "lib/handlers.h"
#include "lib/model_args.h"
#include "lib/request_records.h"
#include "lib/shape_rect.h"

namespace quenza::lib {
namespace {

using testing::Call;
using testing::RecordedAnswer;

// Error answers are recorded as JSON text, so an expected message needs the same quoting: a
// message containing "true" arrives with both quotes escaped and a further pair around the whole.
std::string json_string(std::string_view s) {
  json::Writer w;
  w.string(s);
  return w.take();
}

// The answer that stands for accepted arguments. It names the command, so an answer meant for
// another command would not match.
std::string not_available(std::string_view command) {
  return json_string("Command `" + std::string(command) + "` is not available yet");
}

// The registry is built on the first call and then shared by all the tests here. Callers assert
// the returned bool before they wait on the sink, because wait() has no timeout and would block
// forever if no answer came.
bool dispatch(shell::CommandRequest& request) {
  static const std::shared_ptr<const HandlerRegistry> no_handlers = app::default_handlers()->without_handlers();
  return dispatch_command_with(request, no_handlers);
}

// One row of a table. A null error means there is no exact message to compare: the refusal loop
// skips such a row, and the table of accepted values leaves the field unused.
struct Case {
  const char* command;
  const char* args;   // JSON text of the payload
  const char* error;  // the expected error message
};

// The ASSERT leaves this helper and not the test that called it, so the loop over the cases goes
// on to the next row. Kind and text are both compared, since a JSON result could otherwise carry
// the same text as an error.
void expect_error(const Case& c) {
  Call call = Call::json(c.command, c.args);
  ASSERT_TRUE(dispatch(call.request)) << c.command;
  RecordedAnswer a = call.sink->wait();
  EXPECT_EQ(a.kind, RecordedAnswer::error) << c.command << " " << c.args;
  EXPECT_EQ(a.text, json_string(c.error)) << c.command << " " << c.args;
}

TEST(CommandArguments, RefusedValuesNameTheCommandTheKeyAndWhatWasWrong) {
  // Keys match by exact case, so boardid does not supply boardId. A failure inside a value adds
  // its path: [[1,2,3,null]] fails at [0][3]. A missing field names the record that lacks it, as
  // in "missing field `height` at [0]", and has no path when that record is the argument itself.
  // The save_elements_patch row has two faults, a board without a name and a 3 among removedIds,
  // and the answer reports the board alone.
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
    // Building a string_view from a null pointer is undefined behaviour, so a row without a
    // message must not reach expect_error. The save_board row is such a case, and the next test
    // checks the same call by its prefix.
    if (!c.error) continue;
    expect_error(c);
  }
}

TEST(CommandArguments, ARecordOfTheBoardModelThatDoesNotReadFailsNamingTheKey) {
  Call call = Call::json("save_board", R"({"boardData":5})");
  ASSERT_TRUE(dispatch(call.request));
  RecordedAnswer a = call.sink->wait();
  EXPECT_EQ(a.kind, RecordedAnswer::error);
  // The text is JSON, so the match begins with the opening quote. The message is compared up to
  // "invalid type", which leaves the wording after it free to change.
  EXPECT_TRUE(a.text.starts_with("\"invalid args `boardData` for command `save_board`: invalid type")) << a.text;
}

TEST(CommandArguments, RawBytesFailEveryKeyedArgumentButNotArgumentlessCommands) {
  // A bytes payload has no keys, but the error says so directly and does not report boardId as a
  // missing key.
  Call keyed = Call::bytes("get_board", {1, 2, 3});
  ASSERT_TRUE(dispatch(keyed.request));
  EXPECT_EQ(keyed.sink->wait().text,
            json_string("invalid args `boardId` for command `get_board`: command was called with a raw bytes payload"));

  Call optional_only = Call::bytes("set_user_context", {1});
  ASSERT_TRUE(dispatch(optional_only.request));
  EXPECT_EQ(optional_only.sink->wait().text,
            json_string("invalid args `userId` for command `set_user_context`: command was called with a raw "
                        "bytes payload"));

  // This command reads no arguments, so the bytes are never looked at and the call gets as far as
  // the missing handler.
  Call none = Call::bytes("list_boards", {1, 2, 3});
  ASSERT_TRUE(dispatch(none.request));
  EXPECT_EQ(none.sink->wait().text, not_available("list_boards"));
}

TEST(CommandArguments, AcceptedValuesReachTheHandlerStage) {
  // These rows sit on the accepting side of the limits: 18446744073709551615 is the largest u64,
  // and 4294967295 the largest u32, one below the id refused above. An unknown key is ignored, and
  // isTemplate may be null or absent. A sibling key may be a two-item array or an object spelling
  // the field sort_key. The negative expiresInSeconds passes because reading checks the type and
  // not the meaning.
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
    // The text alone tells acceptance from refusal, since a failed read would answer with an
    // "invalid args" message.
    EXPECT_EQ(a.text, not_available(c.command)) << c.command << " " << c.args;
  }
}

// The reader itself, for the values handlers get.
shell::CommandRequest request_with(std::string_view args) {
  // The payload is set from a boost value, so these reads take the road of values made in code.
  // Malformed text makes the parse throw, and a repeated key is already reduced to its last value
  // before the reader sees it.
  shell::CommandRequest r;
  r.payload = boost::json::parse(args);
  return r;
}

// In this and the structs below, the member's name is the JSON key that gets looked up, so
// renaming a member changes what the test reads. The equality operator is there for read_both,
// which compares the two results.
struct BoardIdArg {
  std::string boardId;
  bool operator==(const BoardIdArg&) const = default;
};
// Makes the members visible to the reader by name. The first list is for base classes, which these
// structs do not have, and a member left out of the last list would not be described.
BOOST_DESCRIBE_STRUCT(BoardIdArg, (), (boardId))

struct RectsArg {
  std::optional<std::vector<window_shape::ShapeRect>> rects;
  bool operator==(const RectsArg&) const = default;
};
BOOST_DESCRIBE_STRUCT(RectsArg, (), (rects))

struct MessageArg {
  OutgoingMessage message;
  bool operator==(const MessageArg&) const = default;
};
BOOST_DESCRIBE_STRUCT(MessageArg, (), (message))

struct ShareLinkArg {
  // There is no equality operator here because this struct is read directly and not passed through
  // read_both; the test compares the request inside it.
  CreateShareLinkRequest request;
};
BOOST_DESCRIBE_STRUCT(ShareLinkArg, (), (request))

struct ChannelArg {
  shell::Channel onMessage;
  // Two channels count as equal when their ids match, and nothing else about them is compared.
  bool operator==(const ChannelArg& o) const { return onMessage.id() == o.onMessage.id(); }
};
BOOST_DESCRIBE_STRUCT(ChannelArg, (), (onMessage))

struct DataArg {
  // Takes any JSON value whole, but the key itself must still be present.
  boost::json::value data;
  bool operator==(const DataArg&) const = default;
};
BOOST_DESCRIBE_STRUCT(DataArg, (), (data))

struct BoardDataArg {
  model::BoardData boardData;
  bool operator==(const BoardDataArg&) const = default;
};
BOOST_DESCRIBE_STRUCT(BoardDataArg, (), (boardData))

struct ChangedArg {
  std::vector<model::Element> changed;
  bool operator==(const ChangedArg&) const = default;
};
BOOST_DESCRIBE_STRUCT(ChangedArg, (), (changed))

struct GcStartArg {
  std::uint64_t gcStartTimestamp = 0;
  bool operator==(const GcStartArg&) const = default;
};
BOOST_DESCRIBE_STRUCT(GcStartArg, (), (gcStartTimestamp))

struct IdArg {
  std::uint32_t id = 0;
  bool operator==(const IdArg&) const = default;
};
BOOST_DESCRIBE_STRUCT(IdArg, (), (id))

struct BoardArg {
  model::Board board;
  bool operator==(const BoardArg&) const = default;
};
BOOST_DESCRIBE_STRUCT(BoardArg, (), (board))

struct ViewportArg {
  // Left empty when the key holds null, even if an earlier copy of the key held an object.
  std::optional<model::ViewportState> viewport;
  bool operator==(const ViewportArg&) const = default;
};
BOOST_DESCRIBE_STRUCT(ViewportArg, (), (viewport))

struct RemovedIdsArg {
  std::vector<std::string> removedIds;
  bool operator==(const RemovedIdsArg&) const = default;
};
BOOST_DESCRIBE_STRUCT(RemovedIdsArg, (), (removedIds))

TEST(ReadArguments, GivesHandlersTypedValues) {
  auto v = read_arguments<BoardIdArg>(request_with(R"({"boardId":"first","boardId":"second"})"), "get_board");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->boardId, "second");

  // A record may come as an array, matched by position, or as an object with its keys in any
  // order. The second rectangle lists its keys backwards and must still give x 5.5, y 6, width 7,
  // height 8.
  auto rects = read_arguments<RectsArg>(request_with(R"({"rects":[[1,2,3,4],{"height":8,"width":7,"y":6,"x":5.5}]})"),
                                        "set_window_shape");
  ASSERT_TRUE(rects.ok()) << rects.message();
  auto& list = *rects->rects;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (window_shape::ShapeRect{1, 2, 3, 4}));
  EXPECT_EQ(list[1], (window_shape::ShapeRect{5.5, 6, 7, 8}));

  // The message is written here as a pair of variant name and content, where the refusal cases use
  // an object with type and data. The bytes 0 and 255 are the two ends of the u8 range; 256 is
  // refused above.
  auto msg = read_arguments<MessageArg>(request_with(R"({"message":["Binary",[0,255]]})"), "realtime_socket_send");
  ASSERT_TRUE(msg.ok()) << msg.message();
  const auto& content = msg->message.content;
  // std::get throws if the message was read as another variant, so a wrong choice fails the test
  // here.
  EXPECT_EQ(std::get<OutgoingMessage::Binary>(content).bytes, (std::vector<std::uint8_t>{0, 255}));

  auto link = read_arguments<ShareLinkArg>(request_with(R"({"request":{"boardId":"b","accessLevel":null,"maxUses":3}})"),
                                           "create_share_link");
  ASSERT_TRUE(link.ok()) << link.message();
  // A null accessLevel and keys that are absent both end up as nullopt. That gives three empty
  // fields between the board id and maxUses.
  EXPECT_EQ(link->request, (CreateShareLinkRequest{"b", std::nullopt, std::nullopt, std::nullopt, 3}));

  auto channel = read_arguments<ChannelArg>(request_with(R"({"onMessage":"__CHANNEL__:9"})"), "realtime_socket_connect");
  ASSERT_TRUE(channel.ok());
  EXPECT_EQ(channel->onMessage.id(), 9u);

  auto any = read_arguments<DataArg>(request_with(R"({"data":{"k":[1,null]}})"), "offline_queue_operation");
  ASSERT_TRUE(any.ok());
  EXPECT_EQ(any->data, boost::json::parse(R"({"k":[1,null]})"));

  // A boost value can itself hold null, so the reader could have passed a missing key on as null.
  // It must fail instead, which lets a handler tell "not sent" from "sent as null".
  auto absent = read_arguments<DataArg>(request_with("{}"), "offline_queue_operation");
  EXPECT_FALSE(absent.ok());
}

// Arguments parsed from a body are read from the parser's tree; arguments
// made in code as boost values are read from the tree of that value. The two
// roads must not differ in any value or error, so each case reads the body
// both ways: parsed, and as the boost value that its strict parse turns into.
struct BothRoads {
  // Keeps the outcome of both reads without the argument type, so one loop can judge every kind of
  // argument. same stays false unless both reads succeeded, and each message stays empty unless
  // its own read failed.
  bool ok_a = false, ok_b = false, same = false;
  std::string message_a, message_b;
};

template <class Args>
BothRoads read_both(const shell::CommandRequest& a, const shell::CommandRequest& b) {
  // Both reads use the command name "c", which is why the expected messages below say "for command
  // `c`".
  auto x = read_arguments<Args>(a, "c");
  auto y = read_arguments<Args>(b, "c");
  BothRoads out;
  out.ok_a = x.ok();
  out.ok_b = y.ok();
  if (!x.ok()) out.message_a = x.message();
  if (!y.ok()) out.message_b = y.message();
  // The order matters: the results are dereferenced after both are known to hold a value.
  out.same = x.ok() && y.ok() && *x == *y;
  return out;
}

TEST(ReadArguments, ReadsAParsedBodyExactlyAsTheBoostValueOfIt) {
  constexpr const char* kBoard = R"({"id":"b","name":"n","createdAt":"t","updatedAt":"t"})";
  // An unfinished element: the object is still open, ends in a comma and has no x. Each case adds
  // the x and whatever key it wants to repeat, then closes the object.
  const std::string note_head = R"({"type":"note","id":"e","y":2,"width":3,"height":4,"zIndex":1,)";
  // With the objects around it the nesting reaches 201 or 202 levels, within the limit of 256
  // passed to both parsers below. A plain boost::json::parse stops at a depth of 32 by default, so
  // request_with could not read these bodies.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  using Reader = BothRoads (*)(const shell::CommandRequest&, const shell::CommandRequest&);
  struct ReadCase {
    // A plain function pointer, so that rows for different argument structs fit in one table.
    Reader read;
    std::string args;
    // When set, this is the full message that both roads must give.
    const char* error;  // null: read
  };
  const Reader board_data = read_both<BoardDataArg>, changed = read_both<ChangedArg>, gc = read_both<GcStartArg>,
               id = read_both<IdArg>, board = read_both<BoardArg>, viewport = read_both<ViewportArg>,
               removed = read_both<RemovedIdsArg>, board_id = read_both<BoardIdArg>, channel = read_both<ChannelArg>,
               rects = read_both<RectsArg>, data = read_both<DataArg>;
  // The last copy of a key decides alone. A bad first board does no harm, a bad last one fails
  // even after a good one, and a type changed from note to swatch makes the swatch's color the
  // missing field. Numbers show where 64 bits end: 18446744073709551615 is still an integer, so it
  // is an invalid value for an i32, while 18446744073709551616 is already a float, so it is an
  // invalid type even for a u64.
  const ReadCase cases[] = {
      // A repeated key keeps its last value, also when the first would not read.
      {board_data, std::string(R"({"boardData":{"board":5,"elements":[],"board":)") + kBoard + "}}", nullptr},
      {board_data, std::string(R"({"boardData":{"board":)") + kBoard + R"(,"elements":[],"board":5}})",
       "invalid args `boardData` for command `c`: invalid type: integer `5`, expected struct Board at board"},
      {board_data, std::string(R"({"boardData":7,"boardData":{"board":)") + kBoard +
       R"(,"elements":[],"viewport":{"zoom":"z","panX":1,"panY":2,"zoom":2}}})", nullptr},
      {changed, R"({"changed":[)" + note_head + R"("x":"bad","title":"t","content":"c","x":1}]})", nullptr},
      {changed, R"({"changed":[)" + note_head + R"("x":1,"title":"t","content":"c","type":"swatch"}]})",
       "invalid args `changed` for command `c`: missing field `color` at [0]"},
      // Integers beyond 64 bits are floats to the readers; within them, integers.
      {changed, R"({"changed":[)" + note_head + R"("x":1,"title":"t","content":"c","zIndex":99999999999999999999}]})",
       "invalid args `changed` for command `c`: invalid type: floating point `1e20`, expected i32 at "
       "[0].zIndex"},
      {changed, R"({"changed":[)" + note_head + R"("x":1,"title":"t","content":"c","zIndex":18446744073709551615}]})",
       "invalid args `changed` for command `c`: invalid value: integer `18446744073709551615`, expected i32 at "
       "[0].zIndex"},
      {gc, R"({"gcStartTimestamp":18446744073709551616})",
       "invalid args `gcStartTimestamp` for command `c`: invalid type: floating point "
       "`1.8446744073709552e19`, expected u64"},
      {gc, R"({"gcStartTimestamp":-9223372036854775809})",
       "invalid args `gcStartTimestamp` for command `c`: invalid type: floating point "
       "`-9.223372036854776e18`, expected u64"},
      {id, R"({"id":1,"id":4294967295})", nullptr},
      // Wrong kinds, at the top and inside records.
      {board, R"({"board":"b"})",
       "invalid args `board` for command `c`: invalid type: string \"b\", expected struct Board"},
      {changed, R"({"changed":{"0":1}})",
       "invalid args `changed` for command `c`: invalid type: map, expected a sequence"},
      {viewport, R"({"viewport":[1,2]})",
       "invalid args `viewport` for command `c`: invalid length 2, expected struct ViewportState with 3 elements"},
      {viewport, R"({"viewport":{"zoom":1},"viewport":null})", nullptr},
      {removed, R"({"removedIds":[1],"removedIds":["a","b"]})", nullptr},
      {removed, R"({"removedIds":["a",true]})",
       "invalid args `removedIds` for command `c`: invalid type: boolean `true`, expected a string at [1]"},
      {board_id, R"(["boardId"])", "invalid args `boardId` for command `c`: missing required key `boardId`"},
      {channel, R"({"onMessage":"__CHANNEL__:1","onMessage":"__CHANNEL__:2"})", nullptr},
      {rects, R"({"rects":[{"x":1,"y":2,"width":3,"height":4,"x":"5"}]})",
       "invalid args `rects` for command `c`: invalid type: string \"5\", expected f64 at [0].x"},
      // Deep nesting under a key nobody reads, and as a value handed on whole.
      {board_data, std::string(R"({"boardData":{"board":)") + kBoard + R"(,"unread":)" + deep + R"(,"elements":[]}})",
       nullptr},
      {data, R"({"data":)" + deep + "}", nullptr},
      {data, R"({"data":{"a":1,"b":{"c":2,"c":[3,{"d":4,"d":5}]},"a":1e300,"u":18446744073709551615}})", nullptr},
  };
  for (const ReadCase& c : cases) {
    // The first road: the text is parsed straight into the payload, which keeps the parser's tree
    // for the reader.
    auto parsed = shell::JsonPayload::parse(c.args, 256);
    ASSERT_TRUE(parsed.ok()) << c.args << ": " << parsed.message();
    shell::CommandRequest from_text;
    from_text.payload = std::move(parsed).value();
    // The second road starts from the same text and depth limit but goes through a boost value, so
    // any difference in the results comes from the form of the payload and not from the input.
    auto strict = json::parse_strict(c.args, 256);
    ASSERT_TRUE(strict.ok()) << c.args;
    shell::CommandRequest from_value;
    from_value.payload = json::to_boost(strict->root());

    BothRoads r = c.read(from_text, from_value);
    if (c.error) {
      ASSERT_FALSE(r.ok_a) << c.args;
      EXPECT_EQ(r.message_a, c.error) << c.args;
      ASSERT_FALSE(r.ok_b) << c.args;
      // Compared with the first message and not with the table, so a failure here shows directly
      // that the two roads differ.
      EXPECT_EQ(r.message_b, r.message_a) << c.args;
    } else {
      ASSERT_TRUE(r.ok_a) << c.args << ": " << r.message_a;
      ASSERT_TRUE(r.ok_b) << c.args << ": " << r.message_b;
      // Both reads succeeding is not enough; the values must match as well. For a repeated id of 1
      // and then 4294967295, this catches one road keeping the first copy and the other the last.
      EXPECT_TRUE(r.same) << c.args;
    }
  }
}

// Handlers that read the payload themselves get the boost form, the same value
// the readers saw.
TEST(JsonPayload, GivesTheBoostValueOfAParsedBodyAndTheTreeOfAValueMadeInCode) {
  auto parsed = shell::JsonPayload::parse(std::string(R"({"a":1,"b":{"c":true,"c":false},"a":[2.5]})"), 256);
  ASSERT_TRUE(parsed.ok());
  // Repeated keys are resolved at every level: a becomes [2.5] and the inner c becomes false.
  // Boost compares objects without regard to key order, so the order of the keys is not tested.
  EXPECT_EQ(parsed->value(), boost::json::parse(R"({"a":[2.5],"b":{"c":false}})"));
  const shell::JsonPayload copy = *parsed;
  // Compares addresses, not contents. A copied payload must hand out the very same boost value as
  // its original, so copying a request does not convert or duplicate the body again.
  EXPECT_EQ(&copy.value(), &parsed->value());

  // The opposite direction: the payload starts as a boost value, and the tree the readers walk has
  // to be derived from it.
  shell::JsonPayload made(boost::json::object{{"k", "v"}});
  ASSERT_TRUE(made.tree().is_object());
  ASSERT_EQ(made.tree().size, 1u);
  EXPECT_EQ(made.tree().object()[0].key, "k");
  EXPECT_EQ(made.tree().object()[0].value.string(), "v");

  // A payload that was given nothing is JSON null in both forms, so either accessor may be called
  // on it.
  EXPECT_TRUE(shell::JsonPayload().tree().is_null());
  EXPECT_TRUE(shell::JsonPayload().value().is_null());
  // 1e400 is too large for a double, and the parse must fail instead of yielding infinity.
  EXPECT_FALSE(shell::JsonPayload::parse(std::string("{\"a\":1e400}"), 256).ok());
  // The same parse also takes raw bytes, and a body that stops after its opening brace is reported
  // as a failed result.
  EXPECT_FALSE(shell::JsonPayload::parse(shell::Bytes{'{'}, 256).ok());
}

}  // namespace
}  // namespace quenza::lib
