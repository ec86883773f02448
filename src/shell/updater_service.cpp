/*
 * Runs the updater commands for the page and answers them through the request's responder. A check
 * stores a found update under a new resource id; download looks that id up and keeps the package
 * under the same id until install takes it, while download_and_install does both in one go. Bad
 * arguments and wrong state are answered on the calling thread, the real work runs on a detached
 * thread. mutex_ guards the maps, the id counter and busy_, which lets in one download or install
 * at a time.
 */
#include "shell/updater_service.h"

#include <boost/json.hpp>

#include <thread>

#include "command_args/arguments.h"
#include "logging/log.h"
#include "shell_api/channel.h"

namespace quenza::shell {
namespace json = boost::json;
namespace {

constexpr std::size_t kKeptUpdates = 8;
// Pieces of the download are reported in batches of about this size, so a
// large package does not flood the page with one message per network read.
constexpr std::uint64_t kProgressBatch = 256 * 1024;

using command_args::kPluginWording;
using command_args::read_arguments;
using command_args::ResourceId;

constexpr std::string_view kCheck = "plugin:updater|check";
constexpr std::string_view kDownloadAndInstall = "plugin:updater|download_and_install";
constexpr std::string_view kDownload = "plugin:updater|download";
constexpr std::string_view kInstall = "plugin:updater|install";

struct DownloadArgs {
  ResourceId rid;
  Channel onEvent;
};
BOOST_DESCRIBE_STRUCT(DownloadArgs, (), (rid, onEvent))

struct InstallArgs {
  ResourceId rid;
};
BOOST_DESCRIBE_STRUCT(InstallArgs, (), (rid))

json::value metadata(std::uint32_t rid, const updater::UpdateInfo& info) {
  // With an error code the parse does not throw on bad syntax: text that is not JSON gives a null
  // rawJson and the other fields still reach the page.
  json::error_code ec;
  json::value raw = json::parse(info.raw_json, ec);
  if (ec) raw = nullptr;
  json::object out{{"rid", rid},
                   {"currentVersion", info.current_version},
                   {"version", info.version},
                   {"date", info.date.empty() ? json::value(nullptr) : json::value(info.date)},
                   {"body", info.body.empty() ? json::value(nullptr) : json::value(info.body)},
                   {"rawJson", std::move(raw)},
                   {"installable", info.installable}};
  if (!info.installable) out["installBlocker"] = info.install_blocker;
  return out;
}

// The page's channel, fed from the download thread.
class ProgressChannel {
 public:
  explicit ProgressChannel(Channel channel) : channel_(std::move(channel)) {}

  void operator()(const updater::DownloadEvent& event) {
    switch (event.kind) {
      case updater::DownloadEvent::Started: {
        json::object data;
        data["contentLength"] = event.content_length ? json::value(*event.content_length) : json::value(nullptr);
        send("Started", std::move(data));
        break;
      }
      case updater::DownloadEvent::Progress:
        // The page gets the sum since the last message, not the total. With reads of 16 KiB the
        // sixteenth brings the count to 262144 and sends one Progress; a download of 100 KiB sends
        // its single Progress of 102400 just before Finished.
        pending_ += event.chunk_length;
        if (pending_ >= kProgressBatch) flush();
        break;
      case updater::DownloadEvent::Finished:
        flush();
        channel_.send(json::serialize(json::object{{"event", "Finished"}}));
        break;
    }
  }

  void flush() {
    if (pending_ == 0) return;
    send("Progress", json::object{{"chunkLength", pending_}});
    pending_ = 0;
  }

  // When a download fails before Finished, the flush still reports its last bytes. After Finished
  // the count is zero and no further Progress is sent.
  void close() {
    flush();
    channel_.close();
  }

 private:
  void send(const char* event, json::object data) {
    channel_.send(json::serialize(json::object{{"event", event}, {"data", std::move(data)}}));
  }

