/*
 * Supplies the image side of the back-fill: which storage paths qualify, where the bytes come
 * from, and how many jobs run at once. A source image is taken from the local images folder when a
 * file of that name exists, and downloaded otherwise. The chunk runner starts jobs in groups,
 * waits for each group to finish and returns the results in index order, with a failed job taking
 * up its own place.
 */
#include "cloud/thumbnail_backfill/image_sources.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "cloud/client/account_requests.h"
#include "cloud/client/storage_transfer.h"
#include "data_roots/data_roots.h"
#include "logging/format.h"
#include "security/security.h"

namespace quenza::cloud::backfill {
namespace {

bool ends_with_svg(std::string_view path) {
  if (path.size() < 4) return false;
  // Only the last four bytes are lowered, and only ASCII letters, so "A.SVG" matches whatever the
  // locale.
  std::string tail(path.substr(path.size() - 4));
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".svg";
}

Result<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec(errno, std::generic_category());
    return fail(ec.message());
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(std::error_code(errno, std::generic_category()).message());
  return bytes;
}

// The runner and its detached jobs share this through a shared pointer, so it lives as long as the
// last of them. A slot stays empty until its job has an outcome.
struct ChunkRun {
  std::vector<std::optional<Result<std::string>>> results;
  runtime::Channel<std::size_t> finished;
};

runtime::Task<void> run_job(std::shared_ptr<ChunkRun> run, std::size_t index, ImageJob job, std::string what) {
  // Exceptions are turned into failed results because the runner waits for one signal per job; a
  // job that ended without signalling would leave it waiting.
  try {
    auto result = co_await runtime::run_blocking([&] { return job(index); });
    run->results[index].emplace(std::move(result));
  } catch (const std::exception& e) {
    run->results[index].emplace(fail(format("{} failed to join: {}", what, e.what())));
  } catch (...) {
    run->results[index].emplace(fail(format("{} failed to join: unknown fault", what)));
  }
  // The slot is filled before the signal, so the runner finds a result in it.
  run->finished.try_send(index);
}

}  // namespace

bool is_raster_storage_path(std::string_view path) {
  if (!security::is_cloud_storage_path(path)) return false;
  std::size_t start = 0;
  // Whole segments are compared: "a/../b" is refused, while "a..b" passes this test. Including the
  // end position covers the empty segment after a trailing slash.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return !ends_with_svg(path);
}

Result<std::string> read_source_image(const std::filesystem::path& images_dir, std::string_view storage_path,
                                      std::string_view access_token, const CloudClient& client) {
  auto slash = storage_path.rfind('/');
  // Local copies are looked up by file name alone: "u/b/p.png" is sought as "p.png". A path ending
  // in a slash has no name and goes straight to download.
  std::string_view name = slash == std::string_view::npos ? storage_path : storage_path.substr(slash + 1);
  if (!name.empty()) {
    std::filesystem::path local = images_dir / std::string(name);
    std::error_code ec;
    // With the error code form, a failed lookup counts as no local file and leads to the download
    // instead of throwing.
    if (std::filesystem::is_regular_file(local, ec)) {
      auto bytes = read_whole(local);
      // A local file that exists but cannot be read is an error; the download is not tried in its
      // place.
      if (!bytes) return fail(format("failed to read local copy: {}", bytes.message()));
      return bytes;
    }
  }
  auto downloaded = download_storage_image(client, access_token, storage_path);
  if (!downloaded) return fail(format("download failed: {}", redact_urls_in(fmt_cloud_error(downloaded.error()))));
  return std::move(downloaded).value();
}

CloudImageAccess signed_in_access(const user_data::DataRoots& roots) {
  // Token and client are fetched when these functions are called, not here. The roots are captured
  // by copy, so they outlast the caller's reference.
  return CloudImageAccess([] { return current_access_token(); }, [] { return cloud_client_from_env(); },
                          [roots] { return roots.images_dir(); });
}

runtime::Task<std::vector<Result<std::string>>> run_in_chunks(std::size_t count, ImageJob job, std::string what) {
  auto run = std::make_shared<ChunkRun>();
  run->results.resize(count);
  // With a count of 10 and a group size of 4, the groups are 0 to 3, 4 to 7 and 8 to 9. A count of
  // zero starts nothing and returns an empty list.
  for (std::size_t first = 0; first < count; first += kImagesInWork) {
    std::size_t last = std::min(count, first + kImagesInWork);
    for (std::size_t i = first; i < last; ++i) runtime::spawn_detached(run_job(run, i, job, what), what);
    // Jobs may finish in any order, so the received index is ignored and only the number of
    // signals counts; the order is kept by the slots.
    for (std::size_t i = first; i < last; ++i) co_await run->finished.receive();
  }
  std::vector<Result<std::string>> out;
  out.reserve(count);
  for (auto& r : run->results) out.push_back(std::move(*r));
  co_return out;
}

}  // namespace quenza::cloud::backfill
