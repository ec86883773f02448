// The cloud client against the local backend (started here on a free
// loopback port), with the command-line curl sending the same requests as
// the floor. Prints its figures; asserts nothing.
//
//   build/bench/bench_cloud_client
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <boost/json.hpp>

#include "backend_fixture.h"
#include "bench_timing.h"
#include "cloud_rows.h"
#include "cloud/client/board_fetch.h"
#include "cloud/client/board_upload.h"
#include "cloud/client/paged_listing.h"
#include "cloud/client/storage_transfer.h"

using namespace quenza::cloud;
using quenza::bench::Clock;
using quenza::bench::median;
using quenza::bench::ms_since;

namespace {

// The same GETs through one curl process (one connection), as the floor.
double curl_ms(const std::vector<std::pair<std::string, std::vector<std::string>>>& requests, const std::string& dir) {
  // Writes the requests into one curl config file and times a single curl run over it. The time
  // includes starting the shell and the process; a non-zero exit gives -1 instead of a time.
  std::string config = dir + "/curl.cfg";
  {
    // The inner block closes the stream, so the config is fully on disk before curl reads it.
    std::ofstream out(config);
    bool first = true;
    for (const auto& [url, headers] : requests) {
      // "next" separates the requests and resets curl's options, which is why output, silent and
      // the headers are repeated for each one.
      if (!first) out << "next\n";
      first = false;
      out << "url = \"" << url << "\"\noutput = \"/dev/null\"\nsilent\n";
      for (const auto& h : headers) out << "header = \"" << h << "\"\n";
    }
  }
  auto start = Clock::now();
  int rc = std::system(("curl -K " + config).c_str());
  double t = ms_since(start);
  return rc == 0 ? t : -1;
}

}  // namespace

