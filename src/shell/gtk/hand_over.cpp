// Later starts on this data folder hand over to us: their request arrives on
// the instance socket, and the main window comes to the front.
#include <glib-unix.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "logging/log.h"
#include "shell/gtk/gtk_app.h"
#include "shell/single_instance.h"

namespace quenza::shell::gtk {
namespace {

struct Connection {
  GtkApp* app;
  std::string buffer;
};

gboolean on_request_readable(gint fd, GIOCondition, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  switch (read_hand_over(fd, connection->buffer)) {
    case HandOverRead::Pending:
      return G_SOURCE_CONTINUE;
    case HandOverRead::Broken:
      ::close(fd);
      return G_SOURCE_REMOVE;
    case HandOverRead::Complete:
      log::info("app_lib::shell", "Quenza was started again with this data folder; showing this window");
      connection->app->present_main_window();
      // Answered only now, from the running loop: an instance that is ending
      // never answers, and the later start waits for it to go instead.
      answer_hand_over(fd);
      return G_SOURCE_REMOVE;
  }
  return G_SOURCE_REMOVE;
}

gboolean on_connection_waiting(gint listen_fd, GIOCondition, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  for (int fd = accept_hand_over(listen_fd); fd >= 0; fd = accept_hand_over(listen_fd)) {
    g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                       on_request_readable, new Connection{app, {}},
                       [](gpointer p) { delete static_cast<Connection*>(p); });
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void watch_hand_overs(GtkApp& app) {
  auto lock = app.state().try_get<InstanceLock>();
  if (!lock || lock->listen_fd() < 0) return;
  g_unix_fd_add(lock->listen_fd(), G_IO_IN, on_connection_waiting, &app);
}

}  // namespace quenza::shell::gtk
