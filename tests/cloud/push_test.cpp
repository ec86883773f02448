// The push against the local backend: whole and delta uploads, conflicts and
// their three settlements, deletes, and the faults a push meets (a dropped
// connection, a failing procedure, an expired token, a process killed
// between the cloud's save and the write-back). After each, the next sync
// finishes and the cloud holds exactly what this computer holds.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include <boost/json.hpp>

#include "backend_fixture.h"
#include "cloud/client/board_upload.h"
#include "cloud/sync/push/board_push.h"
#include "cloud/sync/conflicts/conflict_resolution.h"
#include "cloud/sync/element_format.h"
#include "cloud/sync/push/full_sync.h"
#include "cloud/sync/pull/upload_payload.h"
#include "cloud/sync/pull/upload_recovery.h"
#include "cloud/sync/pull/pull_state.h"
#include "cloud/sync/pull/pull_run.h"
#include "images_fixtures.h"
#include "push_world.h"
#include "runtime/runtime.h"
#include "storage/board_bookkeeping.h"
#include "storage/board_file.h"
#include "storage/board_sync_lock.h"
#include "storage/boards_list_file.h"
#include "storage/create_board.h"
#include "storage/delete_board.h"
#include "storage/save_board.h"
#include "storage/save_elements_patch.h"
#include "storage/sync_state.h"

namespace quenza::cloud {
namespace {

namespace fs = std::filesystem;
using testing::Account;
using testing::backend;

using sync::numbers_as_doubles;

runtime::Task<Result<sync::SyncResult>> empty_pull() { co_return sync::new_sync_result(); }

model::Element note(const std::string& id, const std::string& text, int z) {
  model::NoteElement n;
  n.id = id;
  n.title = "Note " + id;
  n.content = text;
  n.x = z * 10;
  n.y = z * 5;
  n.width = 200;
  n.height = 120;
  n.zIndex = z;
  return model::Element(n);
}

class Push : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    prefix_ = std::string(info->name()).substr(0, 12) + std::to_string(++counter);
    account_ = backend().sign_up(prefix_ + "@example.com");
    dir_ = fs::temp_directory_path() / ("quenza-push-" + std::to_string(getpid()) + "-" + prefix_);
    fs::create_directories(dir_);
    env_ = testing::make_push_env(dir_, backend().url(), backend().key(), account_.access_token, account_.user_id);
    env_.emit = [this](std::string_view name, std::string payload) {
      std::lock_guard lock(events_mutex_);
      events_.push_back(std::string(name) + " " + payload);
    };
  }
  void TearDown() override {
    backend().set_faults({});
    fs::remove_all(dir_);
  }

  // A board made here with `n` notes, saved as the page saves it.
  std::string make_board(const std::string& name, int n) {
    auto made = storage::create_board(env_.roots, {name});
    EXPECT_TRUE(made) << made.message();
    auto data = *storage::load_board(env_.roots, made->id);
    for (int i = 0; i < n; ++i) data.elements.push_back(note(made->id + "-n" + std::to_string(i), "text " + std::to_string(i), i));
    auto saved = storage::save_board(env_.roots, data);
    EXPECT_TRUE(saved) << saved.message();
    return made->id;
  }

  model::BoardData board(const std::string& id) {
    auto b = storage::load_board(env_.roots, id);
    EXPECT_TRUE(b) << b.message();
    return b ? *b : model::BoardData{};
  }

  model::Board entry(const std::string& id) {
    auto list = storage::load_boards_list(env_.roots);
    const auto* e = storage::find_board_entry(list->boards, id);
    return e ? *e : model::Board{};
  }

  Result<sync::SyncResult> sync_all() { return runtime::block_on(sync::sync_all(env_)); }

  // What the single-board command does: the claim, then the upload.
  Result<sync::SyncResult> sync_one(const std::string& id) {
    auto claim = storage::try_lock_board_sync(id);
    if (!claim) return fail("claimed");
    return runtime::block_on(sync::sync_board_to_cloud(env_, id, 5));
  }

  Result<sync::SyncResult> resolve(const std::string& id, const std::string& strategy,
                                   std::optional<std::string> copy = std::nullopt) {
    return runtime::block_on(sync::resolve_conflict(env_, id, strategy, std::move(copy)));
  }

  // The live element rows of a board in the cloud, by id.
  std::map<std::string, boost::json::object> cloud_rows(const std::string& cloud_id) {
    auto client = backend().client();
    HttpRequest r = rest_request(client, "GET",
                                 "/elements?board_id=eq." + cloud_id +
                                     "&deleted_at=is.null&select=id,element_type,data,z_index,x,y&order=id",
                                 account_.access_token);
    auto sent = client.http.send(r);
    EXPECT_TRUE(sent && sent->response.status == 200);
    std::map<std::string, boost::json::object> out;
    auto parsed = boost::json::parse(sent->response.body);
    for (auto& row : parsed.as_array()) {
      auto& o = row.as_object();
      EXPECT_FALSE(out.contains(std::string(o.at("id").as_string()))) << "an element row twice";
      out[std::string(o.at("id").as_string())] = o;
    }
    return out;
  }

  // 1 when the board's row is live in the cloud, else 0.
  int cloud_board_count_of(const std::string& id) {
    auto client = backend().client();
    HttpRequest r = rest_request(client, "GET", "/boards?select=id&deleted_at=is.null&id=eq." + id, account_.access_token);
    auto sent = client.http.send(r);
    return static_cast<int>(boost::json::parse(sent->response.body).as_array().size());
  }

  int cloud_board_count() {
    auto client = backend().client();
    HttpRequest r = rest_request(client, "GET", "/boards?select=id&deleted_at=is.null", account_.access_token);
    auto sent = client.http.send(r);
    return static_cast<int>(boost::json::parse(sent->response.body).as_array().size());
  }

