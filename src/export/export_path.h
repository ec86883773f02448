// Which paths an export may be written to: absolute, local, and named with
// one of the export formats' extensions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quenza::export_file {

// png, jpg, jpeg, pdf, json and zip, already lower-cased.
bool is_export_format(std::string_view lower_extension);

// The text after the last "." of the last named component; none when there
// is no such component ("/" alone, a final ".."), no ".", or the only "."
// starts the name (".png").
std::optional<std::string_view> path_extension(std::string_view path);

// The path unchanged, or the message of the first failed check. `path` must
// be valid UTF-8.
Result<std::string> validate_export_path(std::string_view path);

}  // namespace quenza::export_file
