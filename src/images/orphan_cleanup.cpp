// Image files that no board names move to the root's quarantine instead of
// being deleted, and leave it 30 days after the move. The run is cautious: a
// board whose references cannot be read stops it before anything moves, a
// list that exists but cannot be read is never taken for "no boards", files
// written after the page chose its start time are spared, board files the
// sync set aside still protect what they name, and one run happens at a time.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>

#include <boost/json.hpp>

#include "images/file_util.h"
#include "images/images.h"
#include "images/text_util.h"
#include "json/json.h"
#include "logging/log.h"
#include "model/json_io.h"
#include "security/security.h"
#include "files/capped_read.h"
#include "data_roots/data_roots.h"

namespace quenza::images {

namespace fs = std::filesystem;

namespace {

// Works in three steps under a one-run lock: gather every referenced name, move unreferenced files
// from the images directory to quarantine, then delete quarantine entries past their retention.
// When a board list exists, references come from the listed boards and from set-aside copies of
// board files. All names go into one set that only grows, and an extra name merely spares a file,
// so doubtful matches are added freely. The set must be complete before the first rename, because
// the sweep treats absence from it as proof that a file is an orphan.
constexpr std::string_view kTarget = "app_lib::images";
// Prefix of the errors raised while references are being gathered, so a message that starts with
// it means that no file was moved.
constexpr std::string_view kAborted = "Cleanup aborted";

// The semaphore is created on first use and shared by all calls. With a single permit, a second
// cleanup waits for its turn instead of failing.
runtime::FifoSemaphore& orphan_cleanup_lock() {
  static runtime::FifoSemaphore lock(1);
  return lock;
}

// The slash belongs to a token so that a path such as "images/a.png" stays in one piece. Quotes,
// colons, backslashes and non-ASCII bytes end a token.
bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '/' || c == '-';
}

void add_text_ref(ImageRefs& refs, const boost::json::object& element, std::string_view key) {
  if (const auto* v = element.if_contains(key); v && v->is_string()) insert_image_ref(refs, v->get_string());
}

std::int64_t seconds_of(const struct timespec& t) { return static_cast<std::int64_t>(t.tv_sec); }

}  // namespace

std::string orphan_cleanup_result_json(const OrphanCleanupResult& r) {
  boost::json::object o;
  o["quarantined_count"] = r.quarantined_count;
  boost::json::array files;
  for (const auto& f : r.quarantined_files) files.emplace_back(f);
  o["quarantined_files"] = std::move(files);
  o["bytes_freed"] = r.bytes_freed;
  o["expired_deleted"] = r.expired_deleted;
  return boost::json::serialize(o);
}

// Stores the text as written and also its last component, because the sweep compares bare file
// names. "images/a.png" adds itself and "a.png", while a text ending in a slash adds only itself.
void insert_image_ref(ImageRefs& refs, std::string_view text) {
  if (text.empty()) return;
  refs.emplace(text);
  std::size_t slash = text.rfind('/');
  if (slash != std::string_view::npos && slash + 1 < text.size()) refs.emplace(text.substr(slash + 1));
}

// Strict about the document and lenient about its elements. Bad JSON or a missing elements array
// fails the call, since the board's references would be unknown, whereas an entry that is not an
// object or has no string type is passed over.
Result<void> collect_board_image_refs(std::string_view board_text, std::string_view board_id, ImageRefs& refs) {
  auto document = json::parse_value(board_text);
  if (!document) {
    return fail(std::string(kAborted) + ": failed to parse board " + std::string(board_id) + ": " +
                document.message());
  }
  const auto* object = document->if_object();
  const auto* elements = object ? object->if_contains("elements") : nullptr;
  if (!elements || !elements->is_array())
    return fail(std::string(kAborted) + ": board " + std::string(board_id) + " has no elements array");
  for (const auto& value : elements->get_array()) {
    const auto* element = value.if_object();
    if (!element) continue;
    const auto* type = element->if_contains("type");
    if (!type || !type->is_string()) continue;
    if (type->get_string() == "image") {
      add_text_ref(refs, *element, "src");
      add_text_ref(refs, *element, "thumbnailSrc");
    } else if (type->get_string() == "link") {
      add_text_ref(refs, *element, "previewImageSrc");
    }
  }
  return ok();
}

