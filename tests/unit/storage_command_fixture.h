// A storage test that runs commands through the real dispatcher against a
// data folder of its own, signed out.
#pragma once

#include <memory>
#include <string>

#include "app/register_handlers.h"
#include "dispatch_fakes.h"
#include "lib/dispatch.h"
#include "storage_test_support.h"
#include "data_roots/user_context.h"

namespace storage_test {

// Lets tests send commands through the dispatcher while the data lands in the test's own folder.
// The fake app answers with that folder as the application data directory, and run_command
// attaches it to each request and waits for the recorded answer. The user id belongs to the whole
// process, so the fixture clears it both before and after a test.
class DataDirApp : public quenza::testing::FakeApp {
 public:
  explicit DataDirApp(fs::path dir) : dir_(std::move(dir)) {}
  quenza::Result<fs::path> app_data_dir() override { return dir_; }

 private:
  fs::path dir_;
};

class StorageCommandTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // Comes after the base SetUp, and the app is built last because it takes app_dir.
    ASSERT_TRUE(quenza::data_roots::set_current_user_id(std::nullopt).ok());
    app = std::make_shared<DataDirApp>(app_dir);
  }
  void TearDown() override {
    (void)quenza::data_roots::set_current_user_id(std::nullopt);
    StorageTest::TearDown();
  }
  quenza::testing::RecordedAnswer run_command(const std::string& command, const std::string& args) {
    quenza::testing::Call call = quenza::testing::Call::json(command, args);
    call.request.app = app;
    EXPECT_TRUE(quenza::app::dispatch_command(call.request)) << command;
    return call.sink->wait();
  }

  std::shared_ptr<DataDirApp> app;
};

}  // namespace storage_test
