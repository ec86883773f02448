/*
 * Reading goes through one descriptor: the open, the type check, the size check and the read loop
 * all use it, so a path replaced midway cannot swap in another file. The finished buffer is
 * checked as UTF-8 before it is handed out. Failures travel as a CappedReadError inside the
 * CappedRead, and read_json_file turns that into an Error or passes the text on to the JSON
 * parser.
 */
#include "files/capped_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/os_error.h"
#include "files/write_all.h"
#include "json/parse.h"

namespace fs = std::filesystem;

namespace quenza::files {
namespace {

std::string one_decimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

CappedRead failed_read(CappedReadError e) {
  CappedRead r;
  r.failed = true;
  r.error = std::move(e);
  return r;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  // The pointer stands at the start of a character on each pass: either a run of ASCII is skipped
  // or one whole sequence is checked and stepped over. Empty text passes.
  while (p < end) {
    // Fast path over runs of ASCII, eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      // The mask picks the top bit of eight bytes at once. If one is set, the word is left to the
      // code below, which walks its ASCII bytes singly until it meets the lead byte.
      if (w & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p >= end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int len;
    std::uint32_t cp;
    // Lead bytes C0 and C1 could only begin overlong forms of ASCII, so starting at C2 spares
    // two-byte sequences the range check below.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Text cut off inside a character ends here, before the loop can read past the end.
    if (end - p < len) return false;
    for (int k = 1; k < len; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[k] & 0x3F);
    }
    // Refuses overlong forms, surrogates and values beyond Unicode. E0 80 80 decodes to 0, below
    // 0x800, and ED A0 80 decodes to 0xD800, a surrogate.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    p += len;
  }
  return true;
}

Error CappedReadError::as_error() const {
  // The code number is an errno only in the generic category. Bad UTF-8 is left out because its
  // error came from the check here, not from a system call.
  const bool from_os = kind == Kind::Io && !invalid_data && code && code.category() == std::generic_category();
  return Error::coded(from_os ? os_error_code(code.value()) : std::string(), message);
}

CappedReadError read_error(std::string_view label, int err) {
  CappedReadError e;
  e.kind = err == ENOENT ? CappedReadError::Kind::NotFound : CappedReadError::Kind::Io;
  e.code = std::error_code(err, std::generic_category());
  e.message = "Failed to read " + std::string(label) + ": " + files::os_error(err);
  return e;
}

CappedRead read_file_capped(const fs::path& path, std::string_view label, const ReadOptions& options) {
  // O_NONBLOCK: opening a named pipe for reading waits for a writer; with it
  // the open answers at once and the type check below refuses the pipe.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (!options.follow_links) flags |= O_NOFOLLOW;
  int fd = files::retry_on_eintr([&] { return ::open(path.c_str(), flags); });
  if (fd < 0) return failed_read(read_error(label, errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Saved first because close may overwrite errno.
    int err = errno;
    ::close(fd);
    return failed_read(read_error(label, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return failed_read(read_error(label, EISDIR));
    CappedReadError e;
    e.kind = CappedReadError::Kind::Io;
    e.code = std::make_error_code(std::errc::invalid_argument);
    e.message = "Failed to read " + std::string(label) + ": not a regular file";
    return failed_read(std::move(e));
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > options.cap) {
    ::close(fd);
    CappedReadError e;
    e.kind = CappedReadError::Kind::TooLarge;
    // Both figures divide by 1048576, so a file of 201326592 bytes under the default cap reads
    // "192.0 MB, above the 128 MB".
    e.message = std::string(label) + " is " + one_decimal(static_cast<double>(size) / 1048576.0) +
                " MB, above the " + std::to_string(options.cap / 1048576) +
                " MB this app will load. The most likely cause is corruption.";
    return failed_read(std::move(e));
  }

  CappedRead out;
  out.text.resize(static_cast<std::size_t>(size));
  std::size_t have = 0;
  for (;;) {
    // This also runs when the size was exact, since end of file shows only as a read of 0. A
    // 10-byte file fills its buffer, grows it to 65546 and then reads 0.
    if (have == out.text.size()) out.text.resize(have + 65536);  // the file grew
    ssize_t r = files::retry_on_eintr([&] { return ::read(fd, out.text.data() + have, out.text.size() - have); });
    if (r < 0) {
      int err = errno;
      ::close(fd);
      return failed_read(read_error(label, err));
    }
    if (r == 0) break;
    have += static_cast<std::size_t>(r);
  }
  ::close(fd);
  // Cuts the spare room, or the zero bytes left over when the file shrank after fstat.
  out.text.resize(have);
  if (!is_valid_utf8(out.text)) {
    CappedReadError e;
    e.kind = CappedReadError::Kind::Io;
    e.code = std::make_error_code(std::errc::illegal_byte_sequence);
    e.invalid_data = true;
    e.message = "Failed to read " + std::string(label) + ": stream did not contain valid UTF-8";
    return failed_read(std::move(e));
  }
  return out;
}

Result<boost::json::value> read_json_file(const fs::path& path) {
  std::string label = path.filename().string();
  // A path ending in a slash has an empty file name, so the whole path stands in for it in
  // messages.
  if (label.empty() || label == "." || label == "..") label = path.string();
  CappedRead r = read_file_capped(path, label);
  if (!r.ok()) return r.error.as_error();
  // Our own parse reads every number to the nearest double and refuses
  // numbers no double can hold, so a value read here writes back unchanged.
  auto v = json::parse_value(r.text);
  if (!v) return fail("Failed to parse " + label + ": " + v.message());
  return std::move(*v);
}

}  // namespace quenza::files
