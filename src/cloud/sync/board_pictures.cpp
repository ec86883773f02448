#include "cloud/sync/board_pictures.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include "cloud/client/storage_transfer.h"
#include "logging/log.h"
#include "security/security.h"

namespace quenza::cloud::sync {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kLog = "app_lib::cloud::sync";
using Status = PictureOutcome::Status;

// The last part of the path, or nothing when it has none that is a name.
std::optional<std::string> local_name_of(const std::string& path) {
  fs::path p(path);
  while (!p.empty() && (p.filename().empty() || p.filename() == ".")) {
    if (p == p.parent_path()) return std::nullopt;
    p = p.parent_path();
  }
  std::string name = p.filename().string();
  if (name.empty() || name == "..") return std::nullopt;
  return name;
}

std::string temporary_name(const std::string& name) {
  static std::atomic<std::uint64_t> counter{0};
  return "." + name + ".download." + std::to_string(::getpid()) + "." +
         std::to_string(counter.fetch_add(1)) + ".tmp";
}

// Moves `from` to `to` only when nothing is at `to`: false when something is.
Result<bool> rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::link(from.c_str(), to.c_str()) != 0) {
    int err = errno;
    std::error_code ec;
    fs::remove(from, ec);
    if (err == EEXIST) return false;
    return fail(std::strerror(err));
  }
  std::error_code ec;
  fs::remove(from, ec);
  return true;
}

PictureOutcome fetch_one(const CloudClient& client, const std::string& token,
                         const fs::path& images_dir, const std::string& path) {
  PictureOutcome out{path, Status::failed, {}};
  auto name = local_name_of(path);
  if (!name) {
    out.status = Status::refused;
    out.error = "the path names no file";
    return out;
  }
  if (auto ok = security::validate_filename(*name); !ok) {
    log::warn(kLog, "Invalid filename extracted from cloud path: {}", ok.message());
    out.status = Status::refused;
    out.error = ok.message();
    return out;
  }
  fs::path target = images_dir / *name;
  std::error_code ec;
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found && !ec) {
    out.status = Status::already_present;
    return out;
  }
  auto bytes = download_storage_image(client, token, path);
  if (!bytes) {
    log::warn(kLog, "Failed to download image: {}", fmt_cloud_error(bytes.error()));
    out.status = bytes.error().kind == CloudErrorKind::NotFound ? Status::refused : Status::failed;
    out.error = fmt_cloud_error(bytes.error());
    return out;
  }
  if (bytes->empty()) {
    log::warn(kLog, "Downloaded empty image data for cloud path");
    out.error = "the cloud answered an empty picture";
    return out;
  }
  fs::path temp = images_dir / temporary_name(*name);
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    f.flush();
    if (!f) {
      f.close();
      fs::remove(temp, ec);
      log::warn(kLog, "Failed to write temp image file: {}", "write failed");
      out.error = "could not write the picture";
      return out;
    }
  }
  auto moved = rename_no_replace(temp, target);
  if (!moved) {
    log::warn(kLog, "Failed to rename temp image file: {}", moved.message());
    out.error = moved.message();
    return out;
  }
  if (!*moved) {
    out.status = Status::already_present;
    return out;
  }
  log::info(kLog, "Downloaded cloud image -> {} ({} bytes)", *name, bytes->size());
  out.status = Status::downloaded;
  return out;
}

}  // namespace

std::vector<std::string> board_picture_refs(const model::BoardData& board) {
  std::vector<std::string> refs;
  std::set<std::string> seen;
  auto keep = [&](const std::string& s) {
    if (security::is_cloud_storage_path(s) && seen.insert(s).second) refs.push_back(s);
  };
  for (const auto& e : board.elements) {
    const auto* image = std::get_if<model::ImageElement>(&e.data);
    if (!image) continue;
    keep(image->src);
    if (image->thumbnailSrc) keep(*image->thumbnailSrc);
  }
  return refs;
}

std::vector<PictureOutcome> fetch_board_pictures(const CloudClient& client,
                                                 const std::string& access_token,
                                                 const fs::path& images_dir,
                                                 const model::BoardData&,
                                                 const std::vector<std::string>& refs) {
  std::vector<PictureOutcome> out;
  out.reserve(refs.size());
  for (const auto& path : refs) out.push_back(fetch_one(client, access_token, images_dir, path));
  return out;
}

std::vector<std::string> missing_picture_refs(const fs::path& images_dir,
                                              const std::vector<std::string>& refs) {
  std::vector<std::string> missing;
  for (const auto& path : refs) {
    auto name = local_name_of(path);
    if (!name || !security::validate_filename(*name)) continue;
    std::error_code ec;
    if (fs::symlink_status(images_dir / *name, ec).type() == fs::file_type::not_found)
      missing.push_back(path);
  }
  return missing;
}

}  // namespace quenza::cloud::sync
