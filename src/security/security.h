// Checks that every identifier, name and path from the page, a file or the
// network passes before it becomes part of a path. They are pure (apart from
// ensure_path_within, which reads metadata) and safe on any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quenza::security {

inline constexpr std::size_t kMaxIdLength = 100;
inline constexpr std::size_t kMaxFilenameLength = 255;
inline constexpr std::size_t kMaxTimestampLength = 40;
inline constexpr std::size_t kMaxBoardNameLength = 500;

// `kind` names what the id identifies ("board", "element", ...) and is
// written into the messages unchanged.
Result<void> validate_id(std::string_view id, std::string_view kind);
Result<void> validate_user_id(std::string_view user_id);
Result<void> validate_filename(std::string_view name);
Result<void> validate_image_path(std::string_view name);
Result<void> validate_timestamp(std::string_view timestamp);
// validate_timestamp, and the text names a real moment: a day the month has,
// hours, minutes, seconds and offset in range, ASCII digits only. For the
// time stamps a board keeps (createdAt, updatedAt).
Result<void> validate_date_time(std::string_view timestamp);
// Measures the name untrimmed and never changes it.
Result<void> validate_board_name(std::string_view name);

// The canonical form of `path` when it lies inside `allowed` (a path that
// does not exist yet is accepted when its folder does). Callers use the
// result, not the path they passed in.
Result<std::filesystem::path> ensure_path_within(const std::filesystem::path& allowed,
                                                 const std::filesystem::path& path);

// True when `path` begins with every component of `prefix`, compared one
// component at a time (so ".../boards2" is not inside ".../boards").
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);

bool has_unc_prefix(std::string_view text);
bool is_rejected_image_src(std::string_view src,
                           const std::optional<std::filesystem::path>& allowed_root);
bool is_cloud_storage_path(std::string_view text);

// Whole-text matches of the shared patterns.
bool matches_identifier_pattern(std::string_view text);
bool is_colour(std::string_view text);  // "#" and 3, 6 or 8 hex digits
bool matches_image_name_pattern(std::string_view text);

}  // namespace quenza::security
