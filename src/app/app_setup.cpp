#include "app/app_setup.h"

#include <memory>

#include "cloud/auth/auth_commands.h"
#include "cloud/client/cloud_config.h"
#include "config/generated_context.h"
#include "app/small_commands.h"
#include "app/stale_temp_files.h"
#include "logging/log.h"
#include "migration/data_version.h"
#include "migration/legacy_layout.h"
#include "shell_api/state_registry.h"
#include "window_shape/see_through_mode.h"
#include "window_state/main_window.h"
#include "window_state/window_tracker.h"

namespace quenza::app {
namespace {

constexpr const char* kMainLabel = "main";

// Steps 5 to 8: place the window "main" from its saved placement, then show it.
void place_and_show_main_window(shell::AppHandle& app) {
  if (!app.has_window(kMainLabel)) {
    log::error(window_state::kLogTarget, "No \"{}\" window to place; showing all", kMainLabel);
    app.show_all_windows();
    return;
  }
  window_state::restore_main_window_placement(app);
  if (auto minimized = app.window_is_minimized(kMainLabel); minimized.ok() && *minimized)
    (void)app.unminimize_window(kMainLabel);
  if (auto shown = app.show_window(kMainLabel); !shown.ok())
    log::error(window_state::kLogTarget, "Could not show the main window: {}", shown.message());
}

// Step 9.
void report_cloud_config() {
  // An override that was refused while a built-in value stays in force is
  // not among the missing settings below; say so here.
  for (const cloud::CloudSetting& setting :
       {cloud::supabase_url_setting(), cloud::supabase_publishable_key_setting(), cloud::frontend_url_setting()})
    if (setting.refused_override && !setting.value.empty())
      log::warn("app_lib", "{}; the built-in value is used", *setting.refused_override);
  CloudConfigStatus status = check_cloud_config();
  if (status.isConfigured) {
    log::info("app_lib", "Cloud sync: {}", status.message);
    return;
  }
  log::warn("app_lib", "Cloud sync disabled: {}", status.message);
  for (const auto& missing : status.missingConfig) log::warn("app_lib", "  - {}", missing);
}

// Step 10: a data layout from before user accounts moves into local/ here,
// on the main thread, before the migration task can see it.
void move_legacy_data(shell::AppHandle& app) {
  data_roots::DataRoots roots([&app] { return app.app_data_dir(); });
  auto present = migration::has_legacy_data(roots);
  if (!present.ok()) {
    log::warn("app_lib", "Could not check legacy data structure: {}", present.message());
    return;
  }
  if (!*present) {
    log::debug("app_lib", "No legacy data structure found");
    return;
  }
  log::info("app_lib", "Legacy data structure detected, migrating to local/...");
  auto moved = migration::migrate_legacy_data_to_local(roots);
  if (!moved.ok())
    log::error("app_lib", "Legacy migration failed: {}", moved.message());
  else if (moved->migrated)
    log::info("app_lib", "Legacy migration complete: {} boards, {} images", moved->boards_count,
              moved->images_count);
  else
    log::info("app_lib", "Legacy migration skipped (already migrated)");
}

// Step 11: the data-version migration starts here as a detached task.
// The task outlives this call, so it gets the folder resolved now rather
// than the handle.
void start_data_migration(shell::AppHandle& app) {
  auto dir = app.app_data_dir();
  migration::start_data_migration(
      data_roots::DataRoots([dir]() -> Result<std::filesystem::path> { return dir; }));
}

// Before anything of this process writes: temporary files that interrupted
// writes of earlier runs left behind go.
void remove_leftover_temp_files(shell::AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir.ok()) return;
  if (std::size_t removed = remove_stale_temp_files(*dir))
    log::info("app_lib", "Removed {} temporary files left by interrupted writes", removed);
}

}  // namespace

Result<void> app_setup(shell::AppHandle& app) {
  auto log_dir = app.app_log_dir();
  if (!log_dir.ok()) return log_dir.error();
  TRY(log::start_logging(*log_dir));
  remove_leftover_temp_files(app);

  app.state().manage(std::make_shared<window_shape::SeeThroughMode>(window_shape::SeeThroughMode::Shape));

  // Before the page exists, so its first account call finds the session code wired.
  cloud::auth::install_auth(app);
  const config::WindowConfig* entry = app.context().find_window(kMainLabel);
  if (!entry) return fail("the configuration has no \"main\" window");
  TRY(app.create_window(*entry));

  app.state().manage(std::make_shared<window_state::WindowTracker>());

  place_and_show_main_window(app);
  report_cloud_config();
  move_legacy_data(app);
  start_data_migration(app);
  return ok();
}

}  // namespace quenza::app