int main() {
  testing::Backend backend;
  auto account = backend.sign_up("bench@example.com");
  auto client = backend.client();
  const std::string& token = account.access_token;
  std::string dir = std::filesystem::temp_directory_path() / ("quenza-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::string> auth = {"apikey: " + backend.key(), "Authorization: Bearer " + token};

  // A whole-board save of 10,000 elements, then saves of it.
  quenza::model::CloudBoard board;
  board.id = "bench-board";
  board.name = "Bench";
  board.userId = account.user_id;
  auto els = quenza::bench::note_rows(10'000, account.user_id);
  // Creates the board untimed, so the loop below measures saves of a board that already exists.
  auto created = upload_board_via_rpc(token, client, board, els, false);
  if (!created) return std::printf("create failed: %s\n", fmt_cloud_error(created.error()).c_str()), 1;
  board.cloudId = board.id;
  board.syncVersion = created->sync_version;
  std::vector<double> saves;
  for (int i = 0; i < quenza::bench::sized(7, 1); ++i) {
    auto start = Clock::now();
    auto saved = upload_board_data(client, token, board, els);
    saves.push_back(ms_since(start));
    if (!saved) return std::printf("save failed: %s\n", fmt_cloud_error(saved.error()).c_str()), 1;
    // Each save carries the version the backend returned for the one before, starting with the
    // version from the creation.
    board.syncVersion = saved->sync_version;
  }
  std::printf("whole-board save, 10,000 elements: median %.1f ms (7 saves)\n", median(saves));

  // Fetching it: the board row and the element pages.
  std::vector<double> fetches, floors;
  std::vector<std::pair<std::string, std::vector<std::string>>> same;
  // Eleven requests in all: the board row, then ten pages of 1,000 elements. Ranges include both
  // ends, so page 3 asks for 3000-3999. Only the first page asks for an exact count.
  same.push_back({backend.url() + "/rest/v1/boards?id=eq.bench-board&select=*", auth});
  for (int p = 0; p < 10; ++p) {
    auto h = auth;
    h.push_back("Range-Unit: items");
    h.push_back("Range: " + std::to_string(p * 1000) + "-" + std::to_string(p * 1000 + 999));
    if (p == 0) h.push_back("Prefer: count=exact");
    same.push_back({backend.url() + "/rest/v1/elements?board_id=eq.bench-board&deleted_at=is.null&select=*&order=z_index.asc,id.asc", h});
  }
  for (int i = 0; i < quenza::bench::sized(5, 1); ++i) {
    // Each pass asks the fixture for a client instead of using the one that did the saves, just as
    // each curl_ms call starts a new process.
    auto c = backend.client();
    auto start = Clock::now();
    auto got = fetch_board_data(c, token, "bench-board");
    fetches.push_back(ms_since(start));
    // Checks in order for an error, an empty result and the full element count, so a short fetch
    // ends the program instead of passing for a fast one.
    if (!got || !got->has_value() || (*got)->second.size() != 10'000) return std::printf("fetch failed\n"), 1;
    floors.push_back(curl_ms(same, dir));
  }
  std::printf("fetch of a 10,000-element board: median %.1f ms; curl, same requests: %.1f ms (ratio %.2f)\n",
              median(fetches), median(floors), median(fetches) / median(floors));

  // Listing 5,000 boards.
  boost::json::array rows;
  // Sent as one insert of 5,000 rows. With bench-board from above the account then has 5,001
  // boards, the number the listing is checked against.
  for (int i = 0; i < 5'000; ++i)
    rows.push_back(boost::json::object{{"id", "lb-" + std::to_string(i)}, {"name", "b"}, {"user_id", account.user_id}, {"sync_version", 1}});
  HttpRequest insert = rest_request(client, "POST", "/boards", token);
  set_json_body(insert, boost::json::serialize(rows));
  if (auto r = client.http.send(insert); !r || r->response.status != 201) return std::printf("insert failed\n"), 1;
  std::vector<double> lists, list_floors;
  std::vector<std::pair<std::string, std::vector<std::string>>> list_same;
  // Five pages hold 5,000 boards, so a sixth, 5000-5999, is needed for the last one.
  for (int p = 0; p < 6; ++p) {
    auto h = auth;
    h.push_back("Range-Unit: items");
    h.push_back("Range: " + std::to_string(p * 1000) + "-" + std::to_string(p * 1000 + 999));
    list_same.push_back({backend.url() + "/rest/v1/boards?select=id,name,sync_version,updated_at,parent_id,user_id,is_template,sort_key&deleted_at=is.null&order=id", h});
  }
  for (int i = 0; i < quenza::bench::sized(5, 1); ++i) {
    auto c = backend.client();
    auto start = Clock::now();
    auto listed = list_cloud_boards(c, token, std::nullopt);
    lists.push_back(ms_since(start));
    if (!listed || listed->size() != 5'001) return std::printf("listing failed\n"), 1;
    list_floors.push_back(curl_ms(list_same, dir));
  }
  std::printf("listing 5,001 boards: median %.1f ms; curl, same pages: %.1f ms\n", median(lists), median(list_floors));

  // A 50 MiB image up in parts and back.
  std::string image(quenza::bench::sized<std::size_t>(52'428'800, 12'582'912), '\0');
  // Fills the image with a repeatable pattern from bits 24 to 31 of the product: index 1 gives
  // 0x9E and index 2 gives 0x3C. Unlike a constant fill, it lets the comparison after the download
  // notice parts that are missing or out of order.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 2654435761u >> 24);
  // Overwrites the first eight bytes with the PNG signature, in line with the declared image/png,
  // and leaves the size unchanged. The rest is no decodable picture.
  image.replace(0, 8, "\x89PNG\r\n\x1a\n", 8);
  // One small upload first, so the functions' start-up is not counted.
  std::string small(1000, 'x');
  small.replace(0, 8, "\x89PNG\r\n\x1a\n", 8);
  if (!upload_image_to_storage(client, token, ImageUpload{"bench-board", small, "warm.png", "image/png", 1, 1}))
    return std::printf("warm-up upload failed\n"), 1;
  std::vector<double> ups, downs;
  Clock::time_point start;
  // Each pass uploads under its own name, big0 to big2, and downloads by the path that upload
  // returned.
  for (int i = 0; i < quenza::bench::sized(3, 1); ++i) {
    start = Clock::now();
    auto path = upload_image_to_storage(client, token,
                                        ImageUpload{"bench-board", image, "big" + std::to_string(i) + ".png", "image/png", 100, 100});
    ups.push_back(ms_since(start));
    if (!path) return std::printf("upload failed: %s\n", fmt_cloud_error(path.error()).c_str()), 1;
    start = Clock::now();
    auto back = download_storage_image(client, token, *path);
    downs.push_back(ms_since(start));
    // The whole image is compared after the clock has been read, so the check costs the figure
    // nothing.
    if (!back || *back != image) return std::printf("download failed\n"), 1;
  }
  double up_ms = median(ups), down_ms = median(downs);
  // Decimal megabytes: the full 52,428,800 bytes are about 52.4 MB, so an upload of 500 ms is
  // printed as 105 MB/s.
  const double mb = image.size() / 1e6;
  std::printf("50 MiB image (median of 3): upload in parts %.0f MB/s (%.0f ms), download %.0f MB/s (%.0f ms)\n", mb / (up_ms / 1000),
              up_ms, mb / (down_ms / 1000), down_ms);

  // The floor: curl putting the same parts to a plan of its own, one after
  // another over one connection.
  HttpRequest presign = function_request(client, "POST", "upload-to-wasabi", token);
  // Asks for an upload plan of the same size as the image. This request is timed by itself and is
  // not part of the curl figure below.
  set_json_body(presign, boost::json::serialize(boost::json::object{
                             {"mode", "presign"}, {"board_id", "bench-board"}, {"content_type", "image/png"},
                             {"size_bytes", image.size()}}));
  start = Clock::now();
  auto plan = client.http.send(presign);
  double presign_ms = ms_since(start);
  if (!plan || plan->response.status != 200) return std::printf("presign failed\n"), 1;
  std::printf("the backend's presign of a 50 MiB upload alone: %.0f ms\n", presign_ms);
  auto p = boost::json::parse(plan->response.body).as_object();
  std::string config = dir + "/put.cfg";
  {
    std::ofstream cfg(config);
    std::size_t offset = 0;
    const auto& urls = p["part_urls"].as_array();
    const auto& sizes = p["part_sizes"].as_array();
    // part_urls and part_sizes run in parallel. Each part is cut from the image at the running
    // offset and written to its own file before the clock starts, so curl only has to read and
    // send it.
    for (std::size_t i = 0; i < urls.size(); ++i) {
      std::size_t n = static_cast<std::size_t>(sizes[i].to_number<std::uint64_t>());
      std::string file = dir + "/part" + std::to_string(i);
      std::ofstream(file, std::ios::binary).write(image.data() + offset, static_cast<std::streamsize>(n));
      offset += n;
      if (i) cfg << "next\n";
      // upload-file makes curl send the file with PUT.
      cfg << "url = \"" << urls[i].as_string().c_str() << "\"\nupload-file = \"" << file
          << "\"\noutput = \"/dev/null\"\nsilent\n";
    }
  }
  start = Clock::now();
  int rc = std::system(("curl -K " + config).c_str());
  double floor_ms = ms_since(start);
  // When curl exits with an error the time is still printed, but marked as failed.
  std::printf("curl, the same parts: %.0f MB/s (%.0f ms)%s\n", mb / (floor_ms / 1000), floor_ms, rc ? " (failed)" : "");
  std::filesystem::remove_all(dir);
  return 0;
}
