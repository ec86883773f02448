#include "click_through/click_through.h"

namespace quenza::click_through {

void stop_click_through(const std::shared_ptr<shell::AppHandle>&) {
  // Click-through does not exist yet, so there is never anything to stop.
}

}  // namespace quenza::click_through
