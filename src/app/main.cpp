#include <malloc.h>

#include "app/run.h"
#include "shell/gtk/platform.h"
#include "shell/gtk/startup_trace.h"

int main(int argc, char** argv) {
  quenza::shell::gtk::trace_startup_stage("main");
#ifndef QUENZA_JEMALLOC
  // Built without jemalloc (the sanitizer build), before any thread starts:
  // glibc gives each thread that allocates its own arena (up to eight per
  // processor), and pictures decoded on many threads leave each arena
  // holding tens of megabytes it never returns. Two arenas serve this
  // program's threads as fast. With jemalloc, app/allocator/ sets it up.
  mallopt(M_ARENA_MAX, 2);
#endif
  quenza::app::run(&quenza::shell::gtk::build_application,
                   std::vector<std::string>(argv + 1, argv + argc));
}
