#include "app/run.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/app_setup.h"
#include "app/register_handlers.h"
#include "click_through/click_through.h"
#include "cloud/realtime_socket/realtime_sockets.h"
#include "config/generated_context.h"
#include "export/export_authorizations.h"
#include "lib/dispatch.h"
#include "shell/app_paths.h"
#include "shell/page_scripts.h"
#include "shell/single_instance.h"
#include "window_shape/window_shape.h"
#include "window_state/main_window.h"

namespace quenza::app {
namespace {

[[noreturn]] void stop(const std::string& message, int status = 1) {
  std::fprintf(stderr, "quenza: %s\n", message.c_str());
  std::fflush(stderr);
  std::exit(status);
}

const char* env_lookup(const char* name) { return std::getenv(name); }

Result<void> set_variable(const char* name, const std::string& value) {
  if (setenv(name, value.c_str(), 1) != 0)
    return fail(std::string("could not set ") + name + ": " + std::strerror(errno));
  return ok();
}

}  // namespace

Result<std::shared_ptr<shell::InstanceLock>> claim_data_folder(const std::string& identifier) {
  auto dir = shell::ensure_dir(shell::resolve_app_data_dir(identifier, env_lookup));
  if (!dir.ok()) return dir.error();
  auto claim = TRY(shell::claim_instance(*dir));
  if (auto* lock = std::get_if<std::shared_ptr<shell::InstanceLock>>(&claim)) return *lock;
  return std::shared_ptr<shell::InstanceLock>();
}

std::string with_web_process_malloc_tunables(const char* given) {
  std::string tunables = given ? given : "";
  // A threshold the user set is theirs.
  if (tunables.find(kMmapThresholdTunable) != std::string::npos) return tunables;
  if (!tunables.empty()) tunables += ':';
  return tunables + kMmapThresholdTunable + "=" + std::to_string(kWebProcessMmapThreshold);
}

Result<void> prepare_environment() {
  constexpr const char* kDmabuf = "WEBKIT_DISABLE_DMABUF_RENDERER";
  if (std::getenv(kDmabuf) == nullptr) TRY(set_variable(kDmabuf, "1"));
  // Read by glibc as each process starts: this one has started, so only the
  // processes it spawns (WebKit's web and network processes) take it.
  constexpr const char* kTunables = "GLIBC_TUNABLES";
  return set_variable(kTunables, with_web_process_malloc_tunables(std::getenv(kTunables)));
}

shell::AppBuilder make_app_builder() {
  shell::AppBuilder builder;
  builder.on_page_load(&reset_on_page_load)
      .plugin({"updater", {}})
      .plugin({"process", {}})
      .on_window_event(&window_state::track_main_window)
      .plugin({"clipboard-manager", {}})
      .plugin({"fs", {}})
      .plugin({"opener", {std::string(shell::opener_script())}})
      // The dialog service's replacement of alert and confirm comes with the
      // native dialogs; until then the page keeps WebKit's own boxes.
      .plugin({"dialog", {}})
      .setup(&app_setup)
      .manage(std::make_shared<export_file::ExportAuthorizations>())
      .manage(std::make_shared<cloud::RealtimeSockets>())
      .invoke_handler(&dispatch_command, &lib::command_not_found_message);
  return builder;
}

void run(const shell::PlatformBuilder& platform, std::vector<std::string> args) {
  if (auto env = prepare_environment(); !env.ok()) stop(env.message());

  shell::AppBuilder builder = make_app_builder();
  if (builder.error()) stop("could not register with the shell: " + *builder.error());

  auto context = config::create_generated_context();
  if (!context.ok()) {
    if (context.message().starts_with(config::kConfigBuildFailed)) stop(context.message(), 101);
    stop(context.message());
  }

  // Before the shell exists, so that a start that only hands over to the
  // running instance opens no window and touches nothing in the folder.
  auto lock = claim_data_folder((*context)->identifier);
  if (!lock.ok()) stop(lock.message());
  if (!*lock) {
    std::fprintf(stdout, "quenza: already running with this data folder; its window was brought to the front\n");
    std::fflush(stdout);
    std::exit(0);
  }
  builder.manage(*lock);

  auto app = platform(std::move(builder), std::move(*context), std::move(args));
  if (!app.ok()) stop("could not build the application: " + app.message());
  (*app)->run(&on_run_event);
  // run() never returns; g++ does not carry [[noreturn]] through a virtual call.
  std::abort();
}

void reset_on_page_load(shell::AppHandle& app, const shell::WebviewRef& webview,
                        const shell::PageLoadNotice& notice) {
  if (webview.label != "main" || notice.event != shell::PageLoadEvent::Started) return;

  // The previous page's see-through shape would hide the new page until it
  // sends one of its own.
  window_shape::reset_window_shape(app, webview.label);

  // stop_click_through waits for the main thread, which is running this hook:
  // it gets a thread of its own, and the hook does not wait for it.
  try {
    std::thread reset([handle = app.shared_from_this()] {
      click_through::stop_click_through(handle);
    });
    pthread_setname_np(reset.native_handle(), "click-through-reset");
    reset.detach();
  } catch (const std::system_error&) {
    // No thread, no reset; the sockets are closed all the same.
  }

  if (auto sockets = app.state().try_get<cloud::RealtimeSockets>())
    cloud::close_all_realtime_sockets(*sockets);
}

void on_run_event(shell::AppHandle& app, shell::RunEvent event) {
  if (event == shell::RunEvent::Exit) window_state::save_window_state(app);
}

}  // namespace quenza::app
