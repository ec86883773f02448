// The two export commands: the save dialog issues a path, and one write to
// exactly that path uses it up.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "export/export_authorizations.h"
#include "export/save_dialog.h"
#include "shell_api/command_request.h"

namespace quenza::export_file {

inline constexpr std::string_view kExportPathHeader = "x-export-path";

// The proposed name without any folders in front of it ("../a/b.png" gives
// "b.png"): the dialog suggests a name, the user picks the folder. A name
// that is nothing but folders becomes "export.{extension}".
std::string bare_file_name(std::string_view name, std::string_view lower_extension);

// What the dialog is asked for `extension` (any case); fails for an
// extension that is not an export format, before any dialog is shown. The
// proposed name is the bare file name of `default_name`.
Result<SaveDialogRequest> export_dialog_request(std::string_view default_name,
                                                std::string_view extension);

// Turns the dialog's answer into the command's: none when cancelled, else the
// checked path, which is now authorised for one write.
Result<std::optional<std::string>> accept_export_choice(ExportAuthorizations& authorizations,
                                                        const SaveDialogAnswer& answer);

// "file:///home/u/a%20b.png" -> "/home/u/a b.png" (bytes, percent-decoded).
Result<std::string> file_url_to_path(std::string_view url);

using PickDone = std::function<void(Result<std::optional<std::string>>)>;

// pick_export_path: `done` is called once, when the user has chosen (or at
// once for a refused extension).
void pick_export_path(std::shared_ptr<ExportAuthorizations> authorizations,
                      SaveDialogService& dialog, std::string_view default_name,
                      std::string_view extension, PickDone done);

// save_export_file: the path from the "x-export-path" header (Base64 of its
// UTF-8 bytes), the file's bytes from the raw body.
Result<void> save_export_file(ExportAuthorizations& authorizations,
                              const shell::Headers& headers,
                              const shell::CommandPayload& payload);

}  // namespace quenza::export_file
