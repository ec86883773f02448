// The cloud client's rules that need no server: error kinds, the pager's
// count, trusted storage origins, refusals, versions and request checks.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "cloud/client/account_requests.h"
#include "cloud/client/board_upload.h"
#include "cloud/client/cloud_error.h"
#include "cloud/client/http_client.h"
#include "cloud/client/paged_listing.h"
#include "cloud/client/storage_transfer.h"

namespace quenza::cloud {
namespace {

using K = CloudErrorKind;

TEST(CloudErrors, StatusesMapToTheirKindsAndTexts) {
  struct Case { std::uint16_t status; std::string body; K kind; std::string text; };
  for (const Case& c : std::vector<Case>{
           {401, "no", K::PermissionDenied, "Permission denied (HTTP 401): no"},
           {403, "", K::PermissionDenied, "Permission denied (HTTP 403): "},
           {404, "x", K::NotFound, "Not found (HTTP 404): x"},
           {408, "slow", K::Network, "Network error: Request timeout (HTTP 408): slow"},
           {409, "", K::Conflict, "Conflict (HTTP 409): "},
           {413, "", K::PayloadTooLarge, "Payload too large (HTTP 413): "},
           {429, "", K::RateLimited, "Rate limited (HTTP 429): "},
           {402, "", K::ClientError, "Client error (HTTP 402): "},
           {499, "", K::ClientError, "Client error (HTTP 499): "},
           {500, "", K::ServerError, "Server error (HTTP 500): "},
           {599, "", K::ServerError, "Server error (HTTP 599): "},
           {600, "b", K::Unknown, "Unknown error: Unexpected HTTP 600: b"},
           {302, "", K::Unknown, "Unknown error: Unexpected HTTP 302: "},
       }) {
    SCOPED_TRACE(c.status);
    CloudError e = cloud_error_from_status(c.status, c.body);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(fmt_cloud_error(e), c.text);
  }
  EXPECT_EQ(fmt_cloud_error(CloudError::sync_version_conflict(-1, 5)), "Sync version conflict: expected=-1, actual=5");
  EXPECT_EQ(fmt_cloud_error(CloudError::parent_refused(true, "m")), "The cloud refused this board's parent (board_parent_cycle): m");
  EXPECT_EQ(fmt_cloud_error(CloudError::parent_refused(false, "")), "The cloud refused this board's parent (invalid_parent_board): ");
}

TEST(CloudPager, ContentRangeTotals) {
  EXPECT_EQ(content_range_total("0-999/5000"), 5000u);
  EXPECT_EQ(content_range_total("  42 "), 42u);
  EXPECT_EQ(content_range_total("*/0"), 0u);
  EXPECT_EQ(content_range_total("0-9/+7"), 7u);
  EXPECT_EQ(content_range_total("0-999/18446744073709551615"), 18446744073709551615ull);
  for (std::string_view bad : {"0-999/*", "1/-5", "0-999/18446744073709551616", "", "0-9/", "0-9/1x"})
    EXPECT_FALSE(content_range_total(bad)) << bad;
}

TEST(CloudPager, MissingColumnAnswers) {
  auto e400 = [](std::string body) { return cloud_error_from_status(400, std::move(body)); };
  EXPECT_TRUE(is_missing_column_error(e400(R"({"code":"PGRST204","message":"Could not find the 'sort_key' column"})"), "sort_key"));
  EXPECT_TRUE(is_missing_column_error(e400("column boards.is_template does not exist (42703)"), "is_template"));
  EXPECT_FALSE(is_missing_column_error(e400("column boards.other does not exist"), "sort_key"));
  EXPECT_FALSE(is_missing_column_error(cloud_error_from_status(404, "sort_key does not exist"), "sort_key"));
}

TEST(CloudStorage, OnlyTrustedOriginsPass) {
  const std::string backend = "https://proj.example.co";
  struct Case { std::string url; bool ok; std::string error; };
  for (const Case& c : std::vector<Case>{
           {"https://proj.example.co/storage-s3/b/x.png?X-Amz-Signature=1", true, ""},
           {"https://proj.example.co:443/x", true, ""},
           {"https://s3.wasabisys.com/bucket/x", true, ""},
           {"https://s3.eu-central-1.wasabisys.com/bucket/x", true, ""},
           {"http://proj.example.co/x", false, "Untrusted image URL origin: proj.example.co"},
           {"https://s3.eu.central.wasabisys.com/x", false, "Untrusted image URL origin: s3.eu.central.wasabisys.com"},
           {"https://s4.wasabisys.com/x", false, "Untrusted image URL origin: s4.wasabisys.com"},
           {"https://wasabisys.com/x", false, "Untrusted image URL origin: wasabisys.com"},
           {"https://s3.wasabisys.com:8443/x", false, "Untrusted image URL origin: s3.wasabisys.com"},
           {"https://proj.example.co:8443/x", false, "Untrusted image URL origin: proj.example.co"},
           {"not a url", false, "Invalid storage URL"},
       }) {
    SCOPED_TRACE(c.url);
    auto r = check_storage_url(c.url, backend);
    EXPECT_EQ(r.ok(), c.ok);
    if (!r) { EXPECT_EQ(r.error().message, c.error); }
  }
  // A local backend's own http origin, and only that.
  EXPECT_TRUE(check_storage_url("http://127.0.0.1:54321/storage-s3/x", "http://127.0.0.1:54321"));
  EXPECT_FALSE(check_storage_url("http://127.0.0.1:9999/storage-s3/x", "http://127.0.0.1:54321"));
}

TEST(CloudUploads, RefusalsOfTheSaveProcedures) {
  auto board = parse_rpc_refusal(R"({"message":"Board not found or access denied: board abc"})");
  ASSERT_TRUE(board);
  EXPECT_EQ(board->kind, K::BoardNotFound);
  EXPECT_EQ(board->message, "board abc");
  EXPECT_FALSE(parse_rpc_refusal(R"({"message":"board not found or access denied"})"));
  auto stale = parse_rpc_refusal(R"({"message":"sync_version_conflict","details":"expected=3, actual=5"})");
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->expected, 3);
  EXPECT_EQ(stale->actual, 5);
  auto bare = parse_rpc_refusal(R"({"message":"sync_version_conflict"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->expected, -1);
  auto cycle = parse_rpc_refusal(R"({"message":"board_parent_cycle","details":7})");
  ASSERT_TRUE(cycle);
  EXPECT_TRUE(cycle->cycle);
  EXPECT_EQ(cycle->message, "");
  EXPECT_FALSE(parse_rpc_refusal("[1]"));
  EXPECT_FALSE(parse_rpc_refusal(R"({"code":"x"})"));
  EXPECT_FALSE(parse_sync_conflict_details("actual=5"));
  EXPECT_FALSE(parse_sync_conflict_details("expected=x,actual=5"));
}

TEST(CloudUploads, TheVersionInAProcedureAnswer) {
  struct Case { std::string body; std::optional<std::int32_t> version; };
  for (const Case& c : std::vector<Case>{
           {" 42 ", 42},
           {R"("42")", 42},
           {"[42]", 42},
           {R"([{"id":"abc","sync_version":42}])", 42},
           {R"({"sync_version":7})", 7},
           // The named member wins over values whose keys sort before it.
           {R"({"elements_count":10000,"sync_version":7})", 7},
           {R"([{"id":"123","sync_version":8}])", 8},
           {"4.2", std::nullopt},
           {R"("4.2")", std::nullopt},
           {"2147483648", std::nullopt},
           {"[]", std::nullopt},
           {"null", std::nullopt},
       }) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(sync_version_in_answer(boost::json::parse(c.body)), c.version);
  }
}

TEST(CloudUploads, GeometryThatIsNotFiniteTravelsAsNull) {
  CloudElement e;
  e.id = "a";
  e.elementType = "note";
  e.x = std::numeric_limits<double>::infinity();
  e.y = std::nan("");
  e.zIndex = -3;
  e.data = nullptr;
  auto rows = elements_to_rpc_json({e});
  const auto& row = rows[0].as_object();
  EXPECT_TRUE(row.at("x").is_null());
  EXPECT_TRUE(row.at("y").is_null());
  EXPECT_EQ(row.at("z_index").as_int64(), -3);
  EXPECT_TRUE(row.at("data").is_null());
}


// The backend reads the viewport patch as JSON: only the fields the board
// has, in the order zoom, pan, sort key; a value that is not finite as null.
TEST(CloudUploads, TheViewportPatchNamesOnlyWhatTheBoardHas) {
  const double nan = std::nan("");
  struct Case {
    std::optional<double> zoom, pan_x, pan_y;
    std::optional<std::string> key;
    std::string body;
  };
  for (const Case& c : std::vector<Case>{
           {1.5, -20, 0.1, "a0", R"({"zoom":1.5,"pan_x":-20.0,"pan_y":0.1,"sort_key":"a0"})"},
           {2, std::nullopt, std::nullopt, std::nullopt, R"({"zoom":2.0})"},
           {std::nullopt, nan, 1e20, std::nullopt, R"({"pan_x":null,"pan_y":1e20})"},
           {std::nullopt, std::nullopt, std::nullopt, "Zz\"\\", R"({"sort_key":"Zz\"\\"})"},
           {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "{}"},
       }) {
    model::CloudBoard board;
    board.zoom = c.zoom;
    board.panX = c.pan_x;
    board.panY = c.pan_y;
    EXPECT_EQ(viewport_patch_body(board, c.key), c.body);
  }
}
TEST(CloudRequests, FiltersAreEncodedAndSecretsStayOutOfTexts) {
  EXPECT_EQ(percent_encode("2026-12-27T10:00:00.5+00:00"), "2026-12-27T10%3A00%3A00.5%2B00%3A00");
  EXPECT_EQ(redact_url("https://s3.wasabisys.com/b/x.png?X-Amz-Signature=abc"), "https://s3.wasabisys.com/b/x.png?[redacted]");
  EXPECT_TRUE(is_allowed_request_url("https://example.com/x"));
  EXPECT_TRUE(is_allowed_request_url("http://127.0.0.1:54321/x"));
  EXPECT_TRUE(is_allowed_request_url("http://localhost/x"));
  EXPECT_FALSE(is_allowed_request_url("http://example.com/x"));
  EXPECT_FALSE(is_allowed_request_url("ftp://127.0.0.1/x"));
}

