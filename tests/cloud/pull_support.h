// What the pull tests share: boards made in the cloud straight through the
// backend's REST interface (as any other client would), a local data folder
// per test, and the pull run against both.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "backend_fixture.h"
#include "cloud/client/storage_transfer.h"
#include "cloud/sync/pull/pull_run.h"
#include "cloud/sync/sync_result.h"
#include "model/json_io.h"
#include "runtime/runtime.h"
#include "storage/board_file.h"
#include "storage/boards_list_file.h"
#include "storage/sync_state.h"

namespace quenza::cloud::testing {

namespace fs = std::filesystem;
namespace json = boost::json;

// The process id keeps test programs running side by side apart, and the atomic counter keeps
// calls within one program apart, even from several threads. In process 4711 the results run
// "4711-0", "4711-1" and so on. Account names and data folders both rely on this.
inline std::string unique_suffix() {
  static std::atomic<int> n{0};
  return std::to_string(::getpid()) + "-" + std::to_string(n.fetch_add(1));
}

// A new account, signed in.
inline Account new_account(const std::string& who) {
  // The suffix lets several tests pass the same name and still sign up separate accounts on the
  // shared backend.
  return backend().sign_up(who + "-" + unique_suffix() + "@example.com");
}

// The backend's REST interface as the account.
inline HttpResponse rest(const Account& a, const std::string& method, const std::string& path,
                         const std::string& body = {}, const std::string& prefer = "return=minimal") {
  auto c = backend().client();
  HttpRequest r = rest_request(c, method, path, a.access_token);
  if (!body.empty()) set_json_body(r, body);
  if (!prefer.empty()) r.headers.emplace_back("Prefer", prefer);
  auto sent = c.http.send(r);
  if (!sent) throw std::runtime_error("request failed: " + sent.message());
  // Any status from 300 up throws with the response body in the message, so helpers that ignore
  // the return value still stop the test at the request that was refused.
  if (sent->response.status >= 300)
    throw std::runtime_error(method + " " + path + ": " + std::to_string(sent->response.status) + " " +
                             sent->response.body);
  return sent->response;
}

// Posts the body to a backend function as the account, with the same rule as rest(): a transport
// failure or a status of 300 or more throws.
inline HttpResponse call_function(const Account& a, const std::string& name, const json::object& body) {
  auto c = backend().client();
  HttpRequest r = function_request(c, "POST", name, a.access_token);
  set_json_body(r, json::serialize(body));
  auto sent = c.http.send(r);
  if (!sent) throw std::runtime_error("request failed: " + sent.message());
  if (sent->response.status >= 300)
    throw std::runtime_error(name + ": " + std::to_string(sent->response.status) + " " + sent->response.body);
  return sent->response;
}

struct CloudBoardSpec {
  std::string id;
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> sort_key;
};

// The row belongs to the signed-in account. A parent or sort key that isn't set is left out of the
// row instead of being sent as null.
inline void create_board(const Account& a, const CloudBoardSpec& b) {
  json::object row{{"id", b.id}, {"name", b.name}, {"user_id", a.user_id}};
  if (b.parent) row["parent_id"] = *b.parent;
  if (b.sort_key) row["sort_key"] = *b.sort_key;
  rest(a, "POST", "/boards", json::serialize(row));
}

// The z value also sets the position: z = 3 gives z_index 3 and x = 30, so notes with different z
// don't share an x.
inline json::object note_row(const std::string& board, const std::string& id, int z, const std::string& text) {
  return {{"board_id", board}, {"id", id}, {"element_type", "note"}, {"x", z * 10}, {"y", 5},
          {"width", 200},      {"height", 120}, {"z_index", z},
          {"data", json::object{{"title", "Note " + id}, {"content", text}, {"color", "#ffeeaa"}}}};
}

// The displayed size of 320 by 240 is half the original 640 by 480, so a test can tell the two
// pairs apart after a pull.
inline json::object image_row(const std::string& board, const std::string& id, int z, const std::string& src) {
  return {{"board_id", board}, {"id", id}, {"element_type", "image"}, {"x", 1.5}, {"y", 2},
          {"width", 320},      {"height", 240}, {"z_index", z},
          {"data", json::object{{"src", src}, {"originalWidth", 640}, {"originalHeight", 480}}}};
}

// With merge-duplicates, a row whose key already exists is updated instead of refused, so the same
// call can add elements or change earlier ones.
inline void add_elements(const Account& a, const json::array& rows) {
  rest(a, "POST", "/elements", json::serialize(rows), "return=minimal,resolution=merge-duplicates");
}

// Only the columns named in the change are written. A filter that matches no row still counts as
// success, so a wrong id doesn't throw here.
inline void patch_board(const Account& a, const std::string& id, const json::object& change) {
  rest(a, "PATCH", "/boards?id=eq." + id, json::serialize(change));
}

// The same size and seed give the same bytes, so a test can rebuild what it uploaded and compare.
// With seed 1, byte 8 is (8 * 131 + 1) % 251 = 45.
inline std::string picture_bytes(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) % 251);
  static constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
  // Written after the fill so that the data starts like a PNG; what follows is only a pattern, not
  // a decodable picture. For n below 8 the result grows to the 8 signature bytes.
  s.replace(0, 8, kPngSignature, 8);
  return s;
}

// Stores a picture for the board; its storage path.
inline std::string upload_picture(const Account& a, const std::string& board, const std::string& name,
                                  const std::string& bytes) {
  ImageUpload up{board, bytes, name, "image/png", 8, 8};
  auto path = upload_image_to_storage(backend().client(), a.access_token, up);
  if (!path) throw std::runtime_error("upload failed: " + fmt_cloud_error(path.error()));
  return *path;
}

