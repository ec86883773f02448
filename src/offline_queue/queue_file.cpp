/*
 * Reads and rewrites the queue of pending backend changes as one JSON file. Loading turns text
 * into an OfflineQueue through field tables whose codes select the member to fill; saving
 * serializes the whole queue, writes and flushes a temporary file, then renames it over the real
 * one. Neither path takes the queue lock itself, so a caller that loads, changes and saves must
 * hold an OfflineQueueLock across all three steps, or a concurrent save can be lost. Failures come
 * back as Result errors, and the test hooks at the end act on the flush and rename steps of a
 * save.
 */
#include "offline_queue/queue_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>

#include "files/os_error.h"
#include "files/write_all.h"
#include "json/json.h"
#include "files/capped_read.h"
#include "storage/ids_and_time.h"

namespace fs = std::filesystem;

namespace quenza::offline_queue {
namespace {

// The position of a name is its enum value, because read_enum casts the index and name_of indexes
// with the value. "delete_board" is at index 2 and so is DeleteBoard; reordering either side alone
// would change the meaning of saved files.
constexpr std::array<std::string_view, 8> kTypeNames = {
    "create_board",   "update_board",   "delete_board", "create_element",
    "update_element", "delete_element", "upload_image", "delete_image"};
constexpr std::array<std::string_view, 5> kStatusNames = {"pending", "processing", "completed",
                                                          "failed", "conflicted"};

using json::FieldSpec;
using json::Node;
using json::ReadContext;
using json::RecordSpec;

// The number closing each entry is the code read_operation switches on, so "retryCount" with 6
// reaches case 6. Change a code and its case together.
constexpr FieldSpec kOperationFields[] = {
    {"id", true, 0},         {"operationType", true, 1}, {"boardId", true, 2},
    {"elementId", false, 3}, {"data", true, 4},          {"createdAt", true, 5},
    {"retryCount", false, 6}, {"status", false, 7},      {"lastError", false, 8},
    {"nextRetryAt", false, 9}};
constexpr RecordSpec kOperationSpec{"struct OfflineOperation", kOperationFields, 6,
                                    "struct OfflineOperation with 10 elements"};
constexpr FieldSpec kQueueFields[] = {
    {"version", false, 0}, {"operations", true, 1}, {"lastModified", true, 2}};
constexpr RecordSpec kQueueSpec{"struct OfflineQueue", kQueueFields, 2,
                                "struct OfflineQueue with 3 elements"};

// Matches the exact, case-sensitive name and leaves out untouched on failure. E must count up from
// 0 in the order of names.
template <std::size_t N, class E>
bool read_enum(const Node& v, const std::array<std::string_view, N>& names, E& out,
               ReadContext& ctx) {
  if (!v.is_string()) return ctx.invalid_type(v, "a string");
  for (std::size_t k = 0; k < N; ++k)
    if (v.string() == names[k]) {
      out = static_cast<E>(k);
      return true;
    }
  return ctx.unknown_variant(v.string(), std::span<const std::string_view>(names));
}

bool read_operation(const Node& n, OfflineOperation& out, ReadContext& ctx) {
  if (!n.is_object()) return ctx.invalid_type(n, kOperationSpec.name);
  return json::read_members(n.object(), kOperationSpec, ctx, [&](const FieldSpec& f,
                                                                  const Node& v) {
    switch (f.code) {
      case 0: return json::read_string(v, out.id, ctx);
      case 1: return read_enum(v, kTypeNames, out.operationType, ctx);
      case 2: return json::read_string(v, out.boardId, ctx);
      case 3: return json::read_opt_string(v, out.elementId, ctx);
      case 4: out.data = json::to_boost(v); return true;
      case 5: return json::read_string(v, out.createdAt, ctx);
      case 6: return json::read_i32(v, out.retryCount, ctx);
      case 7: return read_enum(v, kStatusNames, out.status, ctx);
      case 8: return json::read_opt_string(v, out.lastError, ctx);
      // Stands for code 9. A new field needs a case of its own, or its value would land in
      // nextRetryAt.
      default: return json::read_opt_string(v, out.nextRetryAt, ctx);
    }
  });
}

void write_operation(json::Writer& w, const OfflineOperation& op) {
  w.begin_object();
  w.key("id");
  w.string(op.id);
  w.key("operationType");
  w.string(name_of(op.operationType));
  w.key("boardId");
  w.string(op.boardId);
  w.key("elementId");
  // A missing elementId is written as an explicit null, while lastError and nextRetryAt below
  // leave out their key altogether.
  if (op.elementId)
    w.string(*op.elementId);
  else
    w.null();
  w.key("data");
  w.value(op.data);
  w.key("createdAt");
  w.string(op.createdAt);
  w.key("retryCount");
  w.integer(op.retryCount);
  w.key("status");
  w.string(name_of(op.status));
  if (op.lastError) {
    w.key("lastError");
    w.string(*op.lastError);
  }
  if (op.nextRetryAt) {
    w.key("nextRetryAt");
    w.string(*op.nextRetryAt);
  }
  w.end_object();
}

// A value built in code could hold a non-finite number, which JSON cannot
// carry; refusing it keeps "null" from silently replacing a payload.
bool has_non_finite(const boost::json::value& v) {
  // Only doubles can be infinite or NaN, so integers, strings, booleans and null fall through to
  // false. For {"x": [1, inf]} the search goes from object to array to the double and answers
  // true.
  if (v.is_double()) return !std::isfinite(v.get_double());
  if (v.is_array()) {
    for (const auto& item : v.get_array())
      if (has_non_finite(item)) return true;
  } else if (v.is_object()) {
    for (const auto& m : v.get_object())
      if (has_non_finite(m.value())) return true;
  }
  return false;
}

std::atomic<bool> fail_before_rename{false};
std::mutex flush_seam_mutex;
std::function<int(int)> flush_seam;

int flush_file(int fd) {
  std::function<int(int)> seam;
  {
    // The hook is copied under the mutex and called after it is released, so a slow flush does not
    // block set_flush_for_test.
    std::lock_guard lock(flush_seam_mutex);
    seam = flush_seam;
  }
  // A replacement must follow fsync's contract: 0 for success, otherwise nonzero with errno set,
  // which write_and_flush reports.
  return seam ? seam(fd) : ::fsync(fd);
}

std::atomic<std::uint64_t> temp_counter{0};

// "offline_queue.json.tmp.{pid}.{n}": the target's name with ".tmp", then
// this process's id and a counter. A name of its own for every save, created
// exclusively, is never a file, link or pipe that was already there (a fixed
// name would be written through a link, or wait on a pipe), and the writer's
// id in it lets the start-up sweep remove what a crash left behind without
// touching a save that is still running.
fs::path temp_path_of(const fs::path& path) {
  fs::path tmp = path;
  // Appending to the name keeps the temporary file in the target's folder, as rename cannot move a
  // file across file systems. Process 4711 gets "offline_queue.json.tmp.4711.0" for its first
  // save, then ".1".
  tmp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(temp_counter.fetch_add(1));
  return tmp;
}

Result<void> write_and_flush(const fs::path& tmp, const std::string& bytes) {
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  // Returns without an unlink: if the name was already taken, that file belongs to someone else.
  if (fd < 0) return files::os_failure("Failed to write temporary queue file: ", errno);
  // The error code arrives by value, so close and unlink cannot overwrite errno before the message
  // is built.
  auto give_up = [&](int err) -> Result<void> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return files::os_failure("Failed to write temporary queue file: ", err);
  };
  if (int err = files::write_all(fd, bytes)) return give_up(err);
  // Flushed before the rename: otherwise a crash can leave the renamed file
  // empty, and an empty file fails to parse for every queue command after.
  if (flush_file(fd) != 0) return give_up(errno);
  // A failed close can report a late write error, so the save counts as failed. The descriptor is
  // not closed again, since its number may already belong to another thread's file.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return files::os_failure("Failed to write temporary queue file: ", err);
  }
  return ok();
}