// A dot at the very start or very end does not count, so ".png" and "a." are refused while "a.PNG"
// is accepted through lowercasing.
bool has_image_extension(std::string_view text) {
  std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) return false;
  std::string ext = detail::ascii_lower(text.substr(dot + 1));
  for (std::string_view e : {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"}) {
    if (ext == e) return true;
  }
  return false;
}

// Best effort, unlike the listed boards: a file that cannot be examined or read is logged and
// passed over, and the cleanup continues without its references.
void scan_quarantined_board_files(const fs::path& boards_dir, ImageRefs& refs) {
  DIR* dir = ::opendir(boards_dir.c_str());
  if (!dir) return;
  std::map<std::string, std::vector<fs::path>> groups;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = detail::utf8_lossy(entry->d_name);
    if (name.rfind("board-", 0) != 0) continue;
    // The search starts at 7, one past the six characters of "board-", so the id has at least one
    // character. In "board-x.json.corrupt-1" the marker is at 7 and the id is "x".
    std::size_t marker = name.find(".json.corrupt-", 7);
    if (marker == std::string::npos) continue;
    std::string board_id = name.substr(6, marker - 6);
    fs::path path = boards_dir / entry->d_name;
    // The entry itself is examined, not what a link points to, so a symbolic link fails the
    // regular-file test below and is not read.
    auto own = detail::stat_path(path, false);
    if (!own.ok) {
      log::warn(kTarget, "Could not stat {} while scanning for image references: {}", path.string(),
                files::os_error(own.err));
      continue;
    }
    if (!S_ISREG(own.st.st_mode)) {
      log::warn(kTarget, "Skipping {} while scanning for image references: it is not a regular file (#3285)",
                path.string());
      continue;
    }
    groups[board_id].push_back(path);
  }
  ::closedir(dir);
  for (auto& [board_id, paths] : groups) {
    // Sorting is by path, and within a group the names differ only after the marker. Taking the
    // last ones as the newest therefore relies on suffixes that sort in order of time.
    std::sort(paths.begin(), paths.end());
    if (paths.size() > kMaxQuarantinedFilesScannedPerBoard) {
      log::warn(kTarget,
                "Board {} has {} quarantined board file(s); scanning the newest {} for image references and "
                "skipping {} older one(s). Images referenced ONLY by those are not protected from the cleanup "
                "-- see MAX_QUARANTINED_FILES_SCANNED_PER_BOARD (#3285)",
                board_id, paths.size(), kMaxQuarantinedFilesScannedPerBoard,
                paths.size() - kMaxQuarantinedFilesScannedPerBoard);
    }
    // The comparison guards an unsigned subtraction that would wrap for a small group. With two
    // files more than the limit, first is 2 and the two lowest names are left out.
    std::size_t first = paths.size() > kMaxQuarantinedFilesScannedPerBoard
                            ? paths.size() - kMaxQuarantinedFilesScannedPerBoard
                            : 0;
    // The index is compared before it is decremented, so three files with first at 0 are visited
    // as 2, 1, 0 and the unsigned counter never wraps inside the body.
    for (std::size_t i = paths.size(); i-- > first;) {
      auto read = files::read_file_capped(paths[i], "quarantined board file");
      if (!read.ok()) {
        log::warn(kTarget,
                  "Could not scan the quarantined board file {} for image references, so images only it refers "
                  "to may be quarantined by the cleanup (#3285): {}",
                  paths[i].string(), read.error.message);
        continue;
      }
      // These files are the unparseable ones: look for names, not JSON.
      const std::string& text = read.text;
      // Splits the text into runs of token characters and keeps those with an image extension.
      // From "src":"a.png" it takes a.png and drops src. A JSON-escaped slash splits the path, but
      // the remaining "/a.png" still yields the bare name.
      for (std::size_t at = 0; at < text.size();) {
        if (!is_token_char(text[at])) {
          ++at;
          continue;
        }
        std::size_t end = at;
        while (end < text.size() && is_token_char(text[end])) ++end;
        std::string_view token(text.data() + at, end - at);
        if (has_image_extension(token)) insert_image_ref(refs, token);
        at = end;
      }
    }
  }
}

