#include "storage/board_file.h"

#include "storage/stale_write_guard.h"
#include "model/json_io.h"
#include "security/security.h"
#include "files/atomic_write.h"
#include "storage/board_bookkeeping.h"
#include "files/capped_read.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace fs = std::filesystem;

namespace quenza::storage {

Result<fs::path> board_file_path(const fs::path& boards_dir, std::string_view board_id) {
  const std::string name = "board-" + std::string(board_id) + ".json";
  fs::path path = TRY(security::ensure_path_within(boards_dir, boards_dir / name));
  // A link in a board file's place resolves to another file, often another
  // board's: read, it would show that board under this id; saved or
  // deleted, the other board's file would be overwritten or removed. Only
  // the last component counts: a boards folder that is itself a link to
  // another disk is fine.
  struct stat st;
  if (::lstat((boards_dir / name).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return fail("Board file " + name + " is a symbolic link; it was not opened and nothing was changed");
  return path;
}

Result<void> check_board_file_id(std::string_view file_id, std::string_view board_id) {
  if (file_id == board_id) return ok();
  return fail("Board file board-" + std::string(board_id) + ".json holds the board " +
              std::string(file_id).substr(0, 100) +
              ", not " + std::string(board_id) +
              "; it was not opened and nothing was changed");
}

Result<model::BoardData> load_board(const data_roots::DataRoots& roots, std::string_view board_id) {
  TRY(security::validate_id(board_id, "board"));
  fs::path dir = TRY(roots.boards_dir());
  fs::path path = TRY(board_file_path(dir, board_id));
  files::CappedRead r = files::read_file_capped(path, "board file", files::kBoardFileRead);
  if (!r.ok()) {
    if (r.error.not_found()) return fail("Board not found: " + std::string(board_id));
    return r.error.as_error();
  }
  auto data = model::from_text<model::BoardData>(r.text);
  if (!data) return fail("Failed to parse board file: " + data.message());
  TRY(check_board_file_id(data->board.id, board_id));
  return std::move(data).value();
}

BoardFileOutcome read_board_file(const fs::path& boards_dir, std::string_view board_id) {
  using Kind = BoardFileFailure::Kind;
  if (auto v = security::validate_id(board_id, "board"); !v)
    return BoardFileFailure{Kind::Transient, v.message()};
  auto path = board_file_path(boards_dir, board_id);
  if (!path) return BoardFileFailure{Kind::Transient, path.message()};
  files::CappedRead r = files::read_file_capped(*path, "board file", files::kBoardFileRead);
  if (!r.ok()) {
    switch (r.error.kind) {
      case files::CappedReadError::Kind::NotFound: return BoardFileAbsent{};
      case files::CappedReadError::Kind::TooLarge: return BoardFileFailure{Kind::TooLarge, r.error.message};
      case files::CappedReadError::Kind::Io:
        return BoardFileFailure{r.error.invalid_data ? Kind::Unparseable : Kind::Transient,
                                r.error.message};
    }
  }
  auto data = model::from_text<model::BoardData>(r.text);
  if (!data) return BoardFileFailure{Kind::Unparseable, "Failed to parse board file: " + data.message()};
  // Read as the board its name gives, it would be saved over another board;
  // like an unreadable file, it can be set aside and fetched again.
  if (auto id = check_board_file_id(data->board.id, board_id); !id)
    return BoardFileFailure{Kind::Unparseable, id.message()};
  return std::move(data).value();
}

Result<void> write_board_file(const fs::path& boards_dir, const model::BoardData& data) {
  TRY(security::validate_id(data.board.id, "board"));
  fs::path path = TRY(board_file_path(boards_dir, data.board.id));
  TRY(files::atomic_write(path, model::to_compact(data)));
  return ok();
}

void note_board_written(const model::BoardData& data) {
  put_known_sync_version(data.board.id, data.board.syncVersion, std::nullopt);
  put_element_snapshot(data.board.id, data.board.syncVersion, data.elements);
  clear_dirty_elements(data.board.id);
}

Result<void> save_board_file(const data_roots::DataRoots& roots, const model::BoardData& data) {
  TRY(security::validate_id(data.board.id, "board"));
  fs::path dir = TRY(roots.boards_dir());
  auto lock = storage::lock_board_file(data.board.id);
  TRY(write_board_file(dir, data));
  note_board_written(data);
  return ok();
}

// ---- the sync-version probe ----------------------------------------------
//
// A small validating scanner: it walks the whole text (so that malformed JSON
// gives none, as a full parse would) but builds nothing except the one
// number it looks for.
namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view t) : t_(t) {}

  bool at_end_after_ws() {
    ws();
    return i_ == t_.size();
  }

  void ws() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\r' || t_[i_] == '\t'))
      ++i_;
  }
  bool eat(char c) {
    ws();
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  char peek() {
    ws();
    return i_ < t_.size() ? t_[i_] : '\0';
  }

  // Reads a string; escapes are decoded only as far as needed to compare
  // keys (the keys we look for have none).
  bool string(std::string& out) {
    if (!eat('"')) return false;
    out.clear();
    while (i_ < t_.size()) {
      char c = t_[i_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c == '\\') {
        if (i_ >= t_.size()) return false;
        char e = t_[i_++];
        switch (e) {
          case '"': case '\\': case '/': out += e; break;
          case 'b': case 'f': case 'n': case 'r': case 't': out += '?'; break;
          case 'u':
            for (int k = 0; k < 4; ++k, ++i_)
              if (i_ >= t_.size() || !std::isxdigit(static_cast<unsigned char>(t_[i_]))) return false;
            out += '?';
            break;
          default: return false;
        }
      } else {
        out += c;
      }
    }
    return false;
  }

  // A number; `is_int` tells whether it had no fraction or exponent.
  bool number(std::string_view& text, bool& is_int) {
    ws();
    std::size_t s = i_;
    is_int = true;
    if (i_ < t_.size() && t_[i_] == '-') ++i_;
    if (i_ >= t_.size() || !std::isdigit(static_cast<unsigned char>(t_[i_]))) return false;
    if (t_[i_] == '0') {
      ++i_;
    } else {
      while (i_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[i_]))) ++i_;
    }
    if (i_ < t_.size() && t_[i_] == '.') {
      is_int = false;
      ++i_;
      if (i_ >= t_.size() || !std::isdigit(static_cast<unsigned char>(t_[i_]))) return false;
      while (i_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[i_]))) ++i_;
    }
    if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      is_int = false;
      ++i_;
      if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
      if (i_ >= t_.size() || !std::isdigit(static_cast<unsigned char>(t_[i_]))) return false;
      while (i_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[i_]))) ++i_;
    }
    text = t_.substr(s, i_ - s);
    return true;
  }

  bool literal(std::string_view word) {
    ws();
    if (t_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool skip_value(int depth = 0) {
    if (depth > 512) return false;
    char c = peek();
    std::string s;
    switch (c) {
      case '"': return string(s);
      case '{':
        ++i_;
        if (eat('}')) return true;
        do {
          if (!string(s) || !eat(':') || !skip_value(depth + 1)) return false;
        } while (eat(','));
        return eat('}');
      case '[':
        ++i_;
        if (eat(']')) return true;
        do {
          if (!skip_value(depth + 1)) return false;
        } while (eat(','));
        return eat(']');
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: {
        std::string_view n;
        bool is_int;
        return number(n, is_int);
      }
    }
  }

 private:
  std::string_view t_;
  std::size_t i_ = 0;
};

// Reads the integer of a "syncVersion" member; false when it is no integer
// in the signed 64-bit range. `present` false for a null.
bool read_version(Scanner& s, std::optional<std::int64_t>& out) {
  if (s.peek() == 'n') {
    out.reset();
    return s.literal("null");
  }
  std::string_view text;
  bool is_int;
  if (!s.number(text, is_int) || !is_int) return false;
  errno = 0;
  char* end = nullptr;
  std::string copy(text);
  long long v = std::strtoll(copy.c_str(), &end, 10);
  if (errno == ERANGE) return false;
  out = v;
  return true;
}

// The "board" object; nullopt result for a malformed one is signalled by
// returning false.
bool read_board(Scanner& s, std::optional<std::int64_t>& version) {
  if (s.peek() == 'n') return s.literal("null");
  if (!s.eat('{')) return false;
  if (s.eat('}')) return true;
  bool seen_camel = false, seen_snake = false;
  std::string key;
  do {
    if (!s.string(key) || !s.eat(':')) return false;
    if (key == "syncVersion" || key == "sync_version") {
      // The two spellings name one field: either given twice is a duplicate.
      if (seen_camel || seen_snake) return false;
      (key == "syncVersion" ? seen_camel : seen_snake) = true;
      if (!read_version(s, version)) return false;
    } else if (!s.skip_value()) {
      return false;
    }
  } while (s.eat(','));
  return s.eat('}');
}

}  // namespace

std::optional<std::int64_t> probe_board_sync_version(std::string_view text) {
  Scanner s(text);
  if (!s.eat('{')) return std::nullopt;
  std::optional<std::int64_t> version;
  if (!s.eat('}')) {
    bool seen_board = false;
    std::string key;
    do {
      if (!s.string(key) || !s.eat(':')) return std::nullopt;
      if (key == "board") {
        if (seen_board) return std::nullopt;
        seen_board = true;
        if (!read_board(s, version)) return std::nullopt;
      } else if (!s.skip_value()) {
        return std::nullopt;
      }
    } while (s.eat(','));
    if (!s.eat('}')) return std::nullopt;
  }
  if (!s.at_end_after_ws()) return std::nullopt;
  return version;
}

}  // namespace quenza::storage
