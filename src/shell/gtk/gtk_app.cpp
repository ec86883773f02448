/*
 * Hosts the application's windows on GTK and WebKit and carries events between the desktop, the
 * page and the application's hooks. build_application decides the test modes, starts GTK, builds a
 * shared GtkApp and calls init, which prepares the one web context that the windows share. run
 * then creates the configured windows, calls the setup hook, spins the GTK loop and ends the
 * process. Window and webview signals arrive in the free handlers, which reach the app through a
 * WindowBinding and call methods such as page_load and window_event. In the other direction, emit
 * and channel_send build scripts that evaluate_in runs in a webview on the main thread.
 */
#include "shell/gtk/gtk_app.h"

#include "images/images.h"

#include <glib-unix.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "config/content_security_policy.h"
#include "config/permissions/check.h"
#include "logging/log.h"
#include "shell/app_origin.h"
#include "shell/app_paths.h"
#include "shell/page_calls.h"
#include "shell/page_scripts.h"
#include "shell/gtk/platform.h"
#include "shell/gtk/startup_trace.h"

namespace quenza::shell::gtk {
namespace {

constexpr const char* kLogTarget = "app_lib::shell";

const char* env_lookup(const char* name) { return std::getenv(name); }

// The work is moved to the heap because it may run after this call has returned; the last callback
// deletes it once it has run. If the calling thread already owns the main context, GLib runs the
// work at once, before returning. Callers must therefore not count on a delay, nor hold a lock
// that the work also takes.
void invoke_on_main(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // One run only: G_SOURCE_CONTINUE would make GLib call the work again.
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// --- signal handlers -------------------------------------------------------

struct WindowBinding {
  // Both pointers are borrowed. The ShellWindow stays in windows_ after its GTK window is gone, so
  // handlers can still read it and test its window field for null.
  GtkApp* app;
  ShellWindow* window;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* b = static_cast<WindowBinding*>(data);
  b->app->page_load(*b->window, event);
}

// A followed link counts even when WebKit reports no gesture with it. Script-driven navigation
// without a gesture does not count, which keeps a page from opening desktop programs on its own.
bool user_initiated(WebKitNavigationAction* action) {
  auto type = webkit_navigation_action_get_navigation_type(action);
  return webkit_navigation_action_is_user_gesture(action) ||
         type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
}

// Returning TRUE tells WebKit that the decision has been made here, so its default handling does
// not run. Each path must therefore call use or ignore before it returns.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* b = static_cast<WindowBinding*>(data);
  // Responses come first because their decision object is of another class, and the navigation
  // cast further down would not fit it. Only responses from the app's own origin are loaded.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    const char* uri = webkit_uri_response_get_uri(response);
    if (uri && is_app_origin_uri(uri))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  std::string target = uri ? uri : "";
  NavigationDecision verdict = decide_navigation(target);
  // Both conditions matter: an allowed address asked for as a new window is still refused, because
  // its type is the new-window one and not NAVIGATION_ACTION.
  if (verdict == NavigationDecision::Allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A new window of our own origin, or anything of another origin: the
  // webview stays where it is. Links the user followed to the web, mail or
  // phone open in the desktop's handler.
  webkit_policy_decision_ignore(decision);
  if (verdict == NavigationDecision::OpenExternally && user_initiated(action))
    b->app->open_externally(target);
  return TRUE;
}

// The webview asks to be closed (WebDriver's close window does): the same as
// the user closing the window, close request first.
void on_webview_close(WebKitWebView*, gpointer data) {
  auto* b = static_cast<WindowBinding*>(data);
  // on_destroy clears this pointer, so a close request that comes after the window has gone does
  // nothing.
  if (!b->window->window) return;
  if (b->app->hand_close_to_page(*b->window)) return;
  // gtk_widget_destroy emits no delete-event, so on_delete_event will not run and the event has to
  // be sent from here. The destroy signal does follow, and on_destroy sends the Destroyed event.
  b->app->window_event(*b->window, {WindowEventKind::CloseRequested});
  gtk_widget_destroy(b->window->window);
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  // New windows are handled (refused, or sent to the opener) by decide-policy.
  return nullptr;
}

// TRUE stops GTK from destroying the window; FALSE lets it go ahead, which then leads to
// on_destroy.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* b = static_cast<WindowBinding*>(data);
  // The page holds changes not yet on disk: it decides, and ends the program itself.
  if (b->app->hand_close_to_page(*b->window)) return TRUE;
  b->app->window_event(*b->window, {WindowEventKind::CloseRequested});
  return FALSE;  // exit requests are not intercepted
}

gboolean on_configure_event(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* b = static_cast<WindowBinding*>(data);
  ShellWindow& w = *b->window;
  // GTK reports logical units, while the stored geometry and the events use device pixels. At
  // scale 2, a window at x 100 with width 800 is recorded as x 200 and width 1600.
  int scale = gtk_widget_get_scale_factor(widget);
  int x = event->x * scale, y = event->y * scale;
  int width = event->width * scale, height = event->height * scale;
  // Both comparisons must come before the new values are stored. The first report finds configured
  // false, so it sends Resized and Moved even if the window sits at 0,0.
  bool moved = !w.configured || x != w.x || y != w.y;
  bool resized = !w.configured || width != w.width || height != w.height;
  w.x = x, w.y = y, w.width = width, w.height = height, w.configured = true;
  if (resized) b->app->window_event(w, {WindowEventKind::Resized, x, y, width, height});
  if (moved) b->app->window_event(w, {WindowEventKind::Moved, x, y, width, height});
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* b = static_cast<WindowBinding*>(data);
  // Sent while the pointers are still set, so that listeners can still find the window by its
  // label. Once they are cleared, find_window passes over the entry and its label may be used
  // again.
  b->app->window_event(*b->window, {WindowEventKind::Destroyed});
  b->window->window = nullptr;
  b->window->webview = nullptr;
  // The program has one window: closing it ends the event loop.
  if (b->window->label == "main") gtk_main_quit();
}

// Hands the session the existing main webview instead of making a new one. create_window has
// already marked that view as controlled by automation.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<GtkApp*>(data)->main_webview();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  static_cast<GtkApp*>(data)->automation_started(session);
}

// Returns null unless the data is exactly four bytes per pixel: a 32 by 32 icon needs 4096 bytes
// and has rows of 128. The pixbuf does not copy the pixels it is given, so it gets a copy of its
// own, which its destroy callback frees.
GdkPixbuf* icon_pixbuf(const config::WindowIcon& icon) {
  if (icon.rgba.size() != std::size_t(icon.width) * icon.height * 4 || icon.width == 0) return nullptr;
  auto* copy = static_cast<guchar*>(g_memdup2(icon.rgba.data(), icon.rgba.size()));
  return gdk_pixbuf_new_from_data(copy, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                  int(icon.height), int(icon.width * 4),
                                  [](guchar* pixels, gpointer) { g_free(pixels); }, nullptr);
}

// The updater's settings come from the configuration. Under automation the
// built-in endpoint is never asked (tests make no traffic beyond loopback):
// a test run with its hooks on names its own endpoint and key.
updater::UpdaterConfig updater_config(const config::GeneratedContext& context, const std::string& executable,
                                      bool automation, bool test_hooks) {
  updater::UpdaterConfig config;
  // Only the first endpoint is used, and only when the updater is active.
  config.endpoint = context.updater.active && !context.updater.endpoints.empty() ? context.updater.endpoints[0] : "";
  config.pubkey = context.updater.pubkey;
  config.current_version = context.package.version;
  config.executable = executable;
  if (automation) {
    const char* endpoint = test_hooks ? std::getenv("QUENZA_TEST_UPDATER_ENDPOINT") : nullptr;
    const char* pubkey = test_hooks ? std::getenv("QUENZA_TEST_UPDATER_PUBKEY") : nullptr;
    // The configured endpoint is replaced even when the variable is unset or the hooks are off.
    // The key differs: the configured one stays unless the test names another.
    config.endpoint = endpoint ? endpoint : "";
    if (pubkey) config.pubkey = pubkey;
  }
  return config;
}

}  // namespace