// Binary mode keeps the bytes exact for comparison. A file that can't be opened gives an empty
// string, just as an empty file does.
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One device of an account: its data folder and the pull run against it.
class Device {
 public:
  explicit Device(const Account& account, std::string backend_url = {})
      : account_(account), url_(std::move(backend_url)) {
    dir_ = fs::temp_directory_path() / ("quenza-pull-" + unique_suffix());
    fs::create_directories(dir_);
  }
  ~Device() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Takes effect from the next context() or pull(); a context already made keeps its own copy of
  // the earlier URL.
  void use_backend(std::string url) { url_ = std::move(url); }

  // The lambdas hold copies of the folder and user id, so the result doesn't depend on this object
  // staying alive.
  data_roots::DataRoots roots() const {
    fs::path dir = dir_;
    std::string user = account_.user_id;
    return data_roots::DataRoots([dir]() -> Result<fs::path> { return dir; },
                                [user]() -> std::optional<std::string> { return user; });
  }

  sync::PullContext context() {
    sync::PullContext ctx{roots(), {}, {}, {}, {}};
    // Unlike the other callbacks, this one captures the device itself, which must therefore
    // outlive the context. The lock allows events to arrive from another thread while a test reads
    // them.
    ctx.emit = [this](std::string_view name, std::string payload) {
      std::lock_guard lock(events_mutex_);
      events_.push_back(std::string(name) + " " + payload);
    };
    std::string token = account_.access_token;
    ctx.access_token = [token]() -> Result<std::string> { return token; };
    std::string url = url_;
    ctx.client = [url]() -> Result<CloudClient> {
      CloudClient c = backend().client(url);
      // Limits how long a test waits on a backend that doesn't answer.
      c.timeout = std::chrono::milliseconds(3000);
      return c;
    };
    return ctx;
  }

  // Blocks the calling thread until the pull ends. Each call builds a fresh context, so repeated
  // pulls share only the data folder and the event list.
  Result<sync::SyncResult> pull() { return runtime::block_on(sync::run_guarded_pull(context())); }

  // The pull, which must answer a result.
  sync::SyncResult pull_ok() {
    auto r = pull();
    if (!r) throw std::runtime_error("the pull failed: " + r.message());
    return std::move(*r);
  }

  fs::path data_dir() const { return dir_; }
  // board(), state() and change_state() use these paths directly, while list() goes through
  // roots(), so this layout must match the one the data roots produce.
  fs::path root() const { return dir_ / "users" / account_.user_id; }
  fs::path boards_dir() const { return root() / "boards"; }
  fs::path images_dir() const { return root() / "images"; }

  model::BoardList list() const {
    auto l = storage::load_boards_list(roots());
    if (!l) throw std::runtime_error(l.message());
    return std::move(*l);
  }
  // The result points into the given list, so keep that list in a variable while using it.
  const model::Board* entry(const model::BoardList& l, const std::string& id) const {
    return storage::find_board_entry(l.boards, id);
  }
  // Every outcome other than a loaded board becomes nullopt, so a test can't tell the reasons
  // apart here.
  std::optional<model::BoardData> board(const std::string& id) const {
    auto outcome = storage::read_board_file(boards_dir(), id);
    if (auto* d = std::get_if<model::BoardData>(&outcome)) return std::move(*d);
    return std::nullopt;
  }
  storage::SyncState state() const {
    auto s = storage::load_sync_state(root() / "sync-state.json");
    if (!s) throw std::runtime_error(s.message());
    return std::move(*s);
  }
  void change_state(const std::function<void(storage::SyncState&)>& change) const {
    auto done = storage::update_sync_state(root() / "sync-state.json", change);
    if (!done) throw std::runtime_error(done.message());
  }

  // The user's own edit of a board: its file and its entry say "not synced".
  void edit_locally(const std::string& id, const std::string& new_content) const {
    // An unknown board throws before anything is written. Otherwise every note gets the same new
    // content, and other kinds of element stay as they were.
    auto data = board(id);
    if (!data) throw std::runtime_error("no board " + id);
    data->board.synced = false;
    for (auto& e : data->elements)
      if (auto* n = std::get_if<model::NoteElement>(&e.data)) n->content = new_content;
    if (auto w = storage::write_board_file(boards_dir(), *data); !w) throw std::runtime_error(w.message());
    auto l = list();
    for (auto& b : l.boards)
      if (b.id == id) b.synced = false;
    if (auto w = storage::save_boards_list(roots(), l); !w) throw std::runtime_error(w.message());
  }

  // Returns a copy taken under the lock, in order of arrival, each entry being the event name, a
  // space and the payload.
  std::vector<std::string> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }

 private:
  Account account_;
  std::string url_;
  fs::path dir_;
  // Guards events_. It also makes the device impossible to copy or move, which keeps the pointer
  // held by emit valid and leaves one owner to delete the folder.
  std::mutex events_mutex_;
  std::vector<std::string> events_;
};

// Flattens the errors to "id: message" in their original order, so a test can compare or print
// them as plain strings; no errors gives an empty list.
inline std::vector<std::string> error_items(const sync::SyncResult& r) {
  std::vector<std::string> out;
  for (const auto& e : r.errors) out.push_back(e.itemId + ": " + e.message);
  return out;
}

}  // namespace quenza::cloud::testing