  // The cloud holds exactly the board's elements, and the board knows the
  // cloud's version.
  void expect_cloud_holds(const std::string& id) {
    auto local = board(id);
    ASSERT_TRUE(local.board.cloudId);
    auto rows = cloud_rows(*local.board.cloudId);
    ASSERT_EQ(rows.size(), local.elements.size());
    for (const auto& e : local.elements) {
      auto expected = sync::local_element_to_cloud(e, *local.board.cloudId, account_.user_id);
      ASSERT_TRUE(rows.contains(e.id())) << e.id();
      const auto& row = rows[e.id()];
      EXPECT_EQ(row.at("element_type").as_string(), expected.elementType);
      EXPECT_EQ(numbers_as_doubles(row.at("data")), numbers_as_doubles(expected.data)) << e.id();
      EXPECT_EQ(row.at("z_index").to_number<int>(), expected.zIndex);
    }
    auto version = fetch_sync_version(backend().client(), account_.access_token, *local.board.cloudId);
    ASSERT_TRUE(version);
    EXPECT_EQ(*version, local.board.syncVersion);
  }

  void expect_synced(const std::string& id) {
    EXPECT_TRUE(board(id).board.synced);
    EXPECT_TRUE(entry(id).synced);
    EXPECT_EQ(entry(id).syncVersion, board(id).board.syncVersion);
  }

  // Another computer of the account saves the board in the cloud.
  void edit_in_cloud(const std::string& id, const std::string& text) {
    auto data = board(id);
    data.elements.front().get_if<model::NoteElement>()->content = text;
    auto payload = sync::build_upload_payload(data, account_.user_id, std::nullopt);
    auto saved = upload_board_data(backend().client(), account_.access_token, payload.board, payload.elements);
    ASSERT_TRUE(saved) << fmt_cloud_error(saved.error());
  }

  void patch(const std::string& id, std::vector<model::Element> changed, std::vector<std::string> removed) {
    auto data = board(id);
    auto saved = storage::save_elements_patch(env_.roots, {data.board, std::move(changed), std::move(removed), {}});
    ASSERT_TRUE(saved) << saved.message();
  }

  static boost::json::object fault(const std::string& path, const std::string& action, int times = 0) {
    boost::json::object f{{"path", path}, {"method", "POST"}, {"action", action}};
    if (action == "status") f["status"] = 500;
    if (times) f["times"] = times;
    return f;
  }


 public:
  std::string prefix_;
  Account account_;
  fs::path dir_;
  sync::PushEnvironment env_;
  std::mutex events_mutex_;
  std::vector<std::string> events_;
};

TEST_F(Push, WholeThenDeltaUploadsLeaveTheCloudHoldingExactlyTheLocalBoard) {
  std::string id = make_board("Moodboard", 5);
  auto first = sync_all();
  ASSERT_TRUE(first) << first.message();
  EXPECT_TRUE(first->success);
  EXPECT_EQ(first->itemsSynced, 1u);
  EXPECT_TRUE(first->errors.empty());
  expect_cloud_holds(id);
  expect_synced(id);
  EXPECT_EQ(events_, (std::vector<std::string>{
                         R"(sync-progress {"phase":"upload","current":0,"total":1})",
                         R"(sync-progress {"phase":"upload","current":1,"total":1,"currentItem":")" + id + R"("})",
                         R"(sync-progress {"phase":"complete","current":0,"total":0})"}));

  // A patch: one note changed, one removed, one added. The whole-board
  // procedure is out of order, so only the delta can carry it.
  patch(id, {note(id + "-n1", "changed text", 1), note(id + "-n9", "new note", 9)}, {id + "-n2"});
  backend().set_faults(boost::json::array{fault("^/rest/v1/rpc/save_board_atomic$", "status")});
  auto second = sync_one(id);
  backend().set_faults({});
  ASSERT_TRUE(second) << second.message();
  EXPECT_EQ(second->itemsSynced, 1u);
  EXPECT_TRUE(second->errors.empty());
  expect_cloud_holds(id);
  expect_synced(id);

  // Nothing left to do: no upload event, and the board is not sent again.
  events_.clear();
  auto idle = sync_all();
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->itemsSynced, 0u);
  EXPECT_EQ(events_, std::vector<std::string>{R"(sync-progress {"phase":"complete","current":0,"total":0})"});
}

// A delta push works from what the last save in this process wrote; a file
// written since by a writer that keeps no such record is what goes up, and
// the push's write-back keeps what that writer wrote.
TEST_F(Push, ADeltaPushSendsTheFileAsItIsNotAsTheLastSaveLeftIt) {
  std::string id = make_board("Written since the save", 6);
  ASSERT_TRUE(sync_one(id));
  // A push, after which the file's notes read `texts` (by position), the
  // cloud holds exactly the file and the board is synced.
  auto push_expecting = [&](const std::vector<std::pair<std::size_t, std::string>>& texts) {
    auto pushed = sync_one(id);
    ASSERT_TRUE(pushed) << pushed.message();
    EXPECT_TRUE(pushed->errors.empty());
    auto file = board(id);
    ASSERT_EQ(file.elements.size(), 6u);
    for (const auto& [k, text] : texts) EXPECT_EQ(file.elements[k].get_if<model::NoteElement>()->content, text) << k;
    expect_cloud_holds(id);
    expect_synced(id);
  };

  patch(id, {note(id + "-n1", "saved here", 1)}, {});
  push_expecting({{1, "saved here"}});

  // Saved here again, then the saved note rewritten in the file by another
  // writer before the push.
  patch(id, {note(id + "-n2", "saved here too", 2)}, {});
  auto other = board(id);
  other.elements[2].get_if<model::NoteElement>()->content = "written by another writer, a longer text";
  ASSERT_TRUE(storage::write_board_file(*env_.roots.boards_dir(), other));
  push_expecting({{1, "saved here"}, {2, "written by another writer, a longer text"}});

  // The next save and push start from the file as the push left it.
  patch(id, {note(id + "-n0", "after all that", 0)}, {});
  push_expecting({{0, "after all that"}, {2, "written by another writer, a longer text"}});
}