// Must run on the thread that will run the GTK loop, because its id is kept for on_main_thread.
// builder_ is initialised before state_, which is read from it, so the two must keep their
// declaration order.
GtkApp::GtkApp(AppBuilder builder, std::shared_ptr<const config::GeneratedContext> context,
               bool automation, bool test_hooks, std::vector<std::string> args)
    : builder_(std::move(builder)),
      state_(builder_.state()),
      context_(std::move(context)),
      automation_(automation),
      test_hooks_(test_hooks),
      main_thread_(std::this_thread::get_id()),
      invoke_key_(make_invoke_key()),
      args_(std::move(args)) {
  // services_ holds raw pointers to members and lambdas that capture this, so it must not be used
  // beyond the life of this object. It is declared after listeners_, images_ and clipboard_, and
  // so is destroyed before them.
  services_.listeners = &listeners_;
  services_.version = context_->package.version;
  services_.product_name = context_->package.product_name;
  services_.identifier = context_->identifier;
  services_.open_url = [this](const std::string& url) { open_externally(url); };
  services_.test_hooks = test_hooks_;
  clipboard_ = make_clipboard();
  services_.platform = {clipboard_.get(), &images_};
  services_.native_command = [this](CommandRequest& request) { return run_native_command(*this, request); };
  std::error_code ec;
  // With an error code passed, a failed read throws nothing and leaves the path empty; run then
  // falls back to /proc/self/exe. The path has to be known before the updater's configuration is
  // built on the next line.
  executable_ = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  services_.updater = std::make_shared<UpdaterService>(updater_config(*context_, executable_, automation_, test_hooks_));
}

