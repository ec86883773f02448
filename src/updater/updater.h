// The application updater: asks the release endpoint for the latest version,
// downloads its package for this platform, verifies the package's minisign
// signature with the built-in public key and installs it over the running
// executable. Every call blocks (network and disk): run it on a thread of
// its own, never on a runtime worker or the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "updater/http_get.h"
#include "updater/install.h"

namespace quenza::updater {

inline constexpr const char* kLogTarget = "app_lib::updater";

struct UpdaterConfig {
  std::string endpoint;  // the release manifest's URL; empty: updates are off
  std::string pubkey;    // Base64 of a minisign public-key file
  std::string current_version;
  std::filesystem::path executable;  // the installed program that an update replaces
  std::string target = "linux-x86_64";
  HttpLimits manifest_limits{std::chrono::milliseconds(15000), std::chrono::milliseconds(30000),
                             std::chrono::milliseconds(30000), 1 << 20};
  HttpLimits package_limits{std::chrono::milliseconds(15000), std::chrono::milliseconds(30000),
                            std::chrono::milliseconds(0), std::uint64_t(1) << 30};
};

struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::string date;  // the manifest's pub_date, empty when it gives none
  std::string body;  // release notes
  std::string raw_json;
  std::string url;
  std::string signature;
  // False when the executable's folder cannot be written (a system package):
  // the update can then only come through the system's package manager.
  bool installable = true;
  std::string install_blocker;
};

struct DownloadEvent {
  enum Kind { Started, Progress, Finished } kind = Started;
  std::optional<std::uint64_t> content_length;  // Started
  std::uint64_t chunk_length = 0;               // Progress
};
using DownloadEvents = std::function<void(const DownloadEvent&)>;

// A package on disk beside the executable, not yet installed.
struct DownloadedUpdate {
  UpdateInfo info;
  StagedExecutable file;
};

class Updater {
 public:
  explicit Updater(UpdaterConfig config);

  // The newer release, or none when the endpoint names this version or an
  // older one (or updates are off).
  Result<std::optional<UpdateInfo>> check() const;

  // Started, Progress for each piece, Finished when the whole package is on disk.
  Result<DownloadedUpdate> download(const UpdateInfo& update, const DownloadEvents& events) const;

  // Verifies the downloaded file (signature over its bytes, its size, an ELF
  // header) and renames it over the executable. Nothing else is touched on
  // failure, and the temporary file goes.
  Result<void> install(DownloadedUpdate update) const;

  Result<void> download_and_install(const UpdateInfo& update, const DownloadEvents& events) const;

  const UpdaterConfig& config() const { return config_; }

 private:
  UpdaterConfig config_;
};

}  // namespace quenza::updater
