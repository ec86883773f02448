// The application's built-in configuration: identity, the one window entry,
// the content security policy, the updater's settings, the window icon, the
// permission tables and the embedded front end. Built once at start and only
// read afterwards, from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/asset_table.h"
#include "config/content_security_policy.h"
#include "core/result.h"

namespace quenza::config {

struct PackageInfo {
  std::string product_name;
  std::string version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

// One window the shell may create. Sizes are logical pixels.
struct WindowConfig {
  std::string label;
  std::string url;  // a page of the embedded front end, relative to the app origin
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x, y;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool create = true;   // opened by the shell itself at start
  bool visible = true;  // shown as soon as it is created
  bool decorations = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;
  bool focusable = true;
  bool drag_drop_enabled = true;
  bool shadow = true;
  bool center = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool fullscreen = false;
  bool maximized = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
};

struct UpdaterSettings {
  bool active = true;
  bool dialog = false;
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string windows_install_mode;
};

struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, not premultiplied
};

struct BuildSettings {
  std::string frontend_dist;
  std::optional<std::string> dev_url;  // development builds only; never set here
};

struct GeneratedContext {
  PackageInfo package;
  std::string identifier;
  std::vector<WindowConfig> windows;
  BuildSettings build;
  ContentSecurityPolicy csp;
  std::vector<std::string> bundle_icons;
  UpdaterSettings updater;
  WindowIcon default_window_icon;
  AssetTable assets;

  // The window entry with this label, or null.
  const WindowConfig* find_window(std::string_view label) const;
};

GeneratedContext build_generated_context();

// Builds the context on a thread of its own with an 8 MiB stack and joins it:
// the context holds large tables, and building them must not depend on how
// much stack the starting thread happens to have.
Result<std::shared_ptr<const GeneratedContext>> create_generated_context();

inline constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;
// Prefix of the error when building on the thread failed (as opposed to the
// thread not starting); start-up exits with status 101 on it.
inline constexpr const char* kConfigBuildFailed = "building the configuration failed: ";

}  // namespace quenza::config