  Channel channel_;
  std::uint64_t pending_ = 0;
};

}  // namespace

// Leftovers are cleared here, before this service can start a download of its own.
UpdaterService::UpdaterService(updater::UpdaterConfig config) : updater_(std::move(config)) {
  if (!updater_.config().executable.empty())
    if (std::size_t removed = updater::remove_stale_update_files(updater_.config().executable))
      log::info(updater::kLogTarget, "Removed {} temporary files of interrupted updates", removed);
}

// True means the command was taken, not that the answer is out: it may follow later from the
// worker thread.
bool UpdaterService::run(CommandRequest& request) {
  const std::string& name = request.command;
  if (name == kCheck) return check(request), true;
  if (name == kDownloadAndInstall) return download(request, true), true;
  if (name == kDownload) return download(request, false), true;
  if (name == kInstall) return install(request), true;
  return false;
}

std::vector<command_args::CommandDeclaration> UpdaterService::declarations() {
  using command_args::declaration;
  using command_args::RunMode;
  return {
      declaration(kCheck, RunMode::in_call),
      declaration<DownloadArgs>(kDownloadAndInstall, RunMode::in_call),
      declaration<DownloadArgs>(kDownload, RunMode::in_call),
      declaration<InstallArgs>(kInstall, RunMode::in_call),
  };
}

// Ids count up from 1 and the map is ordered, so begin() is the oldest: with eight kept, storing
// id 9 drops id 1, and a download of 1 is then refused. A package already in downloaded_ stays
// installable.
std::uint32_t UpdaterService::remember(updater::UpdateInfo info) {
  std::lock_guard lock(mutex_);
  std::uint32_t rid = next_rid_++;
  updates_[rid] = std::move(info);
  while (updates_.size() > kKeptUpdates) updates_.erase(updates_.begin());
  return rid;
}

// Returns a copy, so the worker thread can use it without the lock, even after remember() drops
// the entry.
std::optional<updater::UpdateInfo> UpdaterService::find(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = updates_.find(rid);
  if (it == updates_.end()) return std::nullopt;
  return it->second;
}

void UpdaterService::check(CommandRequest& request) {
  // shared_from_this() needs the service to be owned by a shared_ptr and keeps it alive until the
  // thread is done. The responder is captured because the request is only a reference and may be
  // gone by then. busy_ is not consulted, so a check can run beside a download.
  std::thread([self = shared_from_this(), responder = request.responder] {
    auto found = self->updater_.check();
    if (!found.ok()) {
      log::warn(updater::kLogTarget, "Update check failed: {}", found.message());
      return responder->answer_error(found.message());
    }
    if (!*found) return responder->answer_json("null");
    log::info(updater::kLogTarget, "Update available: {} (running {})", (*found)->version,
              (*found)->current_version);
    std::uint32_t rid = self->remember(**found);
    responder->answer_json(json::serialize(metadata(rid, **found)));
  }).detach();
}

void UpdaterService::download(CommandRequest& request, bool install_after) {
  auto args = read_arguments<DownloadArgs>(request, request.command, kPluginWording);
  if (!args.ok()) return request.responder->answer_error(args.message());
  const std::uint32_t rid = args->rid.value;
  auto info = find(rid);
  if (!info) return request.responder->answer_error("resource id " + std::to_string(rid) + " is invalid");
  {
    // Test and set happen under one lock, so two calls cannot both find it free.
    std::lock_guard lock(mutex_);
    if (busy_) return request.responder->answer_error("An update is already being downloaded or installed");
    busy_ = true;
  }
  std::thread([self = shared_from_this(), responder = request.responder, rid, info = std::move(*info),
               channel = std::move(args->onEvent), install_after]() mutable {
    ProgressChannel progress(std::move(channel));
    // A copied ProgressChannel would count in its own pending_, and close() below would flush the
    // wrong one.
    auto events = [&progress](const updater::DownloadEvent& e) { progress(e); };
    Result<void> outcome = ok();
    if (install_after) {
      outcome = self->updater_.download_and_install(info, events);
    } else if (auto got = self->updater_.download(info, events); got.ok()) {
      std::lock_guard lock(self->mutex_);
      self->downloaded_[rid] = std::make_shared<updater::DownloadedUpdate>(std::move(*got));
    } else {
      outcome = got.error();
    }
    progress.close();
    {
      // Cleared before the answer goes out, so a page that calls install as soon as download is
      // answered is not refused because of this call. A downloaded package is in downloaded_ by
      // then.
      std::lock_guard lock(self->mutex_);
      self->busy_ = false;
    }
    if (!outcome.ok()) {
      log::error(updater::kLogTarget, "Update to {} failed: {}", info.version, outcome.message());
      return responder->answer_error(outcome.message());
    }
    responder->answer_json("null");
  }).detach();
}

void UpdaterService::install(CommandRequest& request) {
  auto args = read_arguments<InstallArgs>(request, request.command, kPluginWording);
  if (!args.ok()) return request.responder->answer_error(args.message());
  std::shared_ptr<updater::DownloadedUpdate> downloaded;
  {
    std::lock_guard lock(mutex_);
    auto it = downloaded_.find(args->rid.value);
    if (it == downloaded_.end()) return request.responder->answer_error("Update.install called before Update.download");
    // Nothing has been taken out yet, so a refusal leaves the package ready for another try.
    if (busy_) return request.responder->answer_error("An update is already being downloaded or installed");
    downloaded = std::move(it->second);
    downloaded_.erase(it);
    busy_ = true;
  }
  std::thread([self = shared_from_this(), responder = request.responder, downloaded] {
    // The package has already left the map, so after a failed install the page has to download
    // again.
    auto outcome = self->updater_.install(std::move(*downloaded));
    {
      std::lock_guard lock(self->mutex_);
      self->busy_ = false;
    }
    if (!outcome.ok()) {
      log::error(updater::kLogTarget, "Installing the update failed: {}", outcome.message());
      return responder->answer_error(outcome.message());
    }
    responder->answer_json("null");
  }).detach();
}

}  // namespace quenza::shell
