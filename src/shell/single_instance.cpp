/*
 * Keeps one process at a time in charge of a data folder and lets a later start pass its request
 * to that process. claim_instance tries the lock first and turns to the socket only when the lock
 * is taken, repeating both until one works or the patience runs out. In the running instance a
 * connection goes through accept_hand_over, then read_hand_over until the line is whole, then
 * answer_hand_over, with the caller keeping descriptor and buffer in between.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "files/os_error.h"

namespace fs = std::filesystem;

namespace quenza::shell {
namespace {

constexpr std::string_view kRequest = "present\n";
constexpr std::string_view kAnswer = "presented\n";
constexpr std::size_t kMaxLine = 256;

// A socket address for `path`. Paths longer than sun_path allows go through
// the folder's descriptor, which the caller keeps open while it binds or
// connects.
struct SocketAddress {
  sockaddr_un addr{};
  int dir_fd = -1;
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress() = default;
  ~SocketAddress() {
    if (dir_fd >= 0) ::close(dir_fd);
  }
};

// sun_path holds 108 bytes on Linux, terminator included, so 107 characters fit. A longer path
// goes through the open folder: with descriptor 7 it becomes /proc/self/fd/7/quenza.sock, 27
// characters. `out` owns that descriptor and has to outlive the bind or connect.
bool fill_address(SocketAddress& out, const fs::path& socket_path) {
  out.addr.sun_family = AF_UNIX;
  std::string text = socket_path.string();
  if (text.size() >= sizeof out.addr.sun_path) {
    out.dir_fd = ::open(socket_path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (out.dir_fd < 0) return false;
    text = "/proc/self/fd/" + std::to_string(out.dir_fd) + "/" + socket_path.filename().string();
    if (text.size() >= sizeof out.addr.sun_path) return false;
  }
  std::memcpy(out.addr.sun_path, text.c_str(), text.size() + 1);
  return true;
}

bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

int listen_on(const fs::path& socket_path) {
  // We hold the lock, so a socket file left here is a dead holder's.
  ::unlink(socket_path.c_str());
  SocketAddress address;
  if (!fill_address(address, socket_path)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.addr), sizeof address.addr) != 0 ||
      ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  ::chmod(socket_path.c_str(), 0600);
  return fd;
}

// Sends the request and waits for the answer line. None when nobody listens
// or the holder went away without answering (it is ending).
std::optional<std::string> hand_over(const fs::path& socket_path, std::chrono::milliseconds wait) {
  SocketAddress address;
  if (!fill_address(address, socket_path)) return std::nullopt;
  // Non-blocking, so a holder whose queue is full cannot keep us waiting in
  // connect().
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.addr), sizeof address.addr) != 0)
    return std::nullopt;
  if (!same_user(fd)) return std::nullopt;
  if (::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kRequest.size()))
    return std::nullopt;

  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::string line;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Less than a millisecond left rounds down to zero and ends the wait. A negative value must
    // not reach poll(), which would take it as no time limit.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[64];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return std::nullopt;
    line.append(chunk, static_cast<std::size_t>(n));
    if (auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
    if (line.size() > kMaxLine) return std::nullopt;
  }
}

}  // namespace

InstanceLock::InstanceLock(int lock_fd, int listen_fd, fs::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

// The lock file itself stays in the folder: deleting it would let one start lock the old file
// while another creates and locks a new one of the same name.
InstanceLock::~InstanceLock() {
  // The socket goes before the lock, so a start that takes the lock next
  // never has its fresh socket removed by us.
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  ::close(lock_fd_);
}

Result<InstanceClaim> claim_instance(const fs::path& data_dir, std::chrono::milliseconds patience) {
  const fs::path lock_path = data_dir / kInstanceLockFile;
  const fs::path socket_path = data_dir / kInstanceSocketFile;
  // Close-on-exec matters here: a child program that inherited the descriptor would keep the flock
  // alive after this process ended.
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return fail("cannot open " + lock_path.string() + ": " + files::os_error(errno));

  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // From here the InstanceLock owns lock_fd; the other ways out of the loop close it themselves.
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0)
      return InstanceClaim(std::make_shared<InstanceLock>(lock_fd, listen_on(socket_path), socket_path));
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      // close() may overwrite errno, so it is saved for the message.
      int err = errno;
      ::close(lock_fd);
      return fail("cannot lock " + lock_path.string() + ": " + files::os_error(err));
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() > 0) {
      // A holder that accepts but stays silent can use up all the time left here; a refused
      // connection returns at once and is retried after the pause below.
      if (auto answer = hand_over(socket_path, left)) {
        ::close(lock_fd);
        return InstanceClaim(HandedOver{std::move(*answer)});
      }
    }
    // After the last pause the lock is tried once more before this gives up. With zero patience
    // there is one lock attempt and no hand-over.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(lock_fd);
      return fail("Quenza is already running with the data folder " + data_dir.string() +
                  ", and it does not answer");
    }
    // The holder is starting (not listening yet) or ending (no longer
    // answering): look again shortly.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A connection from another user is closed and the next in the queue is tried, so -1 means that
// accept4 itself failed, as it does on an empty queue. The caller owns the returned descriptor.
int accept_hand_over(int listen_fd) {
  for (;;) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (same_user(fd)) return fd;
    ::close(fd);
  }
}

// After Pending, call again with the same buffer: "pres" leaves the request pending and a
// following "ent\n" completes it. The first line must match exactly; bytes already read behind its
// newline are ignored.
HandOverRead read_hand_over(int fd, std::string& buffer) {
  for (;;) {
    char chunk[64];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? HandOverRead::Pending : HandOverRead::Broken;
    }
    if (n == 0) return HandOverRead::Broken;
    buffer.append(chunk, static_cast<std::size_t>(n));
    if (auto end = buffer.find('\n'); end != std::string::npos)
      return buffer.substr(0, end + 1) == kRequest ? HandOverRead::Complete : HandOverRead::Broken;
    if (buffer.size() > kMaxLine) return HandOverRead::Broken;
  }
}

// MSG_NOSIGNAL keeps a peer that has already gone from ending this process with SIGPIPE. A failed
// send is ignored, since the descriptor is closed either way.
void answer_hand_over(int fd) {
  (void)::send(fd, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
  ::close(fd);
}

}  // namespace quenza::shell
