/*
 * Assembles the built-in configuration and hands it out as a shared read-only object.
 * create_generated_context starts a thread on context_thread_main, which calls
 * build_generated_context and leaves the context or an error text in a ThreadSlot on the starter's
 * stack. The slot is read only after the join, so it needs no lock.
 */
#include "config/generated_context.h"

#include <pthread.h>

#include <cstring>

#include "config/app_version.h"
#include "config/window_icon.h"
#include "updater_build_settings.h"

namespace quenza::config {

const WindowConfig* GeneratedContext::find_window(std::string_view label) const {
  // The first entry with the label wins. The pointer refers into the vector, so it lasts only as
  // long as the context does.
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

GeneratedContext build_generated_context() {
  GeneratedContext ctx;
  ctx.package = {"Quenza", kAppVersion, "Quenza", "A moodboard for collecting and arranging references",
                 "app"};
  ctx.identifier = "com.quenza.desktop";

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  // Copied from the package, which must therefore be filled in first.
  main.title = ctx.package.product_name;
  main.width = 800;
  main.height = 600;
  // The setup hook creates, places and only then shows this window, so it
  // exists exactly once and never flashes at a default place.
  main.create = false;
  main.visible = false;
  ctx.windows.push_back(std::move(main));

  ctx.build.frontend_dist = "../dist";
  ctx.csp = default_content_security_policy();
  ctx.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                      "icons/icon.icns", "icons/icon.ico"};
  ctx.updater.active = true;
  ctx.updater.dialog = false;
  // Both are build settings; an empty endpoint builds a program that never
  // looks for updates.
  if (std::strlen(QUENZA_UPDATER_ENDPOINT_SETTING) > 0) ctx.updater.endpoints = {QUENZA_UPDATER_ENDPOINT_SETTING};
  ctx.updater.pubkey = QUENZA_UPDATER_PUBKEY_SETTING;
  ctx.updater.windows_install_mode = "passive";
  ctx.default_window_icon = make_default_window_icon();
  ctx.assets = embedded_asset_table();
  return ctx;
}

namespace {

// The thread's result: context stays null when building threw, and error then holds the reason.
struct ThreadSlot {
  std::shared_ptr<const GeneratedContext> context;
  std::string error;
};

void* context_thread_main(void* arg) {
  auto* slot = static_cast<ThreadSlot*>(arg);
  // An exception leaving a thread's start function would end the process, so its text travels back
  // in the slot instead.
  try {
    slot->context = std::make_shared<const GeneratedContext>(build_generated_context());
  } catch (const std::exception& e) {
    slot->error = e.what();
  }
  return nullptr;
}

}  // namespace

Result<std::shared_ptr<const GeneratedContext>> create_generated_context() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigThreadStack);
  ThreadSlot slot;
  pthread_t thread;
  // The new thread writes to this function's local slot, so every path after a successful start
  // must join before returning. The error comes back as the return value, not in errno, hence
  // strerror(rc) below.
  int rc = pthread_create(&thread, &attr, &context_thread_main, &slot);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    return fail(std::string("could not create the configuration thread with an 8 MiB stack: ") +
                std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!slot.context) return fail(std::string(kConfigBuildFailed) + slot.error);
  return slot.context;
}

}  // namespace quenza::config
