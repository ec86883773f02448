// Authorised export: files are written only to paths the user chose in the
// save dialog during this run, each path once.
#pragma once

#include "export/export_authorizations.h"
#include "export/export_commands.h"
#include "export/export_path.h"
#include "export/save_dialog.h"
#include "export/write_export.h"

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::export_file {
// The commands pick_export_path and save_export_file.
void register_export_commands(lib::HandlerRegistry& registry);
}  // namespace quenza::export_file