TEST_F(Push, AFailedDeltaFallsBackToAWholeSaveAndKeepsItsIdsWhenThatFailsToo) {
  std::string id = make_board("Delta faults", 4);
  ASSERT_TRUE(sync_one(id));

  // A 500 on the delta: the whole board goes instead.
  patch(id, {note(id + "-n0", "first change", 0)}, {});
  backend().set_faults(boost::json::array{fault("^/rest/v1/rpc/save_board_delta$", "status", 1)});
  auto fell_back = sync_one(id);
  ASSERT_TRUE(fell_back) << fell_back.message();
  EXPECT_TRUE(fell_back->errors.empty());
  expect_cloud_holds(id);
  expect_synced(id);

  // Both procedures failing: an item error, the board left unsynced, and
  // the changed ids kept for the next push.
  patch(id, {note(id + "-n3", "second change", 3)}, {id + "-n1"});
  backend().set_faults(boost::json::array{fault("^/rest/v1/rpc/save_board_delta$", "status"),
                                          fault("^/rest/v1/rpc/save_board_atomic$", "status")});
  auto failed = sync_one(id);
  backend().set_faults({});
  ASSERT_TRUE(failed) << failed.message();
  ASSERT_EQ(failed->errors.size(), 1u);
  EXPECT_EQ(failed->errors[0].code, "SERVER_UNAVAILABLE");
  EXPECT_FALSE(entry(id).synced);
  auto kept = storage::dirty_element_sets(id);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->changed, (storage::IdSet{id + "-n3"}));
  EXPECT_EQ(kept->removed, (storage::IdSet{id + "-n1"}));

  // The next push carries them as a delta (the whole-board save still fails).
  backend().set_faults(boost::json::array{fault("^/rest/v1/rpc/save_board_atomic$", "status")});
  auto retried = sync_one(id);
  backend().set_faults({});
  ASSERT_TRUE(retried) << retried.message();
  EXPECT_TRUE(retried->errors.empty());
  expect_cloud_holds(id);
  expect_synced(id);
}

// The bytes of a board file.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A delta push writes the board back from the texts of its last save; the
// file must come out byte for byte as a whole write of the same board, with
// the cloud's version, synced, and its entry and change sets to match. The
// name holds what the element list's key looks like, and the rounds take the
// version from one digit to two.
TEST_F(Push, ADeltaPushWritesBackExactlyWhatAWholeWriteOfTheBoardWrites) {
  auto made = storage::create_board(env_.roots, {R"(A "board" named "elements":[] on purpose)"});
  ASSERT_TRUE(made) << made.message();
  const std::string id = made->id;
  auto data = board(id);
  for (int i = 0; i < 12; ++i) data.elements.push_back(note(id + "-n" + std::to_string(i), "text " + std::to_string(i), i));
  data.viewport = model::ViewportState{1.25, -40.5, 310};
  ASSERT_TRUE(storage::save_board(env_.roots, data));
  ASSERT_TRUE(sync_one(id));

  const fs::path boards_dir = *env_.roots.boards_dir();
  const fs::path whole_dir = dir_ / "whole-writes";
  fs::create_directories(whole_dir);
  for (int round = 0; round < 11; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int before = board(id).board.syncVersion;
    patch(id, {note(id + "-n" + std::to_string(round), "changed in round " + std::to_string(round), round)}, {});
    auto pushed = sync_one(id);
    ASSERT_TRUE(pushed) << pushed.message();
    EXPECT_TRUE(pushed->errors.empty());
    EXPECT_EQ(pushed->itemsSynced, 1u);

    auto file = board(id);
    EXPECT_EQ(file.board.syncVersion, before + 1);
    EXPECT_EQ(file.elements[static_cast<std::size_t>(round)].get_if<model::NoteElement>()->content,
              "changed in round " + std::to_string(round));
    ASSERT_TRUE(storage::write_board_file(whole_dir, file));
    EXPECT_EQ(file_bytes(*storage::board_file_path(boards_dir, id)), file_bytes(*storage::board_file_path(whole_dir, id)));
    expect_cloud_holds(id);
    expect_synced(id);
    EXPECT_EQ(entry(id).updatedAt, file.board.updatedAt);
    auto dirty = storage::dirty_element_sets(id);
    ASSERT_TRUE(dirty) << "the next patch is recorded for a delta";
    EXPECT_TRUE(dirty->changed.empty() && dirty->removed.empty());
  }
}

