/*
 * Re-encodes a stored picture as WebP in the background. run_background_conversion waits for a
 * permit, runs convert_to_webp_blocking through run_blocking, then frees the permit and the
 * in-flight mark before it logs and sends its event. The marks live in one mutex-guarded set of
 * names shared by the whole process: mark_conversion_in_flight adds a name, and the guard it
 * returns takes it out again when destroyed.
 */
#include <mutex>
#include <sched.h>
#include <set>
#include <thread>
#include <unistd.h>

#include <boost/json.hpp>

#include "images/file_util.h"
#include "images/image_work.h"
#include "images/images.h"
#include "logging/log.h"
#include "security/security.h"
#include "files/atomic_write.h"

namespace quenza::images {

namespace fs = std::filesystem;

namespace {

struct InFlight {
  std::mutex mutex;
  // std::less<> lets a string_view be looked up without building a string.
  std::set<std::string, std::less<>> names;
};

InFlight& in_flight() {
  static InFlight set;
  return set;
}

std::size_t usable_processors() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  // The affinity mask comes first because a process may be confined to part of the machine: held
  // to 2 of 16 processors, it gets 2 permits.
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
    int n = CPU_COUNT(&cpus);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 2;
}

}  // namespace

ConversionGuard& ConversionGuard::operator=(ConversionGuard&& other) noexcept {
  if (this != &other) {
    // Takes over the current name, and its destructor clears that mark at the end of this block.
    ConversionGuard old(std::move(*this));
    // Leaves the other guard empty, so its destructor does not erase the name now held here.
    name_ = std::exchange(other.name_, std::nullopt);
  }
  return *this;
}

ConversionGuard::~ConversionGuard() {
  if (!name_) return;
  auto& set = in_flight();
  std::lock_guard lock(set.mutex);
  set.names.erase(*name_);
}

ConversionGuard mark_conversion_in_flight(std::string name) {
  auto& set = in_flight();
  {
    std::lock_guard lock(set.mutex);
    set.names.insert(name);
  }
  return ConversionGuard(std::move(name));
}

bool is_conversion_in_flight(std::string_view name) {
  auto& set = in_flight();
  std::lock_guard lock(set.mutex);
  return set.names.find(name) != set.names.end();
}

runtime::FifoSemaphore& conversion_permits() {
  static runtime::FifoSemaphore permits(usable_processors());
  return permits;
}

Result<std::string> convert_to_webp_blocking(std::string_view image_id, const BackgroundConversionJob& job,
                                             const fs::path& images_dir) {
  // Decoding and encoding finish in memory before anything is written, so a picture that fails
  // either step leaves the folder as it was.
  DecodedImage decoded = TRY(decode_image_text_error(job.bytes));
  Bytes webp = TRY(encode_webp(decoded, kWebpQuality));
  std::string name = std::string(image_id) + ".webp";
  fs::path path = TRY(security::ensure_path_within(images_dir, images_dir / name));
  // For a WebP upload this replaces the only copy of the picture, so a crash
  // or a full disk halfway through must leave the old file whole.
  auto written = files::atomic_write(
      path, std::string_view(reinterpret_cast<const char*>(webp.data()), webp.size()));
  if (!written) return fail_with("Failed to write optimized image: ", std::move(written).error());
  // When the upload already had the .webp name, the write above replaced it, and an unlink here
  // would delete the result.
  if (name != job.file_name) {
    fs::path original = images_dir / job.file_name;
    // A leftover original is only logged, since the new file is already in place.
    if (detail::stat_path(original).ok && ::unlink(original.c_str()) != 0) {
      log::warn("app_lib::images", "Failed to remove original file after optimization: {}",
                files::os_error(errno));
    }
  }
  return name;
}

runtime::Task<void> run_background_conversion(BackgroundConversionJob job, std::string image_id,
                                              fs::path images_dir, EventSink events, ConversionGuard guard) {
  runtime::SemaphorePermit permit = co_await conversion_permits().acquire();
  std::optional<Result<std::string>> outcome;
  try {
    // The lambda borrows the job and paths by reference. They live in the coroutine's frame, which
    // stays suspended here until the work ends.
    outcome.emplace(co_await runtime::run_blocking(
        [&] {
          detail::ImageWork work;
          return convert_to_webp_blocking(image_id, job, images_dir);
        }));
  } catch (const std::exception& e) {
    // An exception becomes an ordinary failed result, so it passes through the same release and
    // logging steps below.
    outcome.emplace(fail(std::string("conversion task failed to join: ") + e.what()));
  }
  // Released before the event is sent, so a slow listener does not keep the next conversion
  // waiting. The mark goes next, so a listener that asks about this conversion no longer finds its
  // mark.
  permit.release();
  { ConversionGuard done(std::move(guard)); }
  if (!outcome->ok()) {
    log::error("app_lib::images", "Background WebP conversion failed for image {}: {}", image_id,
               outcome->message());
    co_return;
  }
  log::info("app_lib::images", "Background WebP conversion completed for image {}", image_id);
  if (events) {
    boost::json::object payload;
    payload["image_id"] = image_id;
    payload["original_path"] = job.file_name;
    payload["optimized_path"] = outcome->value();
    try {
      events("image-optimized", boost::json::serialize(payload));
    } catch (...) {
      // A page that went away cannot be told; the files are in place.
    }
  }
}

}  // namespace quenza::images