// Makes the rename itself durable. Errors are ignored because the new file is already in place by
// then.
void flush_folder(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

// The index is not checked, so the value must be one of the declared enumerators.
std::string_view name_of(OfflineOperationType t) { return kTypeNames[static_cast<int>(t)]; }
std::string_view name_of(OfflineOperationStatus s) { return kStatusNames[static_cast<int>(s)]; }

std::optional<OfflineOperationType> operation_type_named(std::string_view name) {
  for (std::size_t k = 0; k < kTypeNames.size(); ++k)
    if (kTypeNames[k] == name) return static_cast<OfflineOperationType>(k);
  return std::nullopt;
}
std::optional<OfflineOperationStatus> operation_status_named(std::string_view name) {
  for (std::size_t k = 0; k < kStatusNames.size(); ++k)
    if (kStatusNames[k] == name) return static_cast<OfflineOperationStatus>(k);
  return std::nullopt;
}

Result<fs::path> offline_queue_path(const data_roots::DataRoots& roots) {
  return TRY(roots.current_data_root()) / kQueueFile;
}

// Version and the empty list come from the struct's initializers. The timestamp is taken on each
// call, so two defaults may compare unequal.
OfflineQueue default_offline_queue() {
  OfflineQueue q;
  q.lastModified = storage::now_rfc3339();
  return q;
}

Result<OfflineQueue> deserialize_offline_queue(std::string_view text) {
  json::Document doc = TRY(json::parse_strict(text));
  const Node& root = doc.root();
  ReadContext ctx;
  OfflineQueue out;
  if (!root.is_object()) {
    ctx.invalid_type(root, kQueueSpec.name);
    return ctx.error();
  }
  bool read = json::read_members(root.object(), kQueueSpec, ctx, [&](const FieldSpec& f,
                                                                     const Node& v) {
    switch (f.code) {
      case 0: return json::read_string(v, out.version, ctx);
      // Each array element goes through read_operation with the same ctx, so an error deep in the
      // list is what ctx.error() returns below.
      case 1: return json::read_list(v, out.operations, ctx, read_operation);
      default: return json::read_string(v, out.lastModified, ctx);
    }
  });
  if (!read) return ctx.error();
  return out;
}

Result<std::string> serialize_offline_queue(const OfflineQueue& q) {
  // Checked before any output is built: one bad payload refuses the whole save and leaves the
  // existing file as it was.
  for (const auto& op : q.operations)
    if (has_non_finite(op.data))
      return fail("operation " + op.id + " carries a number that is not finite");
  json::Writer w(true, 256 + q.operations.size() * 400);
  w.begin_object();
  w.key("version");
  w.string(q.version);
  w.key("operations");
  w.begin_array();
  for (const auto& op : q.operations) write_operation(w, op);
  w.end_array();
  w.key("lastModified");
  w.string(q.lastModified);
  w.end_object();
  return w.take();
}

// Shares write_operation with the file form, so a change to an operation's keys affects both
// command answers and the saved file.
std::string serialize_operations_compact(const std::vector<OfflineOperation>& operations) {
  json::Writer w(false, 64 + operations.size() * 300);
  w.begin_array();
  for (const auto& op : operations) write_operation(w, op);
  w.end_array();
  return w.take();
}

std::string offline_queue_serialize_error(const Error& e) {
  return "Failed to serialize offline queue: " + e.message;
}

Result<OfflineQueue> load_offline_queue_at(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return default_offline_queue();
  auto read = files::read_file_capped(path, "offline queue", files::kUncappedRead);
  if (!read.ok()) return read.error.as_error();
  auto q = deserialize_offline_queue(read.text);
  // Text that does not parse is an error and not an empty queue, so a caller does not go on to
  // save over operations still in the file.
  if (!q) return fail("Failed to parse offline queue: " + q.message());
  return std::move(q).value();
}

Result<void> save_offline_queue_at(const fs::path& path, const OfflineQueue& queue) {
  auto bytes = serialize_offline_queue(queue);
  if (!bytes) return fail(offline_queue_serialize_error(bytes.error()));
  const fs::path tmp = temp_path_of(path);
  // write_and_flush removes its own temporary file on failure, so returning early here leaves
  // nothing behind.
  TRY(write_and_flush(tmp, *bytes));
  // Takes the same clean-up and message prefix as a real rename failure, with EIO as the cause.
  if (fail_before_rename.load()) {
    ::unlink(tmp.c_str());
    return fail("Failed to finalize queue write: " + files::os_error(EIO));
  }
  // The rename replaces the target in one step, so a concurrent reader opens either the complete
  // old file or the complete new one.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail("Failed to finalize queue write: " + files::os_error(err));
  }
  flush_folder(path.parent_path());
  return ok();
}