GtkApp::~GtkApp() = default;

// Separate from the constructor because weak_from_this works only once a shared_ptr owns the
// object. Must succeed before run, since create_window needs web_context_.
Result<void> GtkApp::init() {
  auto data_dir = app_data_dir();
  if (!data_dir.ok()) return data_dir.error();
  // The front end keeps its interface settings in local storage, so the
  // webview's data lives in the app's data folder and survives restarts.
  auto webview_dir = (*data_dir / "webview").string();
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", webview_dir.c_str(), "base-cache-directory",
      (webview_dir + "/cache").c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  // The web context holds its own reference to the data manager, so this one can go.
  g_object_unref(data_manager);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  std::string scheme(kAppScheme);
  // The scheme is set up on the context before any window exists, so the first page load already
  // finds it registered, secure and open to CORS requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  register_app_scheme(*this, web_context_);
  register_placement_windows(*this);
  register_window_services(*this);
  watch_hand_overs(*this);
  // The files the page may read: those the open dialog answers or a drop
  // reports during this run.
  state_->manage(std::make_shared<config::permissions::FsReadGrants>());
  // read_external_image accepts a path only when it stands on the clipboard.
  state_->manage(std::make_shared<images::ClipboardTextSource>(
      images::clipboard_text_source(clipboard_.get(), weak_from_this())));

  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  if (GdkPixbuf* icon = icon_pixbuf(context_->default_window_icon)) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  return ok();
}

void GtkApp::automation_started(WebKitAutomationSession* session) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, context_->package.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that cannot be read stay 0: "1.4" gives 1, 4, 0. Text after the third number is ignored,
  // so "1.4.2-beta" gives 1, 4, 2.
  std::sscanf(context_->package.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, guint64(major), guint64(minor), guint64(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), this);
}

WebKitWebView* GtkApp::main_webview() const {
  const ShellWindow* w = find_window("main");
  return w ? w->webview : nullptr;
}

// Gathers the scripts for one window, with the bridge script first so that it runs ahead of the
// services' scripts. The caller receives a reference and must release it.
WebKitUserContentManager* GtkApp::make_content_manager(const std::string& label) {
  std::vector<std::string> scripts;
  scripts.push_back(bridge_script(invoke_key_, label));
  for (const auto& service : builder_.services())
    for (const auto& s : service.page_scripts) scripts.push_back(s);
  if (test_hooks_) scripts.emplace_back(test_hooks_script());
  if (startup_trace_enabled() && label == "main") scripts.emplace_back(startup_trace_script());

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  if (startup_trace_enabled() && label == "main") install_startup_trace(manager);
  for (const auto& source : scripts) {
    // Scripts go into the top frame only, so embedded frames do not receive the bridge script,
    // which is built with the invoke key. They run at document start, ahead of the page's own
    // scripts.
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    // Hashes of all windows collect in one list, which script_hashes() hands out. Service scripts
    // are the same in each window, so the search keeps them from being added again.
    std::string hash = config::script_hash_source(source);
    if (std::find(script_hashes_.begin(), script_hashes_.end(), hash) == script_hashes_.end())
      script_hashes_.push_back(std::move(hash));
  }
  return manager;
}

