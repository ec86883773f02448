/*
 * Holds the fixed tables that say which platform-service commands the page may call, and hands
 * them out as read-only views. Data runs one way: the URL patterns are wrapped in a scope, one
 * table entry points at that scope, and the accessors at the end expose the table and the scope.
 * Everything is a compile-time constant with static storage, so there is no setup call to order,
 * nothing is allocated, and threads can read it without a lock.
 */
#include "config/permissions/permission_table.h"

#include <algorithm>
#include <array>
#include <string>

namespace quenza::config::permissions {

namespace {

constexpr std::array<std::string_view, 4> kDefaultUrls = {"mailto:*", "tel:*", "http://*",
                                                         "https://*"};
// The fields are key, allow and deny, and the empty deny list excludes nothing. Declared ahead of
// the table because the open_url entry takes its address; the other entries keep a null scope.
constexpr Scope kOpenerScope{"url", kDefaultUrls, {}};

// Everything the application's one capability grants once its permission
// sets are resolved: the shell's default read-only queries (app, event,
// image, menu, path, resources, tray, webview, window), pinning, the
// clipboard, the open dialog, reading a chosen file, opening links, logging,
// relaunch and the updater. Nothing that writes files, opens paths, creates
// windows or webviews, or changes the webview.
constexpr std::array<PermissionEntry, 109> kTable = {{
    {"plugin:app|app_shell_version"},
    {"plugin:app|bundle_type"},
    {"plugin:app|identifier"},
    {"plugin:app|name"},
    {"plugin:app|register_listener"},
    {"plugin:app|remove_listener"},
    {"plugin:app|supports_multiple_windows"},
    {"plugin:app|version"},
    {"plugin:clipboard-manager|read_image"},
    {"plugin:clipboard-manager|read_text"},
    {"plugin:clipboard-manager|write_text"},
    {"plugin:dialog|open"},
    {"plugin:event|emit"},
    {"plugin:event|emit_to"},
    {"plugin:event|listen"},
    {"plugin:event|unlisten"},
    {"plugin:fs|read_file"},
    {"plugin:image|from_bytes"},
    {"plugin:image|from_path"},
    {"plugin:image|new"},
    {"plugin:image|rgba"},
    {"plugin:image|size"},
    {"plugin:log|log"},
    {"plugin:menu|append"},
    {"plugin:menu|create_default"},
    {"plugin:menu|get"},
    {"plugin:menu|insert"},
    {"plugin:menu|is_checked"},
    {"plugin:menu|is_enabled"},
    {"plugin:menu|items"},
    {"plugin:menu|new"},
    {"plugin:menu|popup"},
    {"plugin:menu|prepend"},
    {"plugin:menu|remove"},
    {"plugin:menu|remove_at"},
    {"plugin:menu|set_accelerator"},
    {"plugin:menu|set_as_app_menu"},
    {"plugin:menu|set_as_help_menu_for_nsapp"},
    {"plugin:menu|set_as_window_menu"},
    {"plugin:menu|set_as_windows_menu_for_nsapp"},
    {"plugin:menu|set_checked"},
    {"plugin:menu|set_enabled"},
    {"plugin:menu|set_icon"},
    {"plugin:menu|set_text"},
    {"plugin:menu|text"},
    {"plugin:opener|open_url", kMainWindowPattern, true, &kOpenerScope},
    {"plugin:path|basename"},
    {"plugin:path|dirname"},
    {"plugin:path|extname"},
    {"plugin:path|is_absolute"},
    {"plugin:path|join"},
    {"plugin:path|normalize"},
    {"plugin:path|resolve"},
    {"plugin:path|resolve_directory"},
    {"plugin:process|exit"},
    {"plugin:process|restart"},
    {"plugin:resources|close"},
    {"plugin:tray|get_by_id"},
    {"plugin:tray|new"},
    {"plugin:tray|remove_by_id"},
    {"plugin:tray|set_icon"},
    {"plugin:tray|set_icon_as_template"},
    {"plugin:tray|set_icon_with_as_template"},
    {"plugin:tray|set_menu"},
    {"plugin:tray|set_show_menu_on_left_click"},
    {"plugin:tray|set_temp_dir_path"},
    {"plugin:tray|set_title"},
    {"plugin:tray|set_tooltip"},
    {"plugin:tray|set_visible"},
    {"plugin:updater|check"},
    {"plugin:updater|download"},
    {"plugin:updater|download_and_install"},
    {"plugin:updater|install"},
    {"plugin:webview|get_all_webviews"},
    {"plugin:webview|internal_toggle_devtools"},
    {"plugin:webview|webview_position"},
    {"plugin:webview|webview_size"},
    {"plugin:window|activity_name"},
    {"plugin:window|available_monitors"},
    {"plugin:window|current_monitor"},
    {"plugin:window|cursor_position"},
    {"plugin:window|get_all_windows"},
    {"plugin:window|inner_position"},
    {"plugin:window|inner_size"},
    {"plugin:window|internal_toggle_maximize"},
    {"plugin:window|is_always_on_top"},
    {"plugin:window|is_closable"},
    {"plugin:window|is_decorated"},
    {"plugin:window|is_enabled"},
    {"plugin:window|is_focused"},
    {"plugin:window|is_fullscreen"},
    {"plugin:window|is_maximizable"},
    {"plugin:window|is_maximized"},
    {"plugin:window|is_minimizable"},
    {"plugin:window|is_minimized"},
    {"plugin:window|is_resizable"},
    {"plugin:window|is_visible"},
    {"plugin:window|monitor_from_point"},
    {"plugin:window|outer_position"},
    {"plugin:window|outer_size"},
    {"plugin:window|primary_monitor"},
    {"plugin:window|scale_factor"},
    {"plugin:window|scene_identifier"},
    {"plugin:window|set_always_on_top"},
    {"plugin:window|set_decorations"},
    {"plugin:window|set_theme"},
    {"plugin:window|start_dragging"},
    {"plugin:window|theme"},
    {"plugin:window|title"},
}};

}  // namespace

// The span views the static array, so it stays valid for the whole run and callers free nothing.
// New entries must go in at their sorted place, and the array's size must change with them: one
// initializer too many does not compile, while one too few leaves a last entry with an empty
// command, which breaks the order.
std::span<const PermissionEntry> resolved_table() { return kTable; }
// An empty span, so a loop over it runs zero times.
std::span<const PermissionEntry> denied_table() { return {}; }
// The same object the open_url entry points to, so a changed pattern shows in both.
const Scope& opener_url_scope() { return kOpenerScope; }

}  // namespace quenza::config::permissions