// A delta the server refuses or never answers leaves the board file as the
// save left it: nothing of what the write-back would have written reaches
// it. Each fault then goes the way it always went.
TEST_F(Push, ARefusedOrFailedDeltaWritesNothingBack) {
  struct Case {
    const char* what;
    boost::json::array faults;
    bool cloud_edit_before_the_delta;  // another computer saves between the row check and the delta
    std::optional<std::string> code;   // of the item error; none for a conflict
  };
  const std::vector<Case> cases{
      {"both procedures fail", {fault("^/rest/v1/rpc/save_board_delta$", "status"),
                                fault("^/rest/v1/rpc/save_board_atomic$", "status")}, false, "SERVER_UNAVAILABLE"},
      {"the delta's connection is dropped", {fault("^/rest/v1/rpc/save_board_delta$", "reset")}, false,
       "NETWORK_TIMEOUT"},
      {"another computer saved first", {}, true, std::nullopt},
  };
  const auto real_uploader = env_.upload_images;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string id = make_board(c.what, 4);
    ASSERT_TRUE(sync_one(id));
    patch(id, {note(id + "-n2", "saved here", 2)}, {});
    const fs::path path = *storage::board_file_path(*env_.roots.boards_dir(), id);
    const std::string saved = file_bytes(path);
    const int version = board(id).board.syncVersion;

    if (c.cloud_edit_before_the_delta) {
      env_.upload_images = [&, id](const CloudClient& client, std::string token, std::string folder,
                                   model::BoardData& b, std::size_t permits) {
        edit_in_cloud(id, "saved on the other computer");
        return real_uploader(client, std::move(token), std::move(folder), b, permits);
      };
    }
    backend().set_faults(c.faults);
    auto pushed = sync_one(id);
    backend().set_faults({});
    env_.upload_images = real_uploader;
    ASSERT_TRUE(pushed) << pushed.message();
    EXPECT_EQ(pushed->itemsSynced, 0u);

    if (c.code) {
      ASSERT_EQ(pushed->errors.size(), 1u);
      EXPECT_EQ(pushed->errors[0].code, c.code);
      EXPECT_EQ(file_bytes(path), saved) << "the file is as the save left it";
      EXPECT_FALSE(entry(id).synced);
      // The next push sends it.
      auto next = sync_one(id);
      ASSERT_TRUE(next) << next.message();
      EXPECT_TRUE(next->errors.empty());
      expect_cloud_holds(id);
      expect_synced(id);
      EXPECT_EQ(board(id).elements[2].get_if<model::NoteElement>()->content, "saved here");
    } else {
      // As before: this computer's board goes into a conflict copy and the
      // file takes the other computer's version from the cloud.
      ASSERT_EQ(pushed->conflicts.size(), 1u);
      ASSERT_TRUE(pushed->conflicts[0].conflictCopyId);
      auto copy = board(*pushed->conflicts[0].conflictCopyId);
      EXPECT_EQ(copy.elements[0].get_if<model::NoteElement>()->content, "text 0");
      EXPECT_EQ(copy.elements[2].get_if<model::NoteElement>()->content, "saved here");
      auto file = board(id);
      EXPECT_EQ(file.board.syncVersion, version + 1);
      EXPECT_EQ(file.elements[0].get_if<model::NoteElement>()->content, "saved on the other computer");
      expect_cloud_holds(id);
    }
  }
}

TEST_F(Push, FaultsMidPushHoldBackOnlyTheBoardsTheyHitAndTheNextSyncFinishes) {
  struct Case {
    const char* what;
    std::function<void(Push&)> arm;
    std::optional<std::string> code;  // none: the board's upload ended before it was sent
    const char* message;
    std::size_t boards_hit;
  };
  std::atomic<int> token_calls{0};
  const std::vector<Case> cases{
      // As if it stopped: every save's connection is dropped.
      {"the backend drops the connection", [](Push&) {
         backend().set_faults(boost::json::array{fault("^/rest/v1/rpc/upsert_board_atomic$", "reset")});
       }, "NETWORK_TIMEOUT", "Network error", 3},
      {"the backend fails one save", [](Push&) {
         backend().set_faults(boost::json::array{fault("^/rest/v1/rpc/upsert_board_atomic$", "status", 1)});
       }, "SERVER_UNAVAILABLE", "Server error (HTTP 500)", 1},
      // The run asks for a token before each board; one of them has run out.
      {"the token expires during the push", [&](Push& p) {
         std::string good = p.account_.access_token;
         token_calls = 0;
         p.env_.access_token = [good, &token_calls] {
           return testing::fixed_token(++token_calls == 3 ? std::string("expired.token.value") : good);
         };
       }, std::nullopt, "Permission denied (HTTP 401)", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(make_board(std::string(c.what) + " " + std::to_string(i), 3));
    auto good_token = env_.access_token;
    c.arm(*this);
    auto hit = sync_all();
    backend().set_faults({});
    env_.access_token = good_token;
    ASSERT_TRUE(hit) << hit.message();
    ASSERT_EQ(hit->errors.size(), c.boards_hit);
    EXPECT_TRUE(hit->success) << "a board's failure is an item error";
    for (const auto& e : hit->errors) {
      EXPECT_EQ(e.code, c.code);
      EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
      EXPECT_FALSE(entry(e.itemId).synced);
    }
    EXPECT_EQ(hit->itemsSynced, 3 - c.boards_hit);

    auto next = sync_all();
    ASSERT_TRUE(next) << next.message();
    EXPECT_TRUE(next->errors.empty());
    EXPECT_EQ(next->itemsSynced, c.boards_hit);
    for (const auto& id : ids) {
      expect_cloud_holds(id);
      expect_synced(id);
    }
  }
  EXPECT_EQ(cloud_board_count(), 9);
}

TEST_F(Push, AConflictIsFrozenAsACopyAndSettledWithEachStrategy) {
  std::string id = make_board("Shared", 3);
  ASSERT_TRUE(sync_one(id));

  // Edited on both sides.
  edit_in_cloud(id, "cloud edit");
  auto local = board(id);
  local.elements[1].get_if<model::NoteElement>()->content = "local edit";
  ASSERT_TRUE(storage::save_board(env_.roots, local));
  auto met = sync_one(id);
  ASSERT_TRUE(met) << met.message();
  ASSERT_EQ(met->conflicts.size(), 1u);
  ASSERT_TRUE(met->conflicts[0].conflictCopyId);
  std::string copy_id = *met->conflicts[0].conflictCopyId;
  auto copy = board(copy_id);
  EXPECT_EQ(copy.elements[1].get_if<model::NoteElement>()->content, "local edit");
  EXPECT_EQ(met->conflicts[0].remoteVersion, board(id).board.syncVersion + 1);
  EXPECT_TRUE(entry(id).synced) << "frozen until the cloud's version replaces it";

  // Refusals change nothing.
  struct Refusal {
    std::string strategy;
    std::optional<std::string> copy;
    std::string message_start;
  };
  for (const auto& r : std::vector<Refusal>{
           {"Keep_Remote", std::nullopt, "Invalid resolution strategy: Keep_Remote"},
           {"keep_both", std::nullopt, "Cannot keep both versions"},
           {"keep_both", "no-such-copy", "Conflict copy 'no-such-copy' not found."}}) {
    auto before = board(id);
    auto refused = resolve(id, r.strategy, r.copy);
    ASSERT_FALSE(refused) << r.strategy;
    EXPECT_TRUE(refused.message().starts_with(r.message_start)) << refused.message();
    EXPECT_EQ(board(id), before);
  }
  EXPECT_TRUE(storage::try_lock_board_sync(id)) << "a refused resolution releases its claim";

  // Keep the cloud's: the board becomes the cloud's version.
  auto remote = resolve(id, "keep_remote");
  ASSERT_TRUE(remote) << remote.message();
  EXPECT_EQ(remote->itemsSynced, 1u);
  EXPECT_EQ(board(id).elements[0].get_if<model::NoteElement>()->content, "cloud edit");
  EXPECT_EQ(board(id).elements[1].get_if<model::NoteElement>()->content, "text 1");
  expect_cloud_holds(id);
  expect_synced(id);

  // Keep both: the board stays as it is and is marked synced.
  auto both = resolve(id, "keep_both", copy_id);
  ASSERT_TRUE(both) << both.message();
  EXPECT_EQ(both->itemsSynced, 1u);
  expect_synced(id);
  EXPECT_EQ(board(copy_id).elements[1].get_if<model::NoteElement>()->content, "local edit");

  // Keep this computer's: its board goes to the cloud.
  local = board(id);
  local.elements[2].get_if<model::NoteElement>()->content = "mine wins";
  ASSERT_TRUE(storage::save_board(env_.roots, local));
  auto mine = resolve(id, "keep_local");
  ASSERT_TRUE(mine) << mine.message();
  EXPECT_EQ(mine->itemsSynced, 1u);
  EXPECT_TRUE(mine->errors.empty());
  expect_cloud_holds(id);
  expect_synced(id);

  // ...unless the cloud moved on again meanwhile: then a new conflict copy.
  edit_in_cloud(id, "cloud again");
  local = board(id);
  local.elements[2].get_if<model::NoteElement>()->content = "mine again";
  ASSERT_TRUE(storage::save_board(env_.roots, local));
  auto raced = resolve(id, "keep_local");
  ASSERT_TRUE(raced) << raced.message();
  ASSERT_EQ(raced->conflicts.size(), 1u);
  EXPECT_EQ(board(*raced->conflicts[0].conflictCopyId).elements[2].get_if<model::NoteElement>()->content,
            "mine again");
  EXPECT_EQ(board(id).elements[0].get_if<model::NoteElement>()->content, "cloud again");
}

TEST_F(Push, ADeletedBoardGoesFromTheCloudAndLeavesTheQueue) {
  std::string gone = make_board("Going", 2);
  std::string stays = make_board("Staying", 2);
  ASSERT_TRUE(sync_all());
  ASSERT_EQ(cloud_board_count(), 2);
  ASSERT_TRUE(storage::delete_board(env_.roots, gone));
  auto result = sync_all();
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(result->boardsDeleted, 1u);
  EXPECT_EQ(cloud_board_count(), 1);
  auto state = storage::load_sync_state(*env_.roots.sync_state_path());
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->pendingOperations.empty());
  EXPECT_TRUE(state->lastSyncAt);
  expect_cloud_holds(stays);
}

