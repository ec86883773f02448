// The images folder of a data root is flat and holds pictures under bare
// names; every name from the page is checked, and every path it becomes must
// lie inside the canonical folder, before any file is touched.
#include <cerrno>
#include <dirent.h>

#include "images/file_util.h"
#include "images/images.h"
#include "logging/log.h"
#include "security/security.h"

namespace quenza::images {

namespace fs = std::filesystem;

std::optional<std::string> optimized_image_name(std::string_view name) {
  if (!security::validate_image_path(name).ok()) return std::nullopt;
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  if (name.substr(dot + 1) == "webp") return std::nullopt;
  return std::string(name.substr(0, dot)) + ".webp";
}

namespace {

Result<Bytes> read_image(const fs::path& path) {
  auto r = detail::read_all(path);
  if (!r.ok) return files::os_failure("Failed to read image file: ", r.err);
  return std::move(r.bytes);
}

}  // namespace

Result<Bytes> load_image_file(const fs::path& images_dir, std::string_view image_path) {
  TRY(security::validate_image_path(image_path));
  fs::path path = TRY(security::ensure_path_within(images_dir, images_dir / std::string(image_path)));
  if (detail::stat_path(path).is_regular()) return read_image(path);
  auto optimized = optimized_image_name(image_path);
  if (!optimized) return fail("Image not found: " + std::string(image_path));
  fs::path path2 = TRY(security::ensure_path_within(images_dir, images_dir / *optimized));
  if (!detail::stat_path(path2).is_regular()) return fail("Image not found: " + std::string(image_path));
  log::info("app_lib::images", "Image {} is gone and its optimized {} is on disk; reading that instead (#3043)",
            image_path, *optimized);
  return read_image(path2);
}

Result<std::vector<std::string>> list_image_files(const fs::path& images_dir) {
  std::vector<std::string> names;
  if (!detail::stat_path(images_dir).ok) return names;
  DIR* dir = ::opendir(images_dir.c_str());
  if (!dir) return fail("Failed to read images directory: " + files::os_error(errno));
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      int err = errno;
      ::closedir(dir);
      if (err != 0) return fail("Failed to read directory entry: " + files::os_error(err));
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!detail::stat_path(images_dir / std::string(name)).is_regular()) continue;
    // validate_image_path only lets ASCII names through, so it also
    // stands for the UTF-8 check.
    if (!security::validate_image_path(name).ok()) continue;
    names.emplace_back(name);
  }
  return names;
}

Result<void> delete_image_file(const fs::path& images_dir, std::string_view image_path) {
  TRY(security::validate_image_path(image_path));
  fs::path path = TRY(security::ensure_path_within(images_dir, images_dir / std::string(image_path)));
  auto st = detail::stat_path(path);
  if (!st.ok) {
    // Deleting twice is fine; a file that cannot even be looked at is not
    // "already gone" and must not be reported as deleted.
    if (st.err == ENOENT) return ok();
    return files::os_failure("Failed to check image file: ", st.err);
  }
  if (::unlink(path.c_str()) != 0) return files::os_failure("Failed to delete image file: ", errno);
  return ok();
}

}  // namespace quenza::images
