#include "updater/updater.h"

#include "logging/log.h"
#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/version.h"

namespace quenza::updater {

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {}

Result<std::optional<UpdateInfo>> Updater::check() const {
  if (config_.endpoint.empty()) {
    log::info(kLogTarget, "No update endpoint is configured; not checking for updates");
    return std::optional<UpdateInfo>();
  }
  std::string text;
  HttpSink sink;
  sink.on_chunk = [&text](std::string_view chunk) -> Result<void> {
    text.append(chunk);
    return ok();
  };
  TRY(http_get(config_.endpoint, config_.manifest_limits, "Quenza/" + config_.current_version, sink));
  Manifest manifest = TRY(parse_manifest(text, config_.target));
  auto current = parse_version(config_.current_version);
  auto offered = parse_version(manifest.version);
  if (!current) return fail("The running version \"" + config_.current_version + "\" is not a version number");
  if (compare_versions(*offered, *current) <= 0) {
    log::info(kLogTarget, "The update endpoint offers {}, not newer than the running {}", manifest.version,
              config_.current_version);
    return std::optional<UpdateInfo>();
  }
  TRY(check_update_url(manifest.url));
  UpdateInfo info;
  info.version = manifest.version;
  info.current_version = config_.current_version;
  info.date = manifest.pub_date;
  info.body = manifest.notes;
  info.raw_json = manifest.raw_json;
  info.url = manifest.url;
  info.signature = manifest.signature;
  if (auto blocker = install_blocker(config_.executable)) {
    info.installable = false;
    info.install_blocker = *blocker;
  }
  return std::optional<UpdateInfo>(std::move(info));
}

Result<DownloadedUpdate> Updater::download(const UpdateInfo& update, const DownloadEvents& events) const {
  if (!update.installable)
    return fail("permission denied: " + update.install_blocker +
                "; update Quenza through the system's package manager");
  StagedExecutable file = TRY(StagedExecutable::create(config_.executable));
  std::optional<std::uint64_t> declared;
  HttpSink sink;
  sink.on_start = [&](std::optional<std::uint64_t> length) -> Result<void> {
    declared = length;
    if (events) events({DownloadEvent::Started, length, 0});
    return ok();
  };
  sink.on_chunk = [&](std::string_view chunk) -> Result<void> {
    TRY(file.write(chunk));
    if (events) events({DownloadEvent::Progress, std::nullopt, chunk.size()});
    return ok();
  };
  if (auto got = http_get(update.url, config_.package_limits, "Quenza/" + config_.current_version, sink);
      !got.ok())
    return fail("Update download failed: " + got.message());
  if (declared && file.size() != *declared)
    return fail("Update download failed: received " + std::to_string(file.size()) + " of " +
                std::to_string(*declared) + " bytes");
  if (file.size() == 0) return fail("Update download failed: the package is empty");
  if (events) events({DownloadEvent::Finished, std::nullopt, 0});
  return DownloadedUpdate{update, std::move(file)};
}

Result<void> Updater::install(DownloadedUpdate update) const {
  auto key = parse_public_key(config_.pubkey);
  if (!key.ok()) return fail("Cannot verify the update: the built-in pubkey is unusable (" + key.message() + ")");
  auto signature = parse_signature(update.info.signature);
  if (!signature.ok()) return fail("Cannot verify the update: " + signature.message());
  TRY(update.file.commit([&](const std::filesystem::path& file) -> Result<void> {
    if (auto verified = verify_file(*key, *signature, file); !verified.ok())
      return fail("Update refused: " + verified.message());
    return check_elf_header(file);
  }));
  log::info(kLogTarget, "Installed version {} over {}", update.info.version, config_.executable.string());
  return ok();
}

Result<void> Updater::download_and_install(const UpdateInfo& update, const DownloadEvents& events) const {
  auto downloaded = TRY(download(update, events));
  return install(std::move(downloaded));
}

}  // namespace quenza::updater