sync::PushEnvironment second_computer(const fs::path& dir, const Account& a);

TEST_F(Push, AProcessKilledBetweenTheCloudSaveAndTheWriteBackLeavesNeitherConflictNorLoss) {
  // The next sync after the restart: the board's own push, or the full sync,
  // whose pull meets the cloud's newer version first.
  env_.pull = second_computer(dir_, account_).pull;
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "recovered by a full sync" : "recovered by the board's push");
    std::string id = make_board(full ? "Crash, then a full sync" : "Crash", 3);
    ASSERT_TRUE(sync_one(id));
    patch(id, {note(id + "-n0", "saved before the crash", 0)}, {});
    auto before = board(id);

    pid_t child = fork();
    if (child == 0) {
      execl(QUENZA_PUSH_THEN_DIE, QUENZA_PUSH_THEN_DIE, dir_.c_str(), backend().url().c_str(), backend().key().c_str(),
            account_.access_token.c_str(), account_.user_id.c_str(), id.c_str(), nullptr);
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    // The cloud took the board; this computer never heard of it.
    EXPECT_EQ(board(id).board.syncVersion, before.board.syncVersion);
    EXPECT_FALSE(entry(id).synced);

    std::size_t listed = storage::load_boards_list(env_.roots)->boards.size();
    auto recovered = full ? sync_all() : sync_one(id);
    ASSERT_TRUE(recovered) << recovered.message();
    EXPECT_TRUE(recovered->conflicts.empty());
    EXPECT_TRUE(recovered->errors.empty());
    expect_cloud_holds(id);
    expect_synced(id);
    EXPECT_EQ(board(id).elements[0].get_if<model::NoteElement>()->content, "saved before the crash");
    EXPECT_EQ(storage::load_boards_list(env_.roots)->boards.size(), listed) << "no conflict copy";
  }
}

// A second computer of the same account, pulling as the full sync does.
sync::PushEnvironment second_computer(const fs::path& dir, const Account& a) {
  auto env = testing::make_push_env(dir, backend().url(), backend().key(), a.access_token, a.user_id);
  sync::PullContext pull{env.roots, {}, [t = a.access_token]() -> Result<std::string> { return t; },
                         [] { return make_cloud_client(backend().url(), backend().key()); }, {}};
  env.pull = [pull] { return sync::sync_download_task(pull); };
  return env;
}

// A push that ends without sending (the board waits for the user's choice)
// leaves the board whole for the saves that follow it.
TEST_F(Push, SavesAfterPushesThatSentNothingKeepEveryElement) {
  auto other = second_computer(dir_ / "other", account_);
  std::string id = make_board("Waits for the user", 4);
  ASSERT_TRUE(sync_one(id));
  ASSERT_TRUE(runtime::block_on(sync::sync_all(other)));
  ASSERT_TRUE(storage::delete_board(other.roots, id));
  ASSERT_TRUE(runtime::block_on(sync::sync_all(other)));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    patch(id, {note(id + "-n" + std::to_string(round), "saved in round " + std::to_string(round), round)}, {});
    auto met = sync_one(id);
    ASSERT_TRUE(met) << met.message();
    ASSERT_EQ(met->conflicts.size(), 1u);
    EXPECT_EQ(met->conflicts[0].type, "deleted_remotely");
    auto file = board(id);
    ASSERT_EQ(file.elements.size(), 4u);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(file.elements[k].get_if<model::NoteElement>()->content,
                k <= round ? "saved in round " + std::to_string(k) : "text " + std::to_string(k));
  }
}