// A label is refused only while a window with it is open; find_window does not see closed ones.
// The order inside matters: the view is built, then its signals connected, then the entry
// registered, and the page loaded after that.
Result<void> GtkApp::create_window(const config::WindowConfig& entry) {
  if (find_window(entry.label)) return fail("a window labelled " + entry.label + " already exists");
  auto holder = std::make_unique<ShellWindow>();
  ShellWindow* w = holder.get();
  w->label = entry.label;
  // Ids are not reused, so a late script meant for a closed webview cannot land in a newer one.
  w->webview_id = next_webview_id_++;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window);
  gtk_window_set_title(win, entry.title.c_str());
  gtk_window_set_default_size(win, int(entry.width), int(entry.height));
  gtk_window_set_decorated(win, entry.decorations);
  gtk_window_set_resizable(win, entry.resizable);
  gtk_window_set_deletable(win, entry.closable);
  gtk_window_set_accept_focus(win, entry.focusable);
  gtk_window_set_focus_on_map(win, entry.focus);
  gtk_window_set_keep_above(win, entry.always_on_top);
  gtk_window_set_keep_below(win, entry.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(win, entry.skip_taskbar);
  if (entry.visible_on_all_workspaces) gtk_window_stick(win);
  if (entry.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  // A position counts only when both coordinates are given; x without y is ignored.
  if (entry.x && entry.y) gtk_window_move(win, int(*entry.x), int(*entry.y));
  if (entry.min_width || entry.min_height) {
    // A missing side becomes 0: a minimum width of 600 alone gives a minimum size of 600 by 0.
    GdkGeometry geometry{};
    geometry.min_width = int(entry.min_width.value_or(0));
    geometry.min_height = int(entry.min_height.value_or(0));
    gtk_window_set_geometry_hints(win, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (entry.maximized) gtk_window_maximize(win);
  if (entry.fullscreen) gtk_window_fullscreen(win);

  WebKitUserContentManager* content = make_content_manager(entry.label);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, automation_);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, test_hooks_);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // The context, content manager and automation flag can be set only while the view is being
  // constructed, so they are passed here and not through setters afterwards.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content,
      "settings", settings, "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  // The view keeps its own references to both objects; these calls drop the ones this method
  // holds.
  g_object_unref(content);
  g_object_unref(settings);
  w->window = window;
  w->webview = view;

  // One binding serves all the handlers below and belongs to the GTK window, which deletes it when
  // finalised. That happens after the destroy signal, so on_destroy can still use it.
  auto* binding = new WindowBinding{this, w};
  g_object_set_data_full(G_OBJECT(window), "quenza-binding", binding,
                         [](gpointer p) { delete static_cast<WindowBinding*>(p); });
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), binding);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), binding);
  g_signal_connect(view, "create", G_CALLBACK(on_create), binding);
  g_signal_connect(view, "close", G_CALLBACK(on_webview_close), binding);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), binding);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure_event), binding);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), binding);

  if (entry.drag_drop_enabled) enable_file_drop(*this, view);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  // Must come before the page load, so that window_for_webview and evaluate_in can find the view,
  // and emit the main webview's id, as soon as the page starts to ask. Moving the holder does not
  // move the ShellWindow, so w and the binding stay valid.
  windows_.push_back(std::move(holder));
  if (entry.label == "main") main_webview_id_ = w->webview_id;

  if (entry.label == "main") trace_first_map(window);
  webkit_web_view_load_uri(view, app_page_uri(entry.url).c_str());
  // The page loads even when the window starts hidden; show_window or show_all_windows can bring
  // it up later.
  if (entry.visible) gtk_widget_show(window);
  return ok();
}

// Closed windows remain in windows_ with null pointers, hence the second test. The result points
// into the app's own entry and must not be deleted.
const ShellWindow* GtkApp::find_window(std::string_view label) const {
  for (const auto& w : windows_)
    if (w->label == label && w->window) return w.get();
  return nullptr;
}

// Without the test of view, a null argument would match the first closed window, whose webview is
// null too.
const ShellWindow* GtkApp::window_for_webview(WebKitWebView* view) const {
  for (const auto& w : windows_)
    if (view && w->webview == view) return w.get();
  return nullptr;
}

bool GtkApp::has_window(std::string_view label) const { return find_window(label) != nullptr; }

