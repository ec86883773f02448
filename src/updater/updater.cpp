#include "updater/updater.h"

#include "logging/log.h"
#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/version.h"

namespace quenza::updater {

namespace {

// The version a release's signature vouches for is the "version:" field of
// its trusted comment, which the global signature covers: without the key
// it can be neither changed nor moved to another package. The manifest's
// version is only a claim. A package is installed when the version it was
// signed as is the one the manifest names and is newer than the running
// one: an older, properly signed package offered as new is refused, as is
// a signature that names no version at all.
Result<void> check_signed_version(const Signature& sig, std::string_view offered, std::string_view running) {
  auto field = trusted_comment_field(sig.trusted_comment, "version");
  if (!field)
    return fail("Update refused: the signature's trusted comment names no version (it must carry version:" +
                std::string(offered) + ")");
  auto signed_version = parse_version(*field);
  if (!signed_version)
    return fail("Update refused: the signature's trusted comment names the version \"" + *field +
                "\", which is not a version number");
  if (*field != offered)
    return fail("Update refused: the package is signed as version " + *field + ", but the release names " +
                std::string(offered));
  auto current = parse_version(running);
  if (!current) return fail("The running version \"" + std::string(running) + "\" is not a version number");
  if (compare_versions(*signed_version, *current) <= 0)
    return fail("Update refused: the package is signed as version " + *field + ", not newer than the running " +
                std::string(running));
  return ok();
}

struct Verifier {
  PublicKey key;
  Signature signature;
};

Result<Verifier> verifier_for(const UpdaterConfig& config, const UpdateInfo& update) {
  auto key = parse_public_key(config.pubkey);
  if (!key.ok()) return fail("Cannot verify the update: the built-in pubkey is unusable (" + key.message() + ")");
  auto signature = parse_signature(update.signature);
  if (!signature.ok()) return fail("Cannot verify the update: " + signature.message());
  return Verifier{*key, *signature};
}

}  // namespace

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
  // What the signature vouches for is known before the package is fetched:
  // a release it cannot be installed as is not downloaded at all.
  {
    Verifier v = TRY(verifier_for(config_, update));
    if (auto comment = verify_trusted_comment(v.key, v.signature); !comment.ok())
      return fail("Update refused: " + comment.message());
    TRY(check_signed_version(v.signature, update.version, config_.current_version));
  }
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
  Verifier v = TRY(verifier_for(config_, update.info));
  TRY(update.file.commit([&](const std::filesystem::path& file) -> Result<void> {
    if (auto verified = verify_file(v.key, v.signature, file); !verified.ok())
      return fail("Update refused: " + verified.message());
    // Checked again here, whatever the download was told: this is the step
    // that replaces the program.
    TRY(check_signed_version(v.signature, update.info.version, config_.current_version));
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