TEST(CloudRequests, HttpAndBadHeadersFailBeforeAnythingIsSent) {
  auto http = HttpClient::create(RedirectPolicy::follow);
  ASSERT_TRUE(http);
  HttpRequest plain;
  plain.url = "http://example.com/rest/v1/boards";
  EXPECT_FALSE(http->send(plain));
  HttpRequest bad;
  bad.url = "http://127.0.0.1:9/";
  bad.headers.emplace_back("Authorization", "Bearer a\r\nX-Injected: 1");
  auto r = http->send(bad);
  ASSERT_FALSE(r);
  EXPECT_NE(r.message().find("invalid value for header"), std::string::npos);
}

TEST(CloudAccountRequests, ChecksBeforeAnyRequest) {
  EXPECT_EQ(check_edge_function_call("Delete-My-Data", "GET", std::nullopt).message(),
            "Function 'Delete-My-Data' is not allowed. Allowed functions: delete-my-data, export-my-data, cancel-deletion");
  EXPECT_EQ(*check_edge_function_call("export-my-data", "post", std::nullopt), "POST");
  EXPECT_EQ(check_edge_function_call("export-my-data", "put", std::nullopt).message(),
            "Method 'PUT' is not allowed. Allowed methods: GET, POST");
  EXPECT_TRUE(check_edge_function_call("cancel-deletion", "GET", std::string(1'048'576, 'x')));
  EXPECT_EQ(check_edge_function_call("cancel-deletion", "GET", std::string(1'048'577, 'x')).message(),
            "Request body too large (1048577 bytes). Maximum: 1048576 bytes");

  EXPECT_TRUE(check_preferences_user_id(std::string(128, 'a')));
  for (std::string bad : {std::string(129, 'a'), std::string(), std::string("a.b"), std::string("a b")})
    EXPECT_EQ(check_preferences_user_id(bad).message(), "Invalid user ID format");
  EXPECT_EQ(validate_preferences(boost::json::array{}), "Preferences must be a JSON object");
  EXPECT_EQ(validate_preferences(nullptr), "Preferences must be a JSON object");
  EXPECT_FALSE(validate_preferences(boost::json::object{}));

  auto big = send_feedback_report("https://proj.example.co", std::string(65'537, 'x'));
  EXPECT_EQ(big.message(), "Feedback body is 65537 bytes; the limit is 65536.");
  EXPECT_EQ(send_feedback_report(" // ", "{}").message(), "This build has no cloud endpoint configured.");
}

}  // namespace
}  // namespace quenza::cloud

