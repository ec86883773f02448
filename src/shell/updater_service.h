// The updater service's commands: "plugin:updater|check", "download",
// "install" and "download_and_install". The work runs on a thread of its own
// per call (network and disk, never a runtime worker or the main thread);
// progress goes to the page's channel as {event: "Started" | "Progress" |
// "Finished", data}.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "command_args/declaration.h"
#include "shell_api/command_request.h"
#include "updater/updater.h"

namespace quenza::shell {

class UpdaterService : public std::enable_shared_from_this<UpdaterService> {
 public:
  explicit UpdaterService(updater::UpdaterConfig config);

  // True when the command is one of the updater's (and it is answered).
  bool run(CommandRequest& request);

  const updater::Updater& updater() const { return updater_; }

  // Its commands with their arguments, for the page's command map.
  static std::vector<command_args::CommandDeclaration> declarations();

 private:
  void check(CommandRequest& request);
  void download(CommandRequest& request, bool install_after);
  void install(CommandRequest& request);

  std::uint32_t remember(updater::UpdateInfo info);
  std::optional<updater::UpdateInfo> find(std::uint32_t rid) const;

  updater::Updater updater_;
  mutable std::mutex mutex_;
  std::uint32_t next_rid_ = 1;
  // The latest few updates the page was told of, by resource id.
  std::map<std::uint32_t, updater::UpdateInfo> updates_;
  // Downloaded and not yet installed, by the update's resource id.
  std::map<std::uint32_t, std::shared_ptr<updater::DownloadedUpdate>> downloaded_;
  bool busy_ = false;  // one download or install at a time
};

}  // namespace quenza::shell
