// Shared by the storage tests: a fresh application data folder per test, a
// data-root resolver over it with a user id the test controls, and small
// builders of boards and elements.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/json_io.h"
#include "files/log.h"
#include "data_roots/data_roots.h"

namespace storage_test {

namespace fs = std::filesystem;
using namespace quenza;

// Reads in binary mode so the bytes come back unchanged. A file that cannot be opened gives an
// empty string, so a missing file and an empty one look alike here.
inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces earlier content. The stream is a temporary, closed at the end of the statement, so the
// text can be read back at once. Parent folders are not created.
inline void spit(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id, suite and test name together keep tests that run in parallel out of each other's
    // folders.
    app_dir = fs::temp_directory_path() /
              ("quenza-storage-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(app_dir);
    fs::create_directories(app_dir);
    // The sink captures this fixture, so TearDown must put the old one back before the fixture is
    // destroyed. Target and message arrive as views and are copied into owned strings.
    old_sink = files::log::set_sink([this](files::log::Level l, std::string_view target,
                                             std::string_view message) {
      std::lock_guard lock(log_mutex);
      logs.push_back({l, std::string(target), std::string(message)});
    });
  }
  void TearDown() override {
    files::log::set_sink(old_sink);
    fs::remove_all(app_dir);
  }

  // The lambdas read app_dir and user when they are called, not when roots() runs. They hold a
  // pointer to the fixture, so the resolver must not outlive it.
  data_roots::DataRoots roots() {
    return data_roots::DataRoots([this]() -> Result<fs::path> { return app_dir; },
                                [this] { return user; });
  }
  fs::path local() { return app_dir / "local"; }
  fs::path boards_dir() { return local() / "boards"; }
  fs::path board_path(const std::string& id) { return boards_dir() / ("board-" + id + ".json"); }
  fs::path boards_json() { return local() / "boards.json"; }

  // Searches the message text only; level and target are not compared.
  bool logged(std::string_view needle) {
    std::lock_guard lock(log_mutex);
    for (const auto& l : logs)
      if (l.message.find(needle) != std::string::npos) return true;
    return false;
  }

  struct Line {
    files::log::Level level;
    std::string target, message;
  };
  fs::path app_dir;
  std::optional<std::string> user;
  std::mutex log_mutex;
  std::vector<Line> logs;
  files::log::Sink old_sink;
};

inline model::Board board(const std::string& id, int sync_version = 1) {
  model::Board b;
  b.id = id;
  b.name = "Board " + id;
  b.createdAt = "2026-01-01T00:00:00+00:00";
  b.updatedAt = "2026-01-01T00:00:00+00:00";
  b.syncVersion = sync_version;
  return b;
}

// Takes the element by value and returns the filled copy, so one helper serves whichever element
// type has these five fields.
template <class K>
K with_geometry(K k, const std::string& id) {
  k.id = id;
  k.x = 10;
  k.y = 20;
  k.width = 100;
  k.height = 50;
  return k;
}

inline model::Element note(const std::string& id, const std::string& content = "text") {
  model::NoteElement n = with_geometry(model::NoteElement{}, id);
  n.title = "t";
  n.content = content;
  return n;
}

inline model::Element image(const std::string& id, const std::string& src,
                            std::optional<std::string> thumb = std::nullopt) {
  model::ImageElement i = with_geometry(model::ImageElement{}, id);
  i.src = src;
  i.thumbnailSrc = std::move(thumb);
  return i;
}

inline model::BoardData board_data(const std::string& id, std::vector<model::Element> elements = {},
                                   int sync_version = 1) {
  model::BoardData d;
  d.board = board(id, sync_version);
  d.elements = std::move(elements);
  return d;
}

// Keeps the order of the elements, so a comparison checks sequence as well as membership.
inline std::vector<std::string> ids_of(const std::vector<model::Element>& elements) {
  std::vector<std::string> out;
  for (const auto& e : elements) out.push_back(e.id());
  return out;
}

}  // namespace storage_test