Result<OfflineQueue> load_offline_queue(const data_roots::DataRoots& roots) {
  return load_offline_queue_at(TRY(offline_queue_path(roots)));
}

Result<void> save_offline_queue(const data_roots::DataRoots& roots, const OfflineQueue& queue) {
  return save_offline_queue_at(TRY(offline_queue_path(roots)), queue);
}

namespace {
std::mutex queue_mutex;
// Nothing clears this flag, so a poisoned queue stays refused until the process restarts.
std::atomic<bool> queue_poisoned{false};
}  // namespace

// Both the mutex and the exception count belong to the current thread, so the lock must be
// released on the thread that took it and not be held across a co_await that may resume elsewhere.
OfflineQueueLock::OfflineQueueLock(std::unique_lock<std::mutex> lock)
    : lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

OfflineQueueLock::~OfflineQueueLock() {
  // Compares counts instead of testing for above zero, so a lock taken during unwinding is judged
  // rightly: entering at 1 and leaving at 1 is normal, leaving at 2 poisons. A moved-from lock
  // owns nothing and is skipped. The flag is set while the mutex is still held, so the next holder
  // sees it. Returning an error Result does not poison.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_)
    queue_poisoned.store(true);
}

Result<OfflineQueueLock> lock_offline_queue() {
  std::unique_lock<std::mutex> lock(queue_mutex);
  // Tested after the mutex is obtained, so a caller that was waiting while the holder threw is
  // refused too. The local lock frees the mutex on that return.
  if (queue_poisoned.load())
    return fail("Queue lock poisoned: poisoned lock: another task failed inside");
  return OfflineQueueLock(std::move(lock));
}

// Stays in force for every later save until called with false.
void set_fail_before_rename_for_test(bool fail) { fail_before_rename.store(fail); }

// An empty function brings back fsync. A flush that has already copied the old hook still runs it.
void set_flush_for_test(std::function<int(int fd)> flush) {
  std::lock_guard lock(flush_seam_mutex);
  flush_seam = std::move(flush);
}

}  // namespace quenza::offline_queue
