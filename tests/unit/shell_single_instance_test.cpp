// One instance per data folder, with real processes: a child process holds
// the folder the way the running app does, and this process starts "again".
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "shell/single_instance.h"

namespace quenza::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Folder {
 public:
  explicit Folder(std::string name = "data") {
    path_ = fs::temp_directory_path() / ("quenza-instance-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(counter_++)) / name;
    fs::create_directories(path_);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_.parent_path(), ec);
  }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

enum class Holder { Answers, Silent };

// A child process that claims `dir` and, when asked to, answers hand-overs
// as the app's main loop does. It tells the parent through a pipe whether it
// got the lock, then runs until it is killed.
class HolderProcess {
 public:
  HolderProcess(const fs::path& dir, Holder mode) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      auto claim = claim_instance(dir, 2s);
      auto* lock = claim.ok() ? std::get_if<std::shared_ptr<InstanceLock>>(&*claim) : nullptr;
      char verdict = lock ? 'L' : 'H';
      (void)!::write(ready[1], &verdict, 1);
      if (!lock) ::_exit(0);
      for (;;) {
        if (mode == Holder::Silent) {
          ::pause();
          continue;
        }
        pollfd p{(*lock)->listen_fd(), POLLIN, 0};
        if (::poll(&p, 1, -1) <= 0) continue;
        int fd = accept_hand_over((*lock)->listen_fd());
        if (fd < 0) continue;
        std::string buffer;
        HandOverRead read;
        while ((read = read_hand_over(fd, buffer)) == HandOverRead::Pending) {
          pollfd c{fd, POLLIN, 0};
          ::poll(&c, 1, 1000);
        }
        if (read == HandOverRead::Complete) answer_hand_over(fd);
        else ::close(fd);
      }
    }
    ::close(ready[1]);
    char verdict = 0;
    if (::read(ready[0], &verdict, 1) == 1) got_lock_ = verdict == 'L';
    ::close(ready[0]);
  }
  ~HolderProcess() { kill(); }

  bool got_lock() const { return got_lock_; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool got_lock_ = false;
};

bool holds_lock(const Result<InstanceClaim>& claim) {
  return claim.ok() && std::holds_alternative<std::shared_ptr<InstanceLock>>(*claim);
}

TEST(SingleInstance, ASecondStartOnTheSameFolderHandsOverToTheRunningOne) {
  Folder folder;
  HolderProcess running(folder.path(), Holder::Answers);
  ASSERT_TRUE(running.got_lock());

  auto again = claim_instance(folder.path(), 5s);
  ASSERT_TRUE(again.ok()) << again.message();
  ASSERT_TRUE(std::holds_alternative<HandedOver>(*again));
  EXPECT_EQ(std::get<HandedOver>(*again).answer, "presented");

  // And a third, after the second went: the running instance keeps answering.
  auto third = claim_instance(folder.path(), 5s);
  ASSERT_TRUE(third.ok()) << third.message();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*third));
}

TEST(SingleInstance, TwoDataFoldersRunSideBySide) {
  Folder first, second;
  HolderProcess running(first.path(), Holder::Answers);
  ASSERT_TRUE(running.got_lock());
  EXPECT_TRUE(holds_lock(claim_instance(second.path(), 1s)));
}

TEST(SingleInstance, AnInstanceKilledWithSigkillNeverBlocksTheNextStart) {
  Folder folder;
  HolderProcess crashed(folder.path(), Holder::Answers);
  ASSERT_TRUE(crashed.got_lock());
  crashed.kill();
  // Its lock file and socket file stay behind.
  EXPECT_TRUE(fs::exists(folder.path() / kInstanceLockFile));
  EXPECT_TRUE(fs::exists(folder.path() / kInstanceSocketFile));

  HolderProcess restarted(folder.path(), Holder::Answers);
  ASSERT_TRUE(restarted.got_lock());
  // It listens in place of the dead one: a start after it hands over.
  auto again = claim_instance(folder.path(), 5s);
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*again));
}

TEST(SingleInstance, AHolderThatNeverAnswersIsNotJoinedByASecondInstance) {
  Folder folder;
  HolderProcess hung(folder.path(), Holder::Silent);
  ASSERT_TRUE(hung.got_lock());
  auto again = claim_instance(folder.path(), 300ms);
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.message().find("already running"), std::string::npos) << again.message();
}

TEST(SingleInstance, TheLockIsReleasedWithItsHolder) {
  Folder folder;
  {
    auto first = claim_instance(folder.path(), 1s);
    ASSERT_TRUE(holds_lock(first));
    HolderProcess other(folder.path(), Holder::Answers);
    EXPECT_FALSE(other.got_lock());
  }
  HolderProcess after(folder.path(), Holder::Answers);
  EXPECT_TRUE(after.got_lock());
}

TEST(SingleInstance, AFolderWhosePathIsTooLongForASocketAddressStillHandsOver) {
  Folder folder(std::string(150, 'd'));
  ASSERT_GT(folder.path().string().size(), 108u);
  HolderProcess running(folder.path(), Holder::Answers);
  ASSERT_TRUE(running.got_lock());
  auto again = claim_instance(folder.path(), 5s);
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*again));
}

}  // namespace
}  // namespace quenza::shell
