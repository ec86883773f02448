/*
 * Feeds hand-built requests to the two parsers of the page's transport and inspects the variant
 * they return: an IpcCommand with name, payload and headers, or an IpcFailure with a status and a
 * message. Command requests go through parse_ipc_request together with the key the shell expects;
 * picture requests go through parse_image_request, which takes just a method and a path and yields
 * the same IpcCommand type. The tests share nothing but the constant key, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "shell/ipc_request.h"

namespace quenza::shell {
namespace {

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

// Builds a POST that passes the key check, so a test has to change only the part it is about. An
// empty content_type adds no header at all, which is how the "no type" case is made.
RawIpcRequest request(std::string path, std::string content_type, std::string body,
                      std::vector<std::pair<std::string, std::string>> extra = {}) {
  RawIpcRequest r;
  r.method = "POST";
  r.path = std::move(path);
  r.headers = std::move(extra);
  // The key goes in after the extra headers, so it is headers[0] only when extra is empty. The
  // missing-key and wrong-key cases edit that index and must not pass extras.
  r.headers.emplace_back("Quenza-Invoke-Key", std::string(kKey));
  if (!content_type.empty()) r.headers.emplace_back("Content-Type", std::move(content_type));
  r.body.assign(body.begin(), body.end());
  return r;
}

TEST(IpcRequest, ReadsNameJsonArgumentsAndHeaders) {
  // In the path %3A decodes to ':' and %7C to '|', giving plugin:app|version. The charset
  // parameter after the media type must not keep the body from being read as JSON.
  auto parsed = parse_ipc_request(
      request("/ipc/plugin%3Aapp%7Cversion", "application/json; charset=UTF-8",
              R"({"boardId":"a","boardId":"b","n":[1,2]})", {{"X-Image-Id", "img-1"}}),
      kKey);
  ASSERT_TRUE(std::holds_alternative<IpcCommand>(parsed));
  auto& cmd = std::get<IpcCommand>(parsed);
  EXPECT_EQ(cmd.command, "plugin:app|version");
  const auto& args = std::get<JsonPayload>(cmd.payload).value();
  // A repeated key keeps its last value.
  EXPECT_EQ(args.at("boardId").as_string(), "b");
  // The header was sent as X-Image-Id; finding it in lower and in upper case shows that lookup
  // ignores case.
  ASSERT_NE(cmd.headers.find("x-image-id"), nullptr);
  EXPECT_EQ(*cmd.headers.find("X-IMAGE-ID"), "img-1");
  // The transport's own headers are not the command's.
  EXPECT_EQ(cmd.headers.find("quenza-invoke-key"), nullptr);
  EXPECT_EQ(cmd.headers.find("content-type"), nullptr);
}

TEST(IpcRequest, NumbersInArgumentsReadExactlyAndInfinityIsRefused) {
  // 0.1 + 2^-56 is a double of its own; a sloppy parse rounds it to 0.1.
  auto exact = parse_ipc_request(
      request("/ipc/set_click_through", "application/json", R"({"v":0.10000000000000002})"), kKey);
  ASSERT_TRUE(std::holds_alternative<IpcCommand>(exact));
  // The comparison has to be exact: the two doubles are neighbours, so a tolerance of even one
  // unit in the last place would accept the rounded 0.1.
  EXPECT_EQ(std::get<JsonPayload>(std::get<IpcCommand>(exact).payload).value().at("v").as_double(),
            0.10000000000000002);

  // 1e400 is beyond the largest double, about 1.8e308. The whole request is refused although the
  // number sits in a nested object.
  auto huge = parse_ipc_request(
      request("/ipc/set_click_through", "application/json", R"({"bar":{"x":1e400}})"), kKey);
  ASSERT_TRUE(std::holds_alternative<IpcFailure>(huge));
  EXPECT_EQ(std::get<IpcFailure>(huge).status, 400u);
}

TEST(IpcRequest, TakesARawBodyAsBytesExactly) {
  // The length is needed because the first byte is NUL; built from the bare literal the string
  // would be empty. The byte 0xff is never valid UTF-8, so the body must reach the command without
  // a text check.
  std::string body("\x00\xff\x01 raw", 7);
  auto parsed = parse_ipc_request(request("/ipc/save_image", "application/octet-stream", body), kKey);
  ASSERT_TRUE(std::holds_alternative<IpcCommand>(parsed));
  auto& bytes = std::get<Bytes>(std::get<IpcCommand>(parsed).payload);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), body);
}

TEST(IpcRequest, RefusesMalformedRequestsWithTheirStatus) {
  struct Case {
    const char* name;
    RawIpcRequest raw;
    unsigned status;
    const char* message_part;
  };
  // A request with no key header counts as malformed and gets 400, while one whose key differs
  // from the expected one gets 403.
  auto no_key = request("/ipc/list_boards", "application/json", "{}");
  no_key.headers.erase(no_key.headers.begin());
  auto wrong_key = request("/ipc/list_boards", "application/json", "{}");
  wrong_key.headers[0].second = "00000000000000000000000000000000";
  auto get = request("/ipc/list_boards", "application/json", "{}");
  get.method = "GET";
  std::vector<Case> cases;
  cases.push_back({"no name", request("/ipc/", "application/json", "{}"), 400, "name missing"});
  // "%2" ends before its second digit and "%zz" has two characters that are no hex digits; both
  // report the escape. The next two decode well but give a NUL and a lone 0xff byte, so they are
  // refused for the decoded name.
  cases.push_back({"bad escape", request("/ipc/list%2", "application/json", "{}"), 400, "percent"});
  cases.push_back({"bad hex", request("/ipc/list%zzboards", "application/json", "{}"), 400, "percent"});
  cases.push_back({"NUL in name", request("/ipc/a%00b", "application/json", "{}"), 400, "NUL"});
  cases.push_back({"not UTF-8", request("/ipc/a%ffb", "application/json", "{}"), 400, "UTF-8"});
  cases.push_back({"not JSON", request("/ipc/list_boards", "application/json", "{oops"), 400, "JSON"});
  // An empty body is not taken as an empty object: a command without arguments still has to send
  // {}.
  cases.push_back({"empty JSON", request("/ipc/list_boards", "application/json", ""), 400, "JSON"});
  cases.push_back({"text body", request("/ipc/list_boards", "text/plain", "hi"), 400, "neither JSON nor bytes"});
  cases.push_back({"no type", request("/ipc/list_boards", "", "{}"), 400, "neither JSON nor bytes"});
  cases.push_back({"no key", no_key, 400, "Quenza-Invoke-Key"});
  cases.push_back({"wrong key", wrong_key, 403, "invoke key"});
  cases.push_back({"GET", get, 400, "POST"});
  cases.push_back({"other path", request("/index.html", "application/json", "{}"), 400, "command path"});
  for (auto& c : cases) {
    // The request is moved out of the table, so a case can be parsed once and the loop variable
    // cannot be const.
    auto parsed = parse_ipc_request(std::move(c.raw), kKey);
    ASSERT_TRUE(std::holds_alternative<IpcFailure>(parsed)) << c.name;
    auto& failure = std::get<IpcFailure>(parsed);
    EXPECT_EQ(failure.status, c.status) << c.name;
    EXPECT_NE(failure.message.find(c.message_part), std::string::npos) << c.name << ": " << failure.message;
  }
}

// Both texts are balanced and so valid JSON; only the depth differs. 100 levels must pass and 1000
// must be refused, which leaves the exact limit between them open.
TEST(IpcRequest, DeeplyNestedJsonWithinTheLimitIsRead) {
  std::string deep(100, '[');
  deep += std::string(100, ']');
  auto parsed = parse_ipc_request(request("/ipc/x", "application/json", deep), kKey);
  EXPECT_TRUE(std::holds_alternative<IpcCommand>(parsed));
  std::string too_deep(1000, '[');
  too_deep += std::string(1000, ']');
  parsed = parse_ipc_request(request("/ipc/x", "application/json", too_deep), kKey);
  ASSERT_TRUE(std::holds_alternative<IpcFailure>(parsed));
  EXPECT_EQ(std::get<IpcFailure>(parsed).status, 400u);
}

// A picture read by an image element becomes `load_image` of its decoded
// name; the command's own checks then refuse names that leave the folder.
TEST(ImageRequest, BecomesLoadImageOfTheDecodedName) {
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    const char* image_path;  // null: refused
    unsigned status;
  };
  const Case cases[] = {
      {"plain name", "GET", "/images/a1b2_thumb.webp", "a1b2_thumb.webp", 0},
      {"escaped", "GET", "/images/my%20photo.png", "my photo.png", 0},
      // Passed on as they are, for the command to refuse.
      {"escaped separator", "GET", "/images/..%2Fboards.json", "../boards.json", 0},
      {"not read with GET", "POST", "/images/a.png", nullptr, 405},
      {"no name", "GET", "/images/", nullptr, 400},
      {"bad escape", "GET", "/images/a%2.png", nullptr, 400},
      {"NUL", "GET", "/images/a%00.png", nullptr, 400},
      {"not UTF-8", "GET", "/images/%FF.png", nullptr, 400},
  };
  for (const auto& c : cases) {
    auto parsed = parse_image_request(c.method, c.path);
    // A refused row ends here, since std::get<IpcCommand> on a failure would throw. A wrong method
    // gets 405, unlike the 400 of a bad name.
    if (!c.image_path) {
      ASSERT_TRUE(std::holds_alternative<IpcFailure>(parsed)) << c.name;
      EXPECT_EQ(std::get<IpcFailure>(parsed).status, c.status) << c.name;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<IpcCommand>(parsed)) << c.name;
    auto& cmd = std::get<IpcCommand>(parsed);
    EXPECT_EQ(cmd.command, "load_image") << c.name;
    EXPECT_EQ(std::get<JsonPayload>(cmd.payload).value().at("imagePath").as_string(), c.image_path) << c.name;
  }
}

TEST(ImageRequest, AnswersWithTheTypeOfTheNamesExtension) {
  // The expected type is a string_view so that EXPECT_EQ compares text, not addresses. The
  // extension is matched without regard to case, and an unknown or absent one falls back to
  // application/octet-stream.
  const std::pair<const char*, std::string_view> cases[] = {
      {"a.png", "image/png"},   {"a.jpg", "image/jpeg"},    {"a.JPEG", "image/jpeg"},
      {"a.webp", "image/webp"}, {"a.svg", "image/svg+xml"}, {"a.gif", "image/gif"},
      {"a.tiff", "application/octet-stream"},                {"noext", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(image_content_type(name), type) << name;
}

}  // namespace
}  // namespace quenza::shell
