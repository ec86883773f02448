// The platform commands that need the windowing system: the window service
// (pinning, decorations, dragging and maximising the window, the theme of
// GTK's own surfaces), the process
// service (exit, relaunch) and the dialog service's open dialog.
#include <boost/json.hpp>

#include "command_args/arguments.h"
#include "config/permissions/check.h"
#include "shell/native_command_args.h"
#include "shell/gtk/gtk_app.h"

namespace quenza::shell::gtk {
namespace json = boost::json;
namespace {

using command_args::kPluginWording;
using command_args::read_arguments;

// The window a window command acts on: the one named by `label`, else the
// calling webview's.
GtkWindow* target_window(GtkApp& app, const CommandRequest& request, const std::optional<std::string>& label) {
  // A label that was given but matches no window yields nullptr; it does not fall back to the
  // caller's window. A ShellWindow whose widget is missing counts as no window too.
  const ShellWindow* w = app.find_window(label ? *label : request.webview.label);
  return w && w->window ? GTK_WINDOW(w->window) : nullptr;
}

// The window a command of no other arguments acts on.
GtkWindow* named_window(GtkApp& app, const CommandRequest& request) {
  // Arguments that cannot be read are treated like an absent label, so the command then acts on
  // the calling webview's window instead of answering an error.
  auto args = read_arguments<WindowArgs>(request, request.command, kPluginWording);
  return target_window(app, request, args.ok() ? args->label.value : std::nullopt);
}

// Hands the move over to the window manager. The pointer position is asked for here because the
// request carries none; gdk_device_get_position gives root coordinates, which is what
// gtk_window_begin_move_drag expects. Without a seat or pointer nothing starts, and the caller
// still answers null.
void start_dragging(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The 1 is the primary mouse button, the one whose release ends the move.
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
}

// Returns true once the request has been answered, with an error as well as with a result, and
// false when the command is not one of its own. Every branch that returns true must answer exactly
// once, since run_native_command then stops looking.
bool window_command(GtkApp& app, CommandRequest& request) {
  const std::string& name = request.command;
  if (!name.starts_with("plugin:window|")) return false;
  auto& responder = *request.responder;
  auto no_window = [&] { responder.answer_error("window not found"); };
  if (name == "plugin:window|set_always_on_top" || name == "plugin:window|set_decorations") {
    auto args = read_arguments<WindowFlagArgs>(request, name, kPluginWording);
    // The comma expression answers first and then yields true: a command with bad arguments is
    // still a handled one.
    if (!args.ok()) return responder.answer_error(args.message()), true;
    GtkWindow* window = target_window(app, request, args->label.value);
    if (!window) return no_window(), true;
    if (name == "plugin:window|set_always_on_top")
      gtk_window_set_keep_above(window, args->value);
    else
      gtk_window_set_decorated(window, args->value);
    responder.answer_json("null");
    return true;
  }
  if (name == "plugin:window|set_theme") {
    // "dark", "light" or null (the system's choice). GTK's own surfaces (the
    // file chooser, the title bar) follow the page's theme through the
    // application-wide dark preference.
    auto args = read_arguments<SetThemeArgs>(request, name, kSetThemeWording);
    if (!args.ok()) return responder.answer_error(args.message()), true;
    const bool dark = args->value.theme == "dark";
    if (GtkSettings* settings = gtk_settings_get_default())
      g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
    responder.answer_json("null");
    return true;
  }
  if (name == "plugin:window|theme") {
    gboolean dark = FALSE;
    if (GtkSettings* settings = gtk_settings_get_default())
      g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    responder.answer_json(dark ? "\"dark\"" : "\"light\"");
    return true;
  }
  // From here on the commands carry at most a label, so the window is looked up once. It may be
  // null, and each branch checks that itself; an unknown command falls through to false without an
  // answer.
  GtkWindow* window = named_window(app, request);
  if (name == "plugin:window|start_dragging") {
    if (!window) return no_window(), true;
    start_dragging(window);
    responder.answer_json("null");
    return true;
  }
  if (name == "plugin:window|internal_toggle_maximize") {
    if (!window) return no_window(), true;
    // A window of fixed size is left as it is, and the page still gets null rather than an error.
    if (gtk_window_get_resizable(window)) {
      if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
      else
        gtk_window_maximize(window);
    }
    responder.answer_json("null");
    return true;
  }
  if (name == "plugin:window|is_maximized" || name == "plugin:window|is_always_on_top" ||
      name == "plugin:window|is_decorated") {
    if (!window) return no_window(), true;
    bool value = name == "plugin:window|is_maximized"   ? gtk_window_is_maximized(window)
                 : name == "plugin:window|is_decorated" ? gtk_window_get_decorated(window)
                                                        : false;
    // GTK 3 has no getter for keep-above, so the state is read from the GDK window, as the window
    // manager last reported it. A window that is not realized has no GDK window and reads as
    // false.
    if (name == "plugin:window|is_always_on_top") {
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
      value = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ABOVE);
    }
    responder.answer_json(value ? "true" : "false");
    return true;
  }
  return false;
}

// Both commands answer before they ask the app to end, so that the reply is handed over while the
// page is still there to receive it.
bool process_command(GtkApp& app, CommandRequest& request) {
  const std::string& name = request.command;
  if (name == "plugin:process|exit") {
    auto args = read_arguments<ExitArgs>(request, name, kPluginWording);
    // A missing code and unreadable arguments both give exit code 0; exit is never refused over
    // its arguments.
    int code = args.ok() && args->code.value ? int(*args->code.value) : 0;
    request.responder->answer_json("null");
    app.request_exit(code);
    return true;
  }
  if (name == "plugin:process|restart") {
    request.responder->answer_json("null");
    app.request_relaunch();
    return true;
  }
  return false;
}

using OpenDone = std::shared_ptr<CommandResponder>;

// Finishes what dialog_command began: builds the answer, sends it, then frees the holder and the
// dialog. Any response but ACCEPT leaves the answer null, which is how the page sees a cancelled
// dialog.
void on_open_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* holder = static_cast<std::pair<GtkApp*, OpenDone>*>(data);
  GtkApp& app = *holder->first;
  json::value answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    json::array paths;
    // The caller owns both the list and its strings: each path is freed in the loop, the list
    // cells after it.
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* f = files; f; f = f->next) {
      auto* path = static_cast<char*>(f->data);
      // Paths reach the page as text; a name that is not UTF-8 cannot.
      if (g_utf8_validate(path, -1, nullptr)) paths.emplace_back(path);
      g_free(path);
    }
    g_slist_free(files);
    // The answer's form follows the dialog's mode, not the number of files. One file /a/b.txt
    // becomes ["/a/b.txt"] with multiple selection and "/a/b.txt" without. If the only name was
    // not UTF-8, the first mode gives an empty array and the second null.
    bool multiple = gtk_file_chooser_get_select_multiple(chooser);
    if (multiple)
      answer = std::move(paths);
    else if (!paths.empty())
      answer = paths[0];
  }
  // What the user chose, the page may read.
  if (auto grants = app.state().try_get<config::permissions::FsReadGrants>())
    config::permissions::grant_dialog_answer(*grants, answer);
  // Sent after the grant above, so the page cannot learn a path and ask to read it before the
  // permission exists.
  holder->second->answer_json(json::serialize(answer));
  delete holder;
  g_object_unref(dialog);
}