// An unknown or closed window is an error, which is different from false for one that is open but
// not minimised.
Result<bool> GtkApp::window_is_minimized(std::string_view label) {
  const ShellWindow* w = find_window(label);
  if (!w) return fail("no window " + std::string(label));
  GdkWindow* gdk = gtk_widget_get_window(w->window);
  if (!gdk) return false;  // not realised yet, so not minimised
  return (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<void> GtkApp::unminimize_window(std::string_view label) {
  const ShellWindow* w = find_window(label);
  if (!w) return fail("no window " + std::string(label));
  gtk_window_deiconify(GTK_WINDOW(w->window));
  return ok();
}

Result<void> GtkApp::show_window(std::string_view label) {
  const ShellWindow* w = find_window(label);
  if (!w) return fail("no window " + std::string(label));
  gtk_widget_show(w->window);
  return ok();
}

void GtkApp::present_main_window() {
  const ShellWindow* w = find_window("main");
  // The main window may already be closed while the loop is winding down.
  if (!w) return;
  gtk_window_present(GTK_WINDOW(w->window));
}

void GtkApp::show_all_windows() {
  for (const auto& w : windows_)
    if (w->window) gtk_widget_show(w->window);
}

// Hooks hear only of the start and the finish of a load; WebKit's redirected and committed stages
// are dropped.
void GtkApp::page_load(ShellWindow& window, WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_STARTED && window.label == "main") trace_startup_stage("load-started");
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  PageLoadNotice notice;
  notice.event = event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started : PageLoadEvent::Finished;
  const char* uri = window.webview ? webkit_web_view_get_uri(window.webview) : nullptr;
  notice.url = uri ? uri : "";
  // A new page has new callbacks: the old page's subscriptions are dead.
  if (notice.event == PageLoadEvent::Started && window.label == "main") listeners_.clear();
  WebviewRef ref{window.label, window.webview_id};
  for (const auto& hook : builder_.page_load_hooks()) hook(*this, ref, notice);
}

void GtkApp::window_event(const ShellWindow& window, const WindowEvent& event) {
  for (const auto& listener : builder_.window_listeners()) listener(*this, window.label, event);
}

void GtkApp::open_externally(const std::string& uri) {
  // The check stands here because both link clicks and services_.open_url come through this
  // method. Addresses it refuses are dropped without a log entry.
  if (!opener_url_allowed(uri)) return;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    log::warn(kLogTarget, "Could not open {}: {}", uri, error ? error->message : "unknown error");
    g_clear_error(&error);
  }
}

// services_ also carries native_command, through which the routing can reach this shell's
// run_native_command.
void GtkApp::dispatch(CommandRequest& request) {
  route_command(request, services_, builder_.command_handler(), builder_.not_found_message());
}

