// Reading whole text files with a size cap, so that a damaged or hostile file
// cannot make the process load it into memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <boost/json/value.hpp>

#include "core/result.h"

namespace quenza::files {

inline constexpr std::uint64_t kReadCapBytes = 128ull * 1024 * 1024;

struct CappedReadError {
  enum class Kind { NotFound, TooLarge, Io };
  Kind kind = Kind::Io;
  // For Io: the error; invalid_data marks text that is not UTF-8.
  std::error_code code;
  bool invalid_data = false;
  std::string message;

  bool not_found() const { return kind == Kind::NotFound; }
  // The message as an Error, with the stable code of its OS error (a
  // refused read says PERMISSION_DENIED).
  Error as_error() const;
};

// The error for `label` and an operating-system error number.
CappedReadError read_error(std::string_view label, int err);
inline const std::string& read_error_message(const CappedReadError& e) { return e.message; }

// The whole file as text; refused before reading when above the cap.
// Content that is not UTF-8 is an Io error with invalid_data set.
//
// The file is opened without blocking and read only when it is a regular
// file: a named pipe or a device in a data file's place would otherwise hold
// the thread until something writes to it. Anything else is an Io error
// ("is a directory" for a folder, "not a regular file" for the rest).
struct CappedRead {
  bool ok() const { return !failed; }
  std::string text;
  CappedReadError error;
  bool failed = false;
};
struct ReadOptions {
  std::uint64_t cap = kReadCapBytes;
  // False for paths already made canonical by ensure_path_within: a link put
  // in the file's place after that check is then refused, not followed.
  bool follow_links = true;
};
inline constexpr ReadOptions kUncappedRead{UINT64_MAX, true};
CappedRead read_file_capped(const std::filesystem::path& path, std::string_view label,
                            const ReadOptions& options = {});
// For board files, whose paths come from board_file_path (canonical).
inline constexpr ReadOptions kBoardFileRead{kReadCapBytes, false};

// The capped read followed by a strict JSON parse; the label is the file's
// name. Messages: the read's, or "Failed to parse {}: {}".
Result<boost::json::value> read_json_file(const std::filesystem::path& path);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace quenza::files