// Shows the dialog and returns at once; true here means only that the answer will come, from
// on_open_response. Options that are missing or of the wrong type are passed over and the defaults
// stay: one file, the title "Open", no filters.
bool dialog_command(GtkApp& app, CommandRequest& request) {
  if (request.command != "plugin:dialog|open") return false;
  auto args = read_arguments<OpenDialogArgs>(request, request.command, kPluginWording);
  const json::object* options = args.ok() && args->options ? args->options->if_object() : nullptr;
  // Only a JSON true counts; an absent key, a string or a number reads as false.
  auto flag = [&](std::string_view key) {
    const json::value* v = options ? options->if_contains(key) : nullptr;
    return v && v->is_bool() && v->get_bool();
  };
  bool directory = flag("directory");
  std::string title = "Open";
  if (const json::value* t = options ? options->if_contains("title") : nullptr; t && t->is_string())
    title = t->get_string();
  // The parent is the main window whichever webview asked; without it the dialog opens with no
  // parent.
  const ShellWindow* parent = app.find_window("main");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent && parent->window ? GTK_WINDOW(parent->window) : nullptr,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Open",
      "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, flag("multiple"));
  if (const json::value* p = options ? options->if_contains("defaultPath") : nullptr; p && p->is_string())
    gtk_file_chooser_set_current_folder(chooser, std::string(p->get_string()).c_str());
  if (const json::value* filters = options ? options->if_contains("filters") : nullptr;
      filters && filters->is_array()) {
    for (const auto& f : filters->get_array()) {
      const json::object* filter = f.if_object();
      if (!filter) continue;
      GtkFileFilter* gf = gtk_file_filter_new();
      if (const json::value* n = filter->if_contains("name"); n && n->is_string())
        gtk_file_filter_set_name(gf, std::string(n->get_string()).c_str());
      if (const json::value* exts = filter->if_contains("extensions"); exts && exts->is_array())
        for (const auto& e : exts->get_array())
          if (e.is_string()) {
            // Each extension is added as given and in upper case, because the patterns are matched
            // with regard to case: "png" gives *.png and *.PNG. An extension without lower-case
            // letters, such as "7", gives the same text twice and is added once.
            std::string lower = "*." + std::string(e.get_string()), upper = lower;
            for (auto& c : upper) c = g_ascii_toupper(c);
            gtk_file_filter_add_pattern(gf, lower.c_str());
            if (upper != lower) gtk_file_filter_add_pattern(gf, upper.c_str());
          }
      // The chooser takes over the new filter's floating reference, so it is not released here.
      gtk_file_chooser_add_filter(chooser, gf);
    }
  }
  // The request is gone by the time the user answers, so the holder keeps its own share of the
  // responder. on_open_response deletes it.
  auto* holder = new std::pair<GtkApp*, OpenDone>(&app, request.responder);
  g_signal_connect(dialog, "response", G_CALLBACK(on_open_response), holder);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return true;
}

}  // namespace

// The first group that knows the command ends the search. False means that none did and that
// nothing has been answered, so the caller may still try elsewhere.
bool run_native_command(GtkApp& app, CommandRequest& request) {
  return window_command(app, request) || process_command(app, request) || dialog_command(app, request);
}

}  // namespace quenza::shell::gtk
