// Authorised export: files are written only to paths the user chose in the
// save dialog during this run, each path once.
#pragma once

#include "export/export_authorizations.h"
#include "export/export_commands.h"
#include "export/export_path.h"
#include "export/save_dialog.h"
#include "export/write_export.h"