TEST_F(Push, ABoardDeletedElsewhereWhileEditedHereWaitsForTheUsersChoice) {
  env_.pull = second_computer(dir_, account_).pull;
  for (std::string strategy : {"keep_local", "keep_remote"}) {
    SCOPED_TRACE(strategy);
    fs::path other_dir = dir_ / ("other-" + strategy);
    auto other = second_computer(other_dir, account_);
    std::string id = make_board("Deleted elsewhere, " + strategy, 2);
    ASSERT_TRUE(sync_all());
    ASSERT_TRUE(runtime::block_on(sync::sync_all(other)));
    ASSERT_TRUE(storage::delete_board(other.roots, id));
    ASSERT_TRUE(runtime::block_on(sync::sync_all(other)));
    patch(id, {note(id + "-n0", "edited here meanwhile", 0)}, {});

    // However many syncs run, the board waits as it is, and says why.
    for (int round = 0; round < 2; ++round) {
      auto met = sync_all();
      ASSERT_TRUE(met) << met.message();
      EXPECT_TRUE(met->errors.empty()) << met->errors.front().message;
      ASSERT_EQ(met->conflicts.size(), 1u);
      EXPECT_EQ(met->conflicts[0].boardId, id);
      EXPECT_EQ(met->conflicts[0].type, "deleted_remotely");
      EXPECT_FALSE(board(id).board.synced);
    }
    EXPECT_EQ(cloud_board_count_of(id), 0) << "the board stays deleted in the cloud";
    for (const auto& [row_id, row] : cloud_rows(id))
      EXPECT_EQ(boost::json::serialize(row).find("edited here meanwhile"), std::string::npos) << "nothing went up";

    auto settled = resolve(id, strategy);
    ASSERT_TRUE(settled) << settled.message();
    EXPECT_TRUE(settled->success);
    EXPECT_TRUE(settled->errors.empty()) << settled->errors.front().message;
    EXPECT_TRUE(settled->conflicts.empty());
    if (strategy == "keep_local") {
      EXPECT_EQ(cloud_board_count_of(id), 1) << "the board is back in the cloud";
      expect_cloud_holds(id);
      expect_synced(id);
      EXPECT_EQ(board(id).elements[0].get_if<model::NoteElement>()->content, "edited here meanwhile");
      auto after = sync_all();
      ASSERT_TRUE(after);
      EXPECT_TRUE(after->conflicts.empty());
    } else {
      EXPECT_FALSE(storage::load_board(env_.roots, id)) << "the deletion was accepted here too";
      EXPECT_EQ(storage::find_board_entry(storage::load_boards_list(env_.roots)->boards, id), nullptr);
      EXPECT_EQ(cloud_board_count_of(id), 0);
    }
  }
}

TEST_F(Push, ABoardMadeOnOneComputerArrivesOnTheOtherWithItsPictureAndItsDeleteFollows) {
  fs::path other_dir = dir_ / "other-computer";
  auto other = second_computer(other_dir, account_);
  env_.pull = second_computer(dir_, account_).pull;

  // Notes, a connector between two of them and a picture of the images folder.
  std::string id = make_board("Travels", 2);
  auto data = board(id);
  model::ConnectorElement link;
  link.id = id + "-link";
  link.zIndex = 5;
  link.width = 100;
  link.height = 10;
  link.startEndpoint.data = model::AttachedEndpoint{id + "-n0", "right-8"};
  link.endEndpoint.data = model::AttachedEndpoint{id + "-n1", "left-8"};
  data.elements.push_back(model::Element(link));
  auto images = env_.roots.images_dir();
  ASSERT_TRUE(images);
  auto png = images::testing::png_of(40, 30);
  std::ofstream(*images / "trip.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  model::ImageElement picture;
  picture.id = id + "-pic";
  picture.src = "trip.png";
  picture.originalWidth = 40;
  picture.originalHeight = 30;
  picture.width = 40;
  picture.height = 30;
  picture.zIndex = 6;
  data.elements.push_back(model::Element(picture));
  auto saved = storage::save_board(env_.roots, data);
  ASSERT_TRUE(saved) << saved.message();

  auto pushed = sync_all();
  ASSERT_TRUE(pushed) << pushed.message();
  ASSERT_TRUE(pushed->errors.empty()) << pushed->errors[0].message;
  expect_cloud_holds(id);
  auto sent_picture = board(id).elements.back().get_if<model::ImageElement>()->src;
  EXPECT_NE(sent_picture, "trip.png") << "the cloud never holds a bare file name";

  auto pulled = runtime::block_on(sync::sync_all(other));
  ASSERT_TRUE(pulled) << pulled.message();
  auto arrived = storage::load_board(other.roots, id);
  ASSERT_TRUE(arrived) << arrived.message();
  auto mine = board(id);
  ASSERT_EQ(arrived->elements.size(), mine.elements.size());
  for (std::size_t i = 0; i < mine.elements.size(); ++i) {
    auto a = sync::local_element_to_cloud(mine.elements[i], id, account_.user_id);
    auto b = sync::local_element_to_cloud(arrived->elements[i], id, account_.user_id);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.elementType, b.elementType);
    EXPECT_EQ(numbers_as_doubles(a.data), numbers_as_doubles(b.data)) << a.id;
    EXPECT_EQ(std::tie(a.x, a.y, a.width, a.height, a.zIndex), std::tie(b.x, b.y, b.width, b.height, b.zIndex));
  }
  auto arrived_picture = *other.roots.images_dir() / fs::path(sent_picture).filename();
  EXPECT_TRUE(fs::exists(arrived_picture)) << arrived_picture;

  // An edit there comes back here.
  auto edited = *arrived;
  edited.elements[0].get_if<model::NoteElement>()->content = "edited on the other computer";
  ASSERT_TRUE(storage::save_board(other.roots, edited));
  auto there = runtime::block_on(sync::sync_all(other));
  ASSERT_TRUE(there && there->errors.empty());
  auto here = sync_all();
  ASSERT_TRUE(here) << here.message();
  EXPECT_EQ(board(id).elements[0].get_if<model::NoteElement>()->content, "edited on the other computer");

  // Deleted here: gone from the cloud, and the other computer hears of it.
  ASSERT_TRUE(storage::delete_board(env_.roots, id));
  ASSERT_TRUE(sync_all());
  EXPECT_EQ(cloud_board_count(), 0);
  auto after = runtime::block_on(sync::sync_all(other));
  ASSERT_TRUE(after) << after.message();
  bool listed = storage::find_board_entry(storage::load_boards_list(other.roots)->boards, id) != nullptr;
  bool reported = !after->orphanedBoards.empty() && after->orphanedBoards[0].boardId == id;
  EXPECT_TRUE(!listed || reported) << "the delete is applied or reported";
}

