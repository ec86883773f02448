// The GTK 3 + WebKitGTK 4.1 webview shell. The only entry point the rest of
// the program sees; GTK and WebKit headers stay inside this folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "shell_api/app_builder.h"

namespace quenza::shell::gtk {

// Initialises GTK and builds the application. Arguments understood:
// "--automation" lets WebKitWebDriver drive the main webview.
Result<std::unique_ptr<Application>> build_application(
    AppBuilder builder, std::shared_ptr<const config::GeneratedContext> context,
    std::vector<std::string> args);

}  // namespace quenza::shell::gtk