namespace quenza::cloud {
namespace {

TEST(CloudElements, RowsReadEitherSpellingAndRefuseBrokenOnes) {
  const std::string base = R"("id":"e","x":10,"y":1.5,"width":2,"height":3,"element_type":"note","user_id":"u","z_index":-2,"data":null)";
  auto one = read_cloud_elements("[{" + base + R"(,"board_id":"b","deleted_at":null}])");
  ASSERT_TRUE(one) << one.message();
  EXPECT_EQ((*one)[0].boardId, "b");
  EXPECT_EQ((*one)[0].x, 10.0);
  EXPECT_EQ((*one)[0].rotation, 0.0);
  EXPECT_FALSE((*one)[0].locked);
  EXPECT_EQ((*one)[0].syncVersion, 0);
  EXPECT_TRUE((*one)[0].data.is_null());
  EXPECT_TRUE(read_cloud_elements("[{" + base + R"(,"boardId":"b"}])"));
  for (std::string bad : {R"(,"board_id":"b","boardId":"b")", R"(,"board_id":"b","z_index":1.5)",
                          R"(,"board_id":"b","locked":null)", R"()"})
    EXPECT_FALSE(read_cloud_elements("[{" + base + bad + "}]")) << bad;
}

}  // namespace
}  // namespace quenza::cloud