TEST_F(Push, AFullSyncCountsEachBoardItBroughtUpToDateOnce) {
  // The first sync here also adopts the cloud's board order: keys made for
  // these boards locally bring none of them up to date, so they count once,
  // for their upload.
  env_.pull = second_computer(dir_, account_).pull;
  for (int i = 0; i < 3; ++i) make_board("Board " + std::to_string(i), 2);
  auto first = sync_all();
  ASSERT_TRUE(first) << first.message();
  ASSERT_TRUE(first->errors.empty()) << first->errors[0].message;
  EXPECT_EQ(first->itemsSynced, 3u);

  auto idle = sync_all();
  ASSERT_TRUE(idle) << idle.message();
  EXPECT_EQ(idle->itemsSynced, 0u);

  // Another computer's first sync takes in each board once, order and all.
  auto other = second_computer(dir_ / "other", account_);
  auto there = runtime::block_on(sync::sync_all(other));
  ASSERT_TRUE(there) << there.message();
  ASSERT_TRUE(there->errors.empty()) << there->errors[0].message;
  EXPECT_EQ(there->itemsSynced, 3u);
}

TEST_F(Push, AFullSyncAndASingleBoardUploadNeverRunTogether) {
  std::string id = make_board("Claimed", 1);
  {
    auto claim = storage::try_lock_board_sync(id);
    ASSERT_TRUE(claim);
    auto refused = sync_all();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), sync::kSyncBusy);
    EXPECT_FALSE(storage::global_sync_running());
    auto busy = resolve(id, "keep_both", "x");
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.message(), "Board '" + id + "' is already being synced or global sync is in progress");
  }
  // While a full sync runs (its pull here), every claim is refused.
  std::optional<bool> claimed_during_run;
  env_.pull = [&] {
    claimed_during_run = storage::try_lock_board_sync(id).has_value();
    return empty_pull();
  };
  ASSERT_TRUE(sync_all());
  EXPECT_EQ(claimed_during_run, false);
  EXPECT_TRUE(storage::try_lock_board_sync(id));
}


// The cloud refuses a board's folder: a board in a folder goes to the top
// level here and is sent again, once; a board already at the top level, or a
// second refusal, is reported and kept for the next sync. Either way the
// board keeps its content and, once the cloud accepts it, the cloud holds
// exactly it, once.
TEST_F(Push, ARefusedParentMovesTheBoardToTheTopLevelOnceAndLosesNothing) {
  struct Case {
    const char* name;
    bool in_folder;
    int refusals;  // 0: every save
    bool top_level_after;
    bool refused;
  };
  for (const auto& c : std::vector<Case>{{"in a folder, refused once", true, 1, true, false},
                                         {"in a folder, refused again after the move", true, 0, true, true},
                                         {"at the top level", false, 0, true, true}}) {
    SCOPED_TRACE(c.name);
    std::string folder = make_board(std::string("Folder ") + c.name, 0);
    std::string id = make_board(std::string("Child ") + c.name, 2);
    if (c.in_folder) {
      auto data = board(id);
      data.board.parentId = folder;
      ASSERT_TRUE(storage::save_board(env_.roots, data));
      ASSERT_EQ(entry(id).parentId, folder);
    }
    auto first = sync_all();
    ASSERT_TRUE(first && first->errors.empty()) << (first ? first->errors[0].message : first.message());
    if (c.in_folder) { ASSERT_EQ(entry(id).parentId, folder) << "a board and its folder both new to the cloud stay together"; }
    int boards_in_cloud = cloud_board_count();

    patch(id, {note(id + "-n0", "edited while the cloud refuses the folder", 0)}, {});
    boost::json::object refusal{{"path", "^/rest/v1/rpc/(save_board_delta|save_board_atomic|upsert_board_atomic)$"},
                                {"method", "POST"},
                                {"action", "status"},
                                {"status", 422},
                                {"body", R"({"code":"PT422","message":"invalid_parent_board","details":"no such parent"})"}};
    if (c.refusals) refusal["times"] = c.refusals;
    backend().set_faults(boost::json::array{refusal});
    auto pushed = sync_all();
    ASSERT_TRUE(pushed) << pushed.message();
    backend().set_faults({});

    auto local = board(id);
    EXPECT_EQ(local.elements.size(), 2u);
    EXPECT_EQ(local.elements[0].get_if<model::NoteElement>()->content, "edited while the cloud refuses the folder");
    EXPECT_EQ(!local.board.parentId || local.board.parentId->empty(), c.top_level_after);
    EXPECT_EQ(!entry(id).parentId || entry(id).parentId->empty(), c.top_level_after);
    if (c.refused) {
      ASSERT_EQ(pushed->errors.size(), 1u);
      EXPECT_EQ(pushed->errors[0].itemId, id);
      EXPECT_EQ(pushed->errors[0].code, "NOT_FOUND");
      EXPECT_FALSE(entry(id).synced) << "the next sync sends it again";
      auto next = sync_all();
      ASSERT_TRUE(next && next->errors.empty()) << (next ? next->errors[0].message : next.message());
    } else {
      EXPECT_TRUE(pushed->errors.empty()) << pushed->errors[0].message;
    }
    expect_synced(id);
    expect_cloud_holds(id);
    EXPECT_EQ(cloud_board_count(), boards_in_cloud) << "nothing doubled";
    auto client = backend().client();
    auto sent = client.http.send(rest_request(client, "GET", "/boards?id=eq." + id + "&select=parent_id",
                                              account_.access_token));
    ASSERT_TRUE(sent && sent->response.status == 200);
    auto rows = boost::json::parse(sent->response.body).as_array();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].as_object().at("parent_id").is_null(), c.top_level_after);
  }
}