// Callable from other threads: the search through windows_ happens inside the work on the main
// thread. The webview is named by id and not by pointer because it may close before the work runs;
// the script is then dropped. The script's result is not read either.
void GtkApp::evaluate_in(std::uint64_t webview_id, std::string script) {
  run_on_main([this, webview_id, script = std::move(script)] {
    for (const auto& w : windows_) {
      if (w->webview_id == webview_id && w->webview) {
        webkit_web_view_evaluate_javascript(w->webview, script.data(), gssize(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
        return;
      }
    }
  });
}

bool GtkApp::hand_close_to_page(const ShellWindow& window) {
  if (window.label != "main" || listeners_.listeners_of(kCloseRequestedEvent).empty()) return false;
  log::info(kLogTarget, "The page holds unsaved changes: the close request goes to it");
  // The payload is JSON text, so this is the JSON value null.
  emit(kCloseRequestedEvent, "null");
  return true;
}

// payload_json must already be valid JSON, since it goes into the script as text. Two listeners
// give one script with two calls, run in a single evaluation. Events go only to the main window's
// webview; with no listeners nothing is sent.
void GtkApp::emit(std::string_view name, std::string payload_json) {
  auto listeners = listeners_.listeners_of(name);
  if (listeners.empty()) return;
  std::string script;
  for (const auto& l : listeners) {
    script += run_callback_script(l.handler, event_delivery_json(name, l.event_id, payload_json));
    script += ";\n";
  }
  evaluate_in(main_webview_id_.load(), std::move(script));
}

// Unlike emit, this reaches whichever webview the id names. The index and the end flag travel
// inside the delivered message.
void GtkApp::channel_send(std::uint64_t webview_id, std::uint32_t channel_id, std::uint64_t index,
                          std::string message_json, bool end) {
  evaluate_in(webview_id, run_callback_script(channel_id,
                                              channel_delivery_json(index, message_json, end)));
}

void GtkApp::run_on_main(std::function<void()> work) { invoke_on_main(std::move(work)); }

// Returns false when the time runs out, but the work is not cancelled and may still run later.
// Whatever it captures must therefore stay valid beyond this call.
bool GtkApp::run_on_main_and_wait(std::function<void()> work, std::chrono::milliseconds timeout) {
  // Waiting here on the main thread would block the very loop that has to run the work.
  if (on_main_thread()) {
    work();
    return true;
  }
  struct Wait {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
  };
  // Shared by the waiter and the queued work, so that work finishing after a timeout still has a
  // mutex and a flag to write to.
  auto wait = std::make_shared<Wait>();
  invoke_on_main([wait, work = std::move(work)] {
    work();
    std::lock_guard lock(wait->mutex);
    wait->done = true;
    wait->done_cv.notify_all();
  });
  std::unique_lock lock(wait->mutex);
  // The flag covers both work that finishes before the wait begins and spurious wake-ups.
  return wait->done_cv.wait_for(lock, timeout, [&] { return wait->done; });
}

bool GtkApp::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

Result<std::filesystem::path> GtkApp::app_data_dir() {
  return ensure_dir(resolve_app_data_dir(context_->identifier, env_lookup));
}

Result<std::filesystem::path> GtkApp::app_log_dir() {
  return ensure_dir(resolve_app_log_dir(context_->identifier, env_lookup));
}

void GtkApp::request_relaunch() {
  // Set before the loop is told to quit, because run reads it as soon as gtk_main returns.
  relaunch_ = true;
  request_exit(0);
}

// Stores the code first, then stops the loop on the main thread. The process ends only when run
// gets to its last line, after the Exit callback.
void GtkApp::request_exit(int code) {
  exit_code_ = code;
  run_on_main([] { gtk_main_quit(); });
}

// The windows exist before the setup hook runs, so the hook can look them up. If a window or the
// setup fails, the process exits with code 1, without the Exit callback.
void GtkApp::run(RunEventCallback callback) {
  for (const auto& entry : context_->windows) {
    if (!entry.create) continue;
    if (auto made = create_window(entry); !made.ok()) {
      std::fprintf(stderr, "quenza: could not create window %s: %s\n", entry.label.c_str(),
                   made.message().c_str());
      std::exit(1);
    }
  }
  if (const auto& setup = builder_.setup_hook()) {
    if (auto result = setup(*this); !result.ok()) {
      std::fprintf(stderr, "quenza: setup failed: %s\n", result.message().c_str());
      std::exit(1);
    }
  }
  callback(*this, RunEvent::Ready);
  // A session logout or Ctrl+C ends the loop like closing the window does,
  // so the final exit (and the placement save) still happens.
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(signal, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  trace_startup_stage("main-loop");
  gtk_main();
  callback(*this, RunEvent::Exit);
  // execv replaces the process without flushing stdio buffers, so output still held in them would
  // be lost.
  std::fflush(stdout);
  std::fflush(stderr);
  if (relaunch_) {
    // After an update was installed: the same program, with the same
    // arguments, in place of this process.
    std::vector<char*> argv;
    // argv borrows the characters of self and args_, so both must stay unchanged until execv. With
    // "--automation" as the one argument, argv holds the program path, "--automation" and the
    // closing null.
    std::string self = executable_.empty() ? std::string("/proc/self/exe") : executable_;
    argv.push_back(self.data());
    for (auto& a : args_) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(self.c_str(), argv.data());
    // Reached only if execv fails, as it does not return on success. The process then ends with
    // the stored exit code.
    std::fprintf(stderr, "quenza: could not start again: %s\n", std::strerror(errno));
  }
  std::exit(exit_code_.load());
}

// Test hooks need both the --automation argument and QUENZA_TEST_HOOKS set to exactly "1"; the
// variable alone changes nothing.
Result<std::unique_ptr<Application>> build_application(
    AppBuilder builder, std::shared_ptr<const config::GeneratedContext> context,
    std::vector<std::string> args) {
  bool automation = false;
  for (const auto& a : args)
    if (a == "--automation") automation = true;
  const char* hooks = std::getenv("QUENZA_TEST_HOOKS");
  bool test_hooks = automation && hooks && std::strcmp(hooks, "1") == 0;

  // Reports a missing display as an error where gtk_init would end the program. It comes before
  // GtkApp is built, because the constructor already creates the clipboard.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  auto app = std::make_shared<GtkApp>(std::move(builder), std::move(context), automation, test_hooks,
                                      args);
  TRY(app->init());
  // The handle is shared (hooks take shared_from_this); the Application that
  // run() is called on keeps it alive until the process ends.
  struct Holder final : Application {
    std::shared_ptr<GtkApp> app;
    [[noreturn]] void run(RunEventCallback callback) override { app->run(std::move(callback)); }
  };
  auto holder = std::make_unique<Holder>();
  holder->app = std::move(app);
  return std::unique_ptr<Application>(std::move(holder));
}

}  // namespace quenza::shell::gtk