runtime::Task<Result<OrphanCleanupResult>> cleanup_orphan_images(const data_roots::DataRoots& roots,
                                                                 std::uint64_t gc_start_timestamp) {
  // Held in a local until the coroutine finishes, so the early error returns below give the permit
  // back as well.
  runtime::SemaphorePermit running = co_await orphan_cleanup_lock().acquire();

  fs::path root = CO_TRY(roots.current_data_root());
  fs::path boards_dir = CO_TRY(roots.boards_dir());

  ImageRefs refs;
  fs::path list_path = root / "boards.json";
  auto list_meta = detail::stat_path(list_path);
  if (!list_meta.ok && list_meta.err != ENOENT) {
    // Only a list that does not exist means "no boards". Taking an unreadable
    // one for an empty one would send every picture to the quarantine.
    co_return fail(std::string(kAborted) + ": failed to read boards.json: " + files::os_error(list_meta.err));
  }
  if (list_meta.ok) {
    auto list_read = detail::read_all(list_path);
    if (!list_read.ok) {
      co_return fail(std::string(kAborted) + ": failed to read boards.json: " + files::os_error(list_read.err));
    }
    std::string_view list_text(reinterpret_cast<const char*>(list_read.bytes.data()), list_read.bytes.size());
    if (!detail::is_valid_utf8(list_text)) {
      co_return fail(std::string(kAborted) + ": failed to read boards.json: stream did not contain valid UTF-8");
    }
    auto list = model::from_text<model::BoardList>(list_text);
    if (!list) co_return fail(std::string(kAborted) + ": failed to parse boards.json: " + list.message());
    for (const auto& board : list->boards) {
      // An id that could name a file elsewhere is not read; the run stops as
      // for any other board it cannot read.
      if (auto checked = security::validate_id(board.id, "board"); !checked) {
        co_return fail(std::string(kAborted) + ": failed to read board " + board.id + ": " + checked.message());
      }
      auto read = files::read_file_capped(boards_dir / ("board-" + board.id + ".json"), "board file");
      if (!read.ok())
        co_return fail(std::string(kAborted) + ": failed to read board " + board.id + ": " + read.error.message);
      // The first board that fails ends the run here. The names gathered so far are dropped with
      // the set, and the images directory has not been touched.
      CO_TRY(collect_board_image_refs(read.text, board.id, refs));
    }
    scan_quarantined_board_files(boards_dir, refs);
  }
  // A background conversion replaces "{id}.png" with "{id}.webp" and only
  // then do boards learn the new name; meanwhile the WebP copy is what their
  // pictures load, so it counts as referenced too.
  std::vector<std::string> optimized;
  for (const auto& ref : refs) {
    if (auto webp = optimized_image_name(ref)) optimized.push_back(std::move(*webp));
  }
  for (auto& name : optimized) refs.insert(std::move(name));

  fs::path images_dir = CO_TRY(roots.images_dir());
  fs::path root_again = CO_TRY(roots.current_data_root());
  fs::path quarantine = root_again / "quarantine";
  if (auto created = files::create_dir_all(quarantine); !created)
    co_return fail("Failed to create quarantine directory: " + created.message());

  OrphanCleanupResult result;
  if (!detail::stat_path(images_dir).ok) co_return result;
  DIR* dir = ::opendir(images_dir.c_str());
  if (!dir) co_return fail("Failed to read images directory: " + files::os_error(errno));

  // The subtraction is unsigned, so a start time within the grace period gives 0 instead of
  // wrapping to a huge value. A start 100 seconds beyond the grace length gives 100, and a
  // threshold of 0 spares every file with a non-negative time.
  const std::int64_t threshold =
      gc_start_timestamp > kRecentFileGraceSeconds ? static_cast<std::int64_t>(gc_start_timestamp - kRecentFileGraceSeconds) : 0;
  std::size_t seen = 0;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // must be cleared before each call. A read error ends the sweep but keeps the moves already
    // made.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) log::warn(kTarget, "Failed to read directory entry: {}", files::os_error(errno));
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Counts every entry except the two dot names, including ones skipped later. Exactly the limit
    // is still handled, and the next entry stops the sweep while the expiry pass below still runs.
    if (++seen > kCleanupIterationLimit) {
      log::warn(kTarget, "Cleanup iteration limit reached at {} files", kCleanupIterationLimit);
      break;
    }
    fs::path path = images_dir / std::string(name);
    auto meta = detail::stat_path(path);
    if (!meta.is_regular()) continue;
    if (!detail::is_valid_utf8(name)) continue;
    // The match is on the exact name, with no case folding. From here on, a file is moved only if
    // its name also validates and its time lies before the threshold.
    if (refs.count(std::string(name))) continue;
    if (!security::validate_image_path(name).ok()) continue;
    std::uint64_t size = static_cast<std::uint64_t>(meta.st.st_size);
    // Equality spares the file, so one written in the very second of the threshold stays where it
    // is.
    if (meta.st.st_mtim.tv_sec >= 0 && seconds_of(meta.st.st_mtim) >= threshold) {
      log::debug(kTarget, "Skipping recently modified file: {}", name);
      continue;
    }
    fs::path target = quarantine / std::string(name);
    // A rename works only within one file system. When it fails, the image stays in place, is left
    // out of the result, and the sweep goes on.
    if (::rename(path.c_str(), target.c_str()) != 0) {
      log::warn(kTarget, "Failed to quarantine image {}: {}", name, files::os_error(errno));
      continue;
    }
    // The quarantine's clock starts at the move: a rename keeps the old
    // modification time, which would let an old orphan expire in this run.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    if (::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
      log::warn(kTarget, "Could not stamp the quarantine time of {}: {}", name, files::os_error(errno));
    }
    result.quarantined_files.emplace_back(name);
    // Counts bytes moved out of the images directory. They still occupy the disk until the
    // quarantined copy expires.
    result.bytes_freed += size;
  }
  ::closedir(dir);
  result.quarantined_count = result.quarantined_files.size();

  // Expiry, judged by the time each entry was moved in.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // The product needs 64 bits: 30 days is 2,592,000 seconds, or 2,592,000,000,000,000 nanoseconds.
  // Working in nanoseconds keeps the fractional part of each file's time in the comparison.
  const std::int64_t cutoff_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() - kQuarantineRetentionSeconds * 1'000'000'000LL;
  if (DIR* q = ::opendir(quarantine.c_str())) {
    while (dirent* entry = ::readdir(q)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      fs::path path = quarantine / std::string(name);
      auto own = detail::stat_path(path, false);
      if (!own.ok) continue;
      std::int64_t mtime_ns = static_cast<std::int64_t>(own.st.st_mtim.tv_sec) * 1'000'000'000LL + own.st.st_mtim.tv_nsec;
      // Only entries strictly older than the cutoff are removed, and only a successful unlink is
      // counted. An old subdirectory is therefore left in place, since unlink does not remove
      // directories.
      if (mtime_ns < cutoff_ns && ::unlink(path.c_str()) == 0) ++result.expired_deleted;
    }
    ::closedir(q);
  }

  if (result.quarantined_count > 0) {
    char mb[32];
    // The divisor is floating point, so the fraction survives: 1,572,864 bytes are logged as 1.50.
    std::snprintf(mb, sizeof mb, "%.2f", result.bytes_freed / 1048576.0);
    log::info(kTarget, "Image cleanup complete: quarantined {} files ({} MB), purged {} expired from quarantine",
              result.quarantined_count, std::string(mb), result.expired_deleted);
  } else {
    log::info(kTarget, "Image cleanup complete: no orphan images found");
  }
  co_return result;
}

}  // namespace quenza::images
