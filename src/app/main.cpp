#include "app/run.h"
#include "shell/gtk/platform.h"

int main(int argc, char** argv) {
  quenza::lib::run(&quenza::shell::gtk::build_application,
                   std::vector<std::string>(argv + 1, argv + argc));
}