// A board of an earlier version names a picture the cloud already stores by
// its bare file name: the push adopts the stored path instead of uploading
// the picture again.
TEST_F(Push, ALegacyBareFileNameAdoptsThePictureTheCloudAlreadyStores) {
  std::atomic<std::uint64_t> uploaded{0};
  auto uploader = env_.upload_images;
  env_.upload_images = [&uploaded, uploader](const CloudClient& client, std::string token, std::string folder,
                                              model::BoardData& data, std::size_t permits) -> runtime::Task<sync::ImageUploadSummary> {
    auto summary = co_await uploader(client, std::move(token), std::move(folder), data, permits);
    uploaded += summary.uploaded;
    co_return summary;
  };
  std::string id = make_board("Legacy", 1);
  auto data = board(id);
  auto images = env_.roots.images_dir();
  ASSERT_TRUE(images);
  auto png = images::testing::png_of(40, 30);
  std::ofstream(*images / "old.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  model::ImageElement picture;
  picture.id = id + "-pic";
  picture.src = "old.png";
  picture.originalWidth = 40;
  picture.originalHeight = 30;
  picture.width = 40;
  picture.height = 30;
  picture.zIndex = 3;
  data.elements.push_back(model::Element(picture));
  ASSERT_TRUE(storage::save_board(env_.roots, data));
  auto first = sync_all();
  ASSERT_TRUE(first && first->errors.empty()) << (first ? first->errors[0].message : first.message());
  ASSERT_EQ(uploaded, 1u);
  std::string stored = board(id).elements.back().get_if<model::ImageElement>()->src;
  ASSERT_NE(stored, "old.png");

  // The file as an earlier version left it: the picture under its bare
  // name in the images folder, and an edit not yet pushed.
  std::string bare = fs::path(stored).filename().string();
  if (!fs::exists(*images / bare)) fs::copy_file(*images / "old.png", *images / bare);
  auto legacy = board(id);
  legacy.elements.back().get_if<model::ImageElement>()->src = bare;
  legacy.elements.front().get_if<model::NoteElement>()->content = "edited by an earlier version";
  // Written as that version wrote it: a save of this version would keep
  // the stored path.
  legacy.board.synced = false;
  ASSERT_TRUE(storage::write_board_file(*env_.roots.boards_dir(), legacy));
  sync::mark_board_unsynced(env_.roots, legacy);
  storage::clear_dirty_elements(id);  // a new process: no edits recorded
  ASSERT_EQ(board(id).elements.back().get_if<model::ImageElement>()->src, bare);
  ASSERT_FALSE(entry(id).synced);

  auto pushed = sync_all();
  ASSERT_TRUE(pushed && pushed->errors.empty()) << (pushed ? pushed->errors[0].message : pushed.message());
  EXPECT_EQ(uploaded, 1u) << "the stored picture is not uploaded again";
  auto after = board(id);
  EXPECT_EQ(after.elements.back().get_if<model::ImageElement>()->src, stored);
  EXPECT_EQ(after.elements.front().get_if<model::NoteElement>()->content, "edited by an earlier version");
  expect_synced(id);
  expect_cloud_holds(id);
}

// A board file larger than this app opens stays out of the upload and is
// reported by name; one at the limit goes up; the other boards go up too.
TEST_F(Push, ABoardFileOverTheSizeLimitIsReportedAndTheOthersStillGoUp) {
  constexpr std::uintmax_t kLimit = 134217728;
  std::string plain = make_board("Plain", 1);
  std::string at_limit = make_board("At the limit", 1);
  std::string over = make_board("Over the limit", 1);
  auto dir = env_.roots.boards_dir();
  ASSERT_TRUE(dir);
  for (const auto& [board_id, size] : std::vector<std::pair<std::string, std::uintmax_t>>{{at_limit, kLimit},
                                                                                          {over, kLimit + 1}}) {
    auto path = storage::board_file_path(*dir, board_id);
    ASSERT_TRUE(path);
    auto now = fs::file_size(*path);
    // Trailing white space: the same board, a file of the size wanted.
    std::ofstream(*path, std::ios::app) << std::string(size - now, ' ');
    ASSERT_EQ(fs::file_size(*path), size);
  }

  auto pushed = sync_all();
  ASSERT_TRUE(pushed) << pushed.message();
  ASSERT_EQ(pushed->oversizedBoardFiles.size(), 1u);
  EXPECT_EQ(pushed->oversizedBoardFiles[0].boardId, over);
  EXPECT_EQ(pushed->oversizedBoardFiles[0].boardName, "Over the limit");
  EXPECT_TRUE(pushed->errors.empty()) << pushed->errors[0].message;
  expect_cloud_holds(plain);
  expect_cloud_holds(at_limit);
  EXPECT_EQ(cloud_board_count(), 2);
  EXPECT_FALSE(entry(over).synced) << "its work is still to be pushed";
  auto path = storage::board_file_path(*dir, over);
  EXPECT_EQ(fs::file_size(*path), kLimit + 1) << "the file is left as it was";
}

}  // namespace
}  // namespace quenza::cloud
